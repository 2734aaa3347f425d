#pragma once
// Writes reading positions to yuedu.ini away from the caller's thread, so that a slow or failing
// disk never holds up the window that shows the chapter. Positions are written in the order they
// were handed over; those that wait together go into the file in one rewrite. A write that fails
// is not reported, as with rememberChapter.
//
// The worker waits for a pause in the hand-overs (pauseBeforeWriting) before it rewrites the file:
// a reader who holds the Right key down moves through a chapter every few dozen milliseconds, and
// each rewrite of a file of 1,000 books takes a core for some 10 ms. Moves in quick succession
// go in one rewrite once they stop; flush() and the destructor write at once.
//
// A worker thread runs only while there is something to write, and is started by the thread that
// hands the first position of a run over (it inherits that thread's rights).
#include "store_readingpositions.h"

#include <QList>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace store {

class ReadingPositionWriter {
public:
    static constexpr std::chrono::milliseconds pauseBeforeWriting{250};

    ReadingPositionWriter();
    // Writes everything handed over first.
    ~ReadingPositionWriter();
    ReadingPositionWriter(const ReadingPositionWriter &) = delete;
    ReadingPositionWriter &operator=(const ReadingPositionWriter &) = delete;

    // Queues position for the file at readingPositionsPath(), the path taken now. Returns at once.
    // Called from one thread only (the one that owns the writer).
    void remember(const ReadingPosition &position);
    // Waits until everything handed over so far has been written (or has failed). Any thread.
    void flush();

private:
    struct Record {
        ReadingPosition position;
        QString path;
    };
    void writeQueued();

    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::condition_variable m_wake; // a hand-over or a flush while the worker waits for a pause
    QList<Record> m_queue;
    bool m_working = false; // a worker runs, or is about to
    bool m_hurry = false;   // a flush waits: write without waiting for a pause
    std::chrono::steady_clock::time_point m_lastHandOver;
    std::thread m_worker;
};

// Flushes every writer that exists: the readers of yuedu.ini call this first.
void flushReadingPositionWriters();

} // namespace store
