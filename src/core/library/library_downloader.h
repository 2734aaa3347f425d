#pragma once
// The library's downloads. A fetching thread with an HTTP client of its own (its own connection
// and cookies, the program's headers and time-outs) fetches, for each book wanted, its book page
// and catalogue, then every chapter not yet stored, one request at a time; a writing thread
// stores what it fetched, so that no request waits for the disk:
//
// - at least the pause (a setting, 1 s by default) between the end of one request and the start
//   of the next; a request of the program's commands running holds the next one back, so a
//   command is never kept waiting behind the library;
// - 429 and 503 answered with the wait the site asks for (Retry-After), or a growing back-off;
// - after pace::failuresBeforePause failed requests in a row the book's download pauses, with
//   the reason;
// - a chapter page without the chapter text's markers, an error status or a cut connection is
//   recorded as a failed chapter and tried again in a later pass, never stored;
// - each chapter fetched is committed as soon as the writer is free, those that came meanwhile
//   together (a few dozen at most, one at a time when the pause is long): a crash loses none that
//   was committed and never leaves half of one; chapters fetched and not yet committed are fetched
//   again;
// - a full disk halts every download with a message until resume().
//
// Nothing of it runs on the caller's thread but the hand-over of wishes.
#include "library/library_store.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace site {
class HttpClient;
class ResponseBuffer;
} // namespace site

namespace library {

// Requests of other background work (the update check) made on the fetching thread, between the
// downloads' requests and at their pace: update_check.h.
class SideRequests {
public:
    virtual ~SideRequests() = default;
    // Whether a request is waiting (asked on the fetching thread, without the downloads' lock).
    virtual bool pending() = 0;
    // Whether the request under way is to end (asked while it runs).
    virtual bool cancelled() = 0;
    // Makes at most one request, through Downloader::pacedGet.
    virtual void step(site::HttpClient &client) = 0;
};

// What the downloads are doing, for the windows to show.
struct DownloadActivity {
    bool busy = false; // a book is being fetched, or waits for its next request
    qint64 book = 0;   // that book
    QString title;
    int stored = 0; // its chapters stored
    int known = 0;  // its chapters known
    // Why every download stands still (a full disk, a library that failed); empty otherwise.
    QString halted;
    // Counts the changes the downloads made to the library (chapters, lists, states): a window
    // shows the library afresh when it moves.
    quint64 changes = 0;
};

class Downloader {
public:
    explicit Downloader(Store &store);
    // Stops: a request in flight ends within HttpClient::pumpIntervalMs, chapters fetched are
    // committed first.
    ~Downloader();
    Downloader(const Downloader &) = delete;
    Downloader &operator=(const Downloader &) = delete;

    void setPause(std::chrono::milliseconds pause);
    // Looks for work again (a book added or continued). The first call starts the threads.
    void wake();
    // The book's chapter list is fetched again before its next chapter.
    void refreshList(qint64 book);
    // The book was paused or removed: a request of it in flight ends, and so does its wait.
    void dropBook(qint64 book);
    // Ends a halt (after a full disk) and looks for work.
    void resume();
    // A chapter the reader fetched from the site, stored by the writer (and not fetched again).
    void handOver(FetchedChapter chapter);

    // The side work served on the fetching thread before the downloads (nullptr: none). Waits
    // while the fetcher is inside the side work's calls, so that after setSideRequests(nullptr)
    // the old one is used no more.
    void setSideRequests(SideRequests *side);
    // For the side work, on the fetching thread: fetches address into buffer after the pause, as
    // the downloads' requests do (a command's request first, 429 and 503 followed by their wait).
    // False when it was cancelled or the fetching stops; throws as HttpClient::get does.
    bool pacedGet(site::HttpClient &client, const QString &address, site::ResponseBuffer &buffer);

    DownloadActivity activity() const;
    // Waits until there is nothing left to do (no book wanted, every chapter fetched or handed
    // over committed) or the downloads are halted; false when the time ran out first.
    bool waitUntilIdle(std::chrono::milliseconds timeout);

private:
    using Clock = std::chrono::steady_clock;
    struct Pass {
        std::deque<Store::MissingChapter> queue; // the next rows to fetch, read a few at a time
        int cursor = -1;                         // the last row tried
        int stored = 0;
        int failed = 0;
        QString lastFailure;
    };
    struct Current {
        qint64 book = 0;
        QString title;
        QString prefix;
        bool hasList = false;
    };
    class CancelPump;
    struct Cancelled { };

    void startThreads(); // under m_mutex
    // The fetching thread.
    void fetch();
    void work(site::HttpClient &client);
    bool fetchList(site::HttpClient &client, const Current &book);
    void fetchChapter(site::HttpClient &client, const Current &book, const Store::MissingChapter &chapter);
    void finishPass(const Current &book);
    // Waits until the next request may go; false when the book was dropped or the fetching stops.
    bool waitForTurn(qint64 book);
    void requestDone(std::chrono::milliseconds wait);
    // A request failed: counted, and after too many in a row the book pauses.
    void failed(const Current &book, const QString &reason);
    void succeeded();
    // Hands a chapter to the writer; waits while the writer is that far behind.
    void queueForWriting(FetchedChapter chapter);
    // Waits until every chapter handed to the writer is committed (or the downloads halted).
    void flushWrites();
    // The writing thread.
    void write();
    void haltLocked(const QString &why); // under m_mutex
    void halt(const QString &why);
    void changed();
    bool shouldCancel();

    Store &m_store;

    // Shared by the threads and the callers, under m_mutex.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;    // the fetcher: work, a drop, a stop
    std::condition_variable m_writeWork; // the writer: chapters to commit, a stop
    std::condition_variable m_written;   // the writer committed a batch
    std::condition_variable m_idle;
    bool m_started = false;
    bool m_stop = false;
    bool m_fetcherEnded = false; // after the stop: nothing more comes to the writer
    bool m_workWaiting = false; // wake() since the fetcher last looked
    bool m_isIdle = false;      // the fetcher has nothing to do
    std::set<qint64> m_refresh;
    std::set<qint64> m_dropped;
    std::set<std::pair<qint64, QString>> m_handedOverFiles; // stored from the reader: not fetched
    std::deque<FetchedChapter> m_toWrite;
    bool m_writing = false; // the writer commits a batch
    std::chrono::milliseconds m_pause{1000};
    DownloadActivity m_activity;
    SideRequests *m_side = nullptr;
    bool m_sideInUse = false; // the fetcher is inside m_side's calls: it is not replaced meanwhile
    std::condition_variable m_sideDone;
    bool m_sideRunning = false; // a side request runs: its cancel ends it

    // The fetcher's own.
    Clock::time_point m_nextRequestAt{};
    int m_failuresInARow = 0;
    int m_busyInARow = 0;
    std::map<qint64, Pass> m_passes;
    std::optional<Current> m_current;   // the book worked on, as read when its turn came
    std::vector<qint64> m_wanted;       // the books wanted, as read last
    bool m_wantedKnown = false;         // m_wanted is up to date
    qint64 m_currentBook = 0;           // read by the cancel pump under m_mutex

    std::thread m_fetcher;
    std::thread m_writer;
};

} // namespace library
