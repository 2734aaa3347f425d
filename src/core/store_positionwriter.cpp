#include "store_positionwriter.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace store {

namespace {

// Every writer that exists, so that a reader of the file can wait for them all.
std::mutex writersMutex;
std::vector<ReadingPositionWriter *> &writers()
{
    static std::vector<ReadingPositionWriter *> all;
    return all;
}

} // namespace

ReadingPositionWriter::ReadingPositionWriter()
{
    const std::lock_guard lock(writersMutex);
    writers().push_back(this);
}

ReadingPositionWriter::~ReadingPositionWriter()
{
    {
        const std::lock_guard lock(writersMutex);
        std::erase(writers(), this);
    }
    flush();
    if (m_worker.joinable())
        m_worker.join();
}

void ReadingPositionWriter::remember(const ReadingPosition &position)
{
    Record record{position, readingPositionsPath()};
    bool start = false;
    {
        const std::lock_guard lock(m_mutex);
        m_queue.append(std::move(record));
        m_lastHandOver = std::chrono::steady_clock::now();
        m_wake.notify_all();
        start = !m_working;
        m_working = true;
    }
    if (!start)
        return;
    // The worker of the previous run has said it is done; it only has to end.
    if (m_worker.joinable())
        m_worker.join();
    m_worker = std::thread([this] { writeQueued(); });
}

void ReadingPositionWriter::flush()
{
    std::unique_lock lock(m_mutex);
    if (m_working) {
        m_hurry = true;
        m_wake.notify_all();
    }
    m_idle.wait(lock, [this] { return !m_working; });
}

void ReadingPositionWriter::writeQueued()
{
    std::unique_lock lock(m_mutex);
    while (!m_queue.isEmpty()) {
        // Until the hand-overs pause, or a flush asks for the file.
        while (!m_hurry) {
            const auto quietFrom = m_lastHandOver + pauseBeforeWriting;
            if (std::chrono::steady_clock::now() >= quietFrom)
                break;
            m_wake.wait_until(lock, quietFrom);
        }
        // Everything waiting, in runs of the same file, one rewrite each.
        QList<Record> records = std::exchange(m_queue, {});
        lock.unlock();
        for (qsizetype first = 0; first < records.size();) {
            qsizetype end = first + 1;
            while (end < records.size() && records[end].path == records[first].path)
                ++end;
            QList<ReadingPosition> positions;
            for (qsizetype i = first; i < end; ++i)
                positions.append(std::move(records[i].position));
            rememberChapters(positions, records[first].path);
            first = end;
        }
        lock.lock();
    }
    m_working = false;
    m_hurry = false;
    m_idle.notify_all();
}

void flushReadingPositionWriters()
{
    const std::lock_guard lock(writersMutex);
    for (ReadingPositionWriter *writer : writers())
        writer->flush();
}

} // namespace store
