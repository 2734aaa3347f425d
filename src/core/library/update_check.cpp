/*
 * Looks on the site for newer chapters of favourites and library books, and keeps one result per
 * book page in the update_checks table. Targets built from the two lists go to start(), which
 * queues them and wakes the downloader; the downloader calls step() with its client, and each step
 * takes one book, fetches its pages at the downloader's pace and stores the result. Queue, running
 * book and counters are shared between threads under m_mutex, which is not held during a fetch.
 * For a library book the fetched chapter list also replaces the stored one when it has changed.
 */
#include "library/update_check.h"

#include "book_page.h"
#include "library/library_pages.h"
#include "site.h"
#include "store_favourites.h"
#include "store_readingpositions.h"

#include <QDateTime>
#include <set>

namespace library {

namespace {

qint64 now() { return QDateTime::currentSecsSinceEpoch(); }

// Stores a result; a failure keeps the title and count of the check before.
void storeResult(Store &store, const UpdateResult &result)
{
    // The function runs with the store's mutex held, which cannot be taken twice by one thread:
    // calling another Store method in here would deadlock, so only db is used.
    store.withConnection([&](sql::Connection &db) {
        sql::Transaction transaction(db);
        if (result.failure.isEmpty()) {
            sql::CachedStatement put = db.cached(
                "INSERT INTO update_checks (book_page, newest_title, new_chapters, has_news, checked_at, failure) "
                "VALUES (?1, ?2, ?3, ?4, ?5, '') ON CONFLICT (book_page) DO UPDATE SET newest_title = ?2, "
                "new_chapters = ?3, has_news = ?4, checked_at = ?5, failure = ''");
            put->bind(1, result.bookPage).bind(2, result.newestTitle);
            // NULL stands for "no count taken", as for favourites, and stays distinct from a count
            // of 0.
            if (result.newChapters)
                put->bind(3, qint64(*result.newChapters));
            else
                put->bindNull(3);
            put->bind(4, qint64(result.hasNews ? 1 : 0)).bind(5, result.checkedAt).run();
        } else {
            // On a conflict just the time and the failure are updated, so has_news also keeps its
            // earlier value.
            sql::CachedStatement put = db.cached(
                "INSERT INTO update_checks (book_page, checked_at, failure) VALUES (?1, ?2, ?3) "
                "ON CONFLICT (book_page) DO UPDATE SET checked_at = ?2, failure = ?3");
            put->bind(1, result.bookPage).bind(2, result.checkedAt).bind(3, result.failure).run();
        }
        transaction.commit();
    });
}

// How many of the catalogue's rows follow the one last read; without a place read, how many
// follow the rows known before.
int newSinceLastRead(const RowModel::Cells &rows, const QString &prefix, int knownBefore)
{
    // rows holds title and file name in turn, so row n has its file name at n * 2 + 1.
    const int count = int(rows.size() / 2);
    const std::optional<QString> read = store::rememberedChapter(prefix);
    if (read && read->startsWith(prefix)) {
        const QStringView file = QStringView(*read).mid(prefix.size());
        // Searched from the end, so a file name listed twice counts from its last place. With 10
        // rows and the last read one at row 7, 10 - 7 - 1 = 2 rows follow.
        for (int row = count - 1; row >= 0; --row) {
            if (rows[size_t(row) * 2 + 1] == file)
                return count - row - 1;
        }
    }
    // Also reached when the remembered chapter is not in the list. 120 rows with 118 known give 2;
    // a list that became shorter gives 0, not a negative number.
    return std::max(count - knownBefore, 0);
}

} // namespace

QString newsText(const UpdateResult &result)
{
    if (!result.hasNews)
        return QString();
    if (result.newChapters)
        return QStringLiteral("%1 章新").arg(*result.newChapters);
    return QStringLiteral("有更新");
}

QString newsTooltip(const UpdateResult &result)
{
    const QString when = QDateTime::fromSecsSinceEpoch(result.checkedAt).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    QString text = result.hasNews ? newsText(result) + QStringLiteral("：") + result.newestTitle
                                  : QStringLiteral("最新章节：") + result.newestTitle;
    // The time is that of the last check, failed or not, while the title may come from an earlier
    // one that succeeded; the failure on its own line tells the two cases apart.
    text += QStringLiteral("（%1 检查）").arg(when);
    if (!result.failure.isEmpty())
        text += QStringLiteral("\n") + result.failure;
    return text;
}

std::vector<UpdateTarget> favouriteTargets(const QStringList &favouriteValues)
{
    std::vector<UpdateTarget> targets;
    for (const QString &value : favouriteValues) {
        const std::optional<QStringList> fields = store::favouriteFields(value);
        // Field 0 is the book page and field 3 the latest chapter known; a value that cannot be
        // split or lacks these is skipped. The 0 as book id marks a target outside the library,
        // which checkOne() handles by comparing titles.
        if (fields && fields->size() >= 4 && !fields->at(0).isEmpty())
            targets.push_back({fields->at(0), fields->at(3), 0});
    }
    return targets;
}

std::vector<UpdateTarget> libraryTargets(Store &store)
{
    std::vector<UpdateTarget> targets;
    for (const StoredBook &book : store.books())
        targets.push_back({book.fields.value(0), book.fields.value(3), book.id});
    return targets;
}

std::vector<UpdateTarget> everyTarget(Store &store, const QStringList &favouriteValues)
{
    // Library books come first: start() keeps the first target of a page, so a favourite that is
    // also in the library is checked as a library book, with a count and a refreshed chapter list.
    std::vector<UpdateTarget> targets = libraryTargets(store);
    for (UpdateTarget &favourite : favouriteTargets(favouriteValues))
        targets.push_back(std::move(favourite));
    return targets;
}

std::map<QString, UpdateResult> updateResults(Store &store)
{
    return store.withConnection([](sql::Connection &db) {
        std::map<QString, UpdateResult> results;
        sql::Statement rows = db.prepare(
            "SELECT book_page, newest_title, new_chapters, has_news, checked_at, failure FROM update_checks");
        while (rows.step()) {
            UpdateResult result;
            result.bookPage = rows.columnText(0);
            result.newestTitle = rows.columnText(1);
            if (!rows.columnIsNull(2))
                result.newChapters = int(rows.columnNumber(2));
            result.hasNews = rows.columnNumber(3) != 0;
            result.checkedAt = rows.columnNumber(4);
            result.failure = rows.columnText(5);
            results.emplace(result.bookPage, result);
        }
        return results;
    });
}

bool automaticCheckDue(Store &store, qint64 at, std::chrono::seconds interval)
{
    // Failed checks store their time too, so they put off the next automatic check like successful
    // ones.
    const qint64 last = store.withConnection(
        [](sql::Connection &db) { return db.number("SELECT coalesce(max(checked_at), 0) FROM update_checks"); });
    // An empty table gives 0 and is due at once. With a last check at 1000 and an interval of 3600
    // seconds, the next is due from 4600 on.
    return last == 0 || at - last >= interval.count();
}

UpdateCheck::UpdateCheck(Store &store, Downloader &downloader) : m_store(store), m_downloader(downloader)
{
    // From here on the downloader may call pending() and step() from its own thread, so this
    // object must stay in place until the destructor takes the registration back.
    m_downloader.setSideRequests(this);
}

UpdateCheck::~UpdateCheck()
{
    cancel();
    // The fetching thread may be inside step(): setSideRequests waits for no lock of ours, so the
    // step is let finish first.
    waitUntilDone(std::chrono::seconds(30));
    m_downloader.setSideRequests(nullptr);
}

void UpdateCheck::start(const std::vector<UpdateTarget> &targets)
{
    {
        const std::lock_guard lock(m_mutex);
        m_cancel = false;
        // The counters restart only when nothing is queued or running; otherwise the new targets
        // add to the round under way and its progress goes on.
        if (m_queue.empty() && m_running.isEmpty()) {
            m_done = 0;
            m_total = 0;
        }
        std::set<QString> known{m_running};
        for (const UpdateTarget &queued : m_queue)
            known.insert(queued.bookPage);
        for (const UpdateTarget &target : targets) {
            // insert() refuses a page that is running, queued or already met in targets. With A
            // queued, the targets A, B, B add one B and raise the total by 1.
            if (known.insert(target.bookPage).second) {
                m_queue.push_back(target);
                ++m_total;
            }
        }
        ++m_changes;
    }
    // Called after m_mutex is released, since the thread it wakes takes that mutex in pending().
    m_downloader.wake();
}

void UpdateCheck::cancel()
{
    {
        const std::lock_guard lock(m_mutex);
        m_cancel = true;
        m_queue.clear();
        // The total shrinks to what will still finish: with 2 done, 1 running and 5 queued it goes
        // from 8 to 3, and finishOne() then brings the progress to 3 of 3.
        m_total = m_done + (m_running.isEmpty() ? 0 : 1);
        ++m_changes;
        // With no book running the round is over right here, and no finishOne() would come to wake
        // those waiting.
        m_doneChanged.notify_all();
    }
    m_downloader.wake(); // ends the wait for its turn
}

UpdateProgress UpdateCheck::progress() const
{
    const std::lock_guard lock(m_mutex);
    return {!m_queue.empty() || !m_running.isEmpty(), m_done, m_total, m_changes};
}

bool UpdateCheck::waitUntilDone(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_doneChanged.wait_for(lock, timeout, [this] { return m_queue.empty() && m_running.isEmpty(); });
}

bool UpdateCheck::pending()
{
    const std::lock_guard lock(m_mutex);
    return !m_queue.empty();
}

bool UpdateCheck::cancelled() { return m_cancel; }

void UpdateCheck::step(site::HttpClient &client)
{
    UpdateTarget target;
    {
        const std::lock_guard lock(m_mutex);
        if (m_queue.empty())
            return;
        target = m_queue.front();
        m_queue.pop_front();
        // Set under the same lock as the pop, so waitUntilDone() cannot see an empty queue and no
        // running book while this one is still to be checked.
        m_running = target.bookPage;
    }
    try {
        // Runs without m_mutex, so start(), cancel() and progress() need not wait for the network.
        checkOne(client, target);
    } catch (const sql::Failure &) {
        // The library's trouble: the downloads say what it is; this book stays unchecked.
    }
    // Reached after an early return and a library failure as well; without it the book would count
    // as running for good and waitUntilDone() would run into its timeout.
    finishOne();
}

void UpdateCheck::finishOne()
{
    const std::lock_guard lock(m_mutex);
    m_running.clear();
    ++m_done;
    m_done = std::min(m_done, m_total);
    ++m_changes;
    m_doneChanged.notify_all();
}

void UpdateCheck::checkOne(site::HttpClient &client, const UpdateTarget &target)
{
    UpdateResult result;
    result.bookPage = target.bookPage;
    site::ResponseBuffer buffer;
    QString catalogue;
    try {
        // False ends the check with nothing stored, so the result of the check before stays as it
        // was.
        if (!m_downloader.pacedGet(client, target.bookPage, buffer))
            return;
        const QString page = buffer.text();
        result.newestTitle = bookpage::singleBookFields(page, target.bookPage).value(3);
        if (result.newestTitle.isEmpty()) {
            result.failure = QStringLiteral("the book page names no latest chapter (its markers are missing).");
        } else if (target.book == 0) {
            // A favourite costs one request: any title other than the known one is news, and
            // newChapters stays empty, so newsText() shows no number.
            result.hasNews = result.newestTitle != target.knownLatestTitle;
        } else {
            catalogue = pages::catalogueAddress(page);
            // Into the same buffer: the list is scanned over the book page and the catalogue, as the
            // downloads scan it.
            if (!m_downloader.pacedGet(client, catalogue, buffer))
                return;
        }
    } catch (const platform::Error &error) {
        // A title already read is not stored either when the catalogue fails: storeResult() writes
        // only time and failure then.
        result.failure = error.message();
    }
    result.checkedAt = now();
    // Outside the try on purpose: sql::Failure is a platform::Error too, and the catch above would
    // record the library's trouble as a failure of this book. From here it goes up to step().
    if (target.book != 0 && result.failure.isEmpty()) {
        const RowModel::Cells rows = pages::chapterRows(buffer.text());
        // Empty when the book was removed during the fetch; the result is then stored without a
        // count and no chapter list is written.
        const std::optional<StoredBook> stored = m_store.book(target.book);
        if (rows.empty()) {
            result.failure = QStringLiteral("the book's catalogue lists no chapter.");
        } else if (stored) {
            const QString prefix = pages::chapterPrefix(catalogue);
            const int knownBefore = stored->chaptersKnown;
            // Counted from the list size read before setChapterList() replaces the list;
            // afterwards the rows just found would count as known.
            result.newChapters = newSinceLastRead(rows, prefix, knownBefore);
            result.hasNews = *result.newChapters > 0;
            if (int(rows.size() / 2) != knownBefore || prefix != stored->chapterPrefix) {
                m_store.setChapterList(target.book, catalogue, prefix, rows);
                // The new chapters are fetched; a download the user paused stays paused.
                if (stored->download != Download::Paused)
                    m_store.setDownload(target.book, Download::Wanted);
            }
        }
    }
    storeResult(m_store, result);
}

} // namespace library
