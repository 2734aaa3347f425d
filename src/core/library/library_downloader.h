#pragma once
// The library's downloads. One worker thread with an HTTP client of its own (its own connection
// and cookies, the program's headers and time-outs) fetches, for each book wanted, its book page
// and catalogue, then every chapter not yet stored, one request at a time:
//
// - at least the pause (a setting, 1 s by default) between the end of one request and the start
//   of the next; a request of the program's commands running holds the next one back, so a
//   command is never kept waiting behind the library;
// - 429 and 503 answered with the wait the site asks for (Retry-After), or a growing back-off;
// - after pace::failuresBeforePause failed requests in a row the book's download pauses, with
//   the reason;
// - a chapter page without the chapter text's markers, an error status or a cut connection is
//   recorded as a failed chapter and tried again in a later pass, never stored;
// - chapters are committed a few at a time (at once when the pause is long): a crash loses none
//   that was committed and never leaves half of one; chapters fetched and not yet committed are
//   fetched again;
// - a full disk halts every download with a message until resume().
//
// Nothing of it runs on the caller's thread but the hand-over of wishes.
#include "library/library_store.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace site {
class HttpClient;
} // namespace site

namespace library {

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
    // Looks for work again (a book added or continued, chapters handed over). The first call
    // starts the worker.
    void wake();
    // The book's chapter list is fetched again before its next chapter.
    void refreshList(qint64 book);
    // The book was paused or removed: a request of it in flight ends, and so does its wait.
    void dropBook(qint64 book);
    // Ends a halt (after a full disk) and looks for work.
    void resume();
    // A chapter the reader fetched from the site, stored by the worker.
    void handOver(FetchedChapter chapter);

    DownloadActivity activity() const;
    // Waits until the worker has nothing left to do (no book wanted, nothing handed over, all
    // fetched committed) or is halted; false when the time ran out first.
    bool waitUntilIdle(std::chrono::milliseconds timeout);

private:
    using Clock = std::chrono::steady_clock;
    struct Pass {
        int cursor = -1; // the last row tried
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

    void run();
    void work(site::HttpClient &client);
    bool fetchList(site::HttpClient &client, const Current &book);
    void fetchChapter(site::HttpClient &client, const Current &book, const Store::MissingChapter &chapter);
    void finishPass(const Current &book);
    // Waits until the next request may go; false when the book was dropped or the worker stops
    // or has chapters handed over to store first.
    bool waitForTurn(qint64 book);
    void requestDone(std::chrono::milliseconds wait);
    // A request failed: counted, and after too many in a row the book pauses.
    void failed(const Current &book, const QString &reason);
    void succeeded();
    void commitPending(bool always);
    void storeHandedOver();
    void halt(const QString &why);
    void changed();
    bool shouldCancel();

    Store &m_store;

    // Shared with the callers, under m_mutex.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    bool m_started = false;
    bool m_stop = false;
    bool m_workWaiting = false; // wake() since the worker last looked
    bool m_isIdle = false;
    std::set<qint64> m_refresh;
    std::set<qint64> m_dropped;
    std::vector<FetchedChapter> m_handedOver;
    std::chrono::milliseconds m_pause{1000};
    DownloadActivity m_activity;

    // The worker's own.
    Clock::time_point m_nextRequestAt{};
    int m_failuresInARow = 0;
    int m_busyInARow = 0;
    std::map<qint64, Pass> m_passes;
    std::optional<Current> m_current; // the book worked on, as read when its turn came
    std::vector<FetchedChapter> m_pending;
    Clock::time_point m_pendingSince{};
    qint64 m_currentBook = 0; // read by the cancel pump under m_mutex

    std::thread m_worker;
};

} // namespace library
