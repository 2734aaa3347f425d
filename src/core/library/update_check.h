#pragma once
// The update check: for each favourite and each library book, one request for its book page,
// read with the single book's markers (the latest chapter's title), and for a library book also
// its catalogue, whose new chapters then join the book's download. It runs on the downloads'
// fetching thread, between their requests and at their pace (Downloader::pacedGet): one request
// at a time, the pause between them, back-off, a command's request first. Results go to the
// update_checks table of shuku.db; shoucang.ini is only read (by the caller), never written.
#include "library/library_downloader.h"
#include "library/library_store.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace library {

// The last check of one book.
struct UpdateResult {
    QString bookPage;
    QString newestTitle;
    std::optional<int> newChapters; // known when the catalogue was read
    bool hasNews = false;
    qint64 checkedAt = 0; // seconds since 1970, UTC
    QString failure;      // why the last check failed (the rest is the check before)
};

// What a window shows of a result: "N 章新" with a count, "有更新" without one, empty without
// news.
QString newsText(const UpdateResult &result);
// A line for a tooltip: the news, the newest chapter and when it was checked.
QString newsTooltip(const UpdateResult &result);

// A book to check: its book page, the latest chapter's title as known (a favourite's field 4),
// and, for a library book, its id.
struct UpdateTarget {
    QString bookPage;
    QString knownLatestTitle;
    qint64 book = 0;
};

// The favourites' targets from the values of shoucang.ini (readFavouritesInOrder).
std::vector<UpdateTarget> favouriteTargets(const QStringList &favouriteValues);
// The library's books as targets.
std::vector<UpdateTarget> libraryTargets(Store &store);
// Both: the library's books first (a favourite in the library is checked as a library book).
std::vector<UpdateTarget> everyTarget(Store &store, const QStringList &favouriteValues);

// The stored results, by book page.
std::map<QString, UpdateResult> updateResults(Store &store);
// Whether an automatic check is due: none yet, or the last one interval or longer ago.
bool automaticCheckDue(Store &store, qint64 now, std::chrono::seconds interval);

struct UpdateProgress {
    bool running = false;
    int done = 0;
    int total = 0;
    quint64 changes = 0; // moves with each result stored
};

class UpdateCheck : public SideRequests {
public:
    // Registers with the downloader; the check must outlive its threads' use of it, so it is
    // made after the downloader and gone before it (it unregisters).
    UpdateCheck(Store &store, Downloader &downloader);
    ~UpdateCheck() override;
    UpdateCheck(const UpdateCheck &) = delete;
    UpdateCheck &operator=(const UpdateCheck &) = delete;

    // Queues the targets (a book page queued or being checked is not queued twice) and wakes the
    // fetching thread.
    void start(const std::vector<UpdateTarget> &targets);
    // Ends the check: the request in flight ends, the books not yet checked are dropped.
    void cancel();
    UpdateProgress progress() const;
    // Waits until no check is queued or running; false when the time ran out first.
    bool waitUntilDone(std::chrono::milliseconds timeout);

    bool pending() override;
    bool cancelled() override;
    void step(site::HttpClient &client) override;

private:
    void checkOne(site::HttpClient &client, const UpdateTarget &target);
    void finishOne();

    Store &m_store;
    Downloader &m_downloader;
    mutable std::mutex m_mutex;
    std::condition_variable m_doneChanged;
    std::deque<UpdateTarget> m_queue;
    QString m_running; // the book page under way
    int m_done = 0;
    int m_total = 0;
    quint64 m_changes = 0;
    std::atomic<bool> m_cancel{false};
};

} // namespace library
