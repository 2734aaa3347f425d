/*
 * Downloads the chapters of the wanted books with two threads: a fetcher that makes one request at
 * a time and a writer that commits the results in batches. Each step of the fetcher serves a
 * pending side request, or else the chapter list or next missing chapter of the first wanted book.
 * Fetched chapters reach the writer through m_toWrite, where chapters handed over from outside
 * join them. m_mutex guards what the threads share; the passes and the wanted books are the
 * fetcher's own and need no lock. A database failure on either thread halts the download until
 * resume.
 */
#include "library/library_downloader.h"

#include "library/library_pace.h"
#include "library/library_pages.h"
#include "site.h"

#include <QDateTime>
#include <QDir>
#include <algorithm>

namespace library {

namespace {

using std::chrono::milliseconds;

// The writer commits at most this many chapters in one transaction: the store is held that long,
// and a chapter the reader asks for meanwhile waits for it.
constexpr size_t writeBatch = 64;
// The fetcher waits while this many chapters wait for the writer: a slow disk holds the
// download back instead of filling the memory.
constexpr size_t mostWaitingToWrite = 64;
// The rows still to fetch are read from the library this many at a time: each reading waits for
// the writer's commit under way, so they are read seldom.
constexpr int rowsReadAhead = 1024;
// While a command's request runs, the next request of the library looks again this often.
constexpr milliseconds foregroundLook{10};

qint64 now() { return QDateTime::currentSecsSinceEpoch(); }

QString diskFullText(const QString &path)
{
    return QStringLiteral("The disk holding the library \"%1\" is full: the download is paused. Make room on the "
                          "disk, then choose 下载 to go on.")
        .arg(QDir::toNativeSeparators(path));
}

QString libraryFailedText(const QString &path, const QString &what)
{
    return QStringLiteral("The library \"%1\" cannot be used any longer: %2 The download has stopped.")
        .arg(QDir::toNativeSeparators(path), what);
}

QString failureText(const QString &path, const sql::Failure &failure)
{
    return failure.isDiskFull() ? diskFullText(path) : libraryFailedText(path, failure.message());
}

} // namespace

// Ends a request when the fetching stops or its book is dropped.
class Downloader::CancelPump : public site::WaitPump {
public:
    explicit CancelPump(Downloader &downloader) : m_downloader(downloader) { }
    void pump() override
    {
        if (m_downloader.shouldCancel())
            throw Cancelled();
    }

private:
    Downloader &m_downloader;
};

Downloader::Downloader(Store &store) : m_store(store) { }

Downloader::~Downloader()
{
    {
        const std::lock_guard lock(m_mutex);
        // Set under the lock: a thread that has just tested its condition and is about to sleep
        // would otherwise miss the notification.
        m_stop = true;
    }
    m_wake.notify_all();
    m_written.notify_all();
    // The fetcher first: what it fetched is then all with the writer, which commits it and ends.
    if (m_fetcher.joinable())
        m_fetcher.join();
    {
        const std::lock_guard lock(m_mutex);
        m_fetcherEnded = true;
    }
    m_writeWork.notify_all();
    if (m_writer.joinable())
        m_writer.join();
}

// The caller holds m_mutex, which guards m_started and keeps both new threads at their first lock
// until the caller is done.
void Downloader::startThreads()
{
    if (m_started)
        return;
    m_started = true;
    m_writer = std::thread([this] { write(); });
    m_fetcher = std::thread([this] { fetch(); });
}

void Downloader::setPause(milliseconds pause)
{
    {
        const std::lock_guard lock(m_mutex);
        m_pause = pause;
    }
    m_wake.notify_all();
}

void Downloader::wake()
{
    {
        const std::lock_guard lock(m_mutex);
        // The flag outlasts the notification: set while the fetcher is busy, it is found before
        // the next step and has the wanted books read anew. m_isIdle falls under the same lock, so
        // a waitUntilIdle right after does not see the old idle state.
        m_workWaiting = true;
        m_isIdle = false;
        startThreads();
    }
    m_wake.notify_all();
}

void Downloader::refreshList(qint64 book)
{
    {
        const std::lock_guard lock(m_mutex);
        m_refresh.insert(book);
    }
    wake();
}

// Cuts short a request or a wait for this book, through shouldCancel and waitForTurn. The mark is
// cleared when the next step begins, so the store must already say that the book is not wanted, or
// it is taken up again.
void Downloader::dropBook(qint64 book)
{
    {
        const std::lock_guard lock(m_mutex);
        m_dropped.insert(book);
    }
    wake();
}

// Clears the halt before waking: with halted still set, the fetcher would wake, fetch no chapter
// and go back to sleep.
void Downloader::resume()
{
    {
        const std::lock_guard lock(m_mutex);
        m_activity.halted.clear();
        ++m_activity.changes;
    }
    wake();
}

// Does not wait for room, so the queue can grow past mostWaitingToWrite here. The file is noted in
// m_handedOverFiles so that fetchChapter skips it if its row was already read ahead. While the
// download is halted the chapter is let go.
void Downloader::handOver(FetchedChapter chapter)
{
    {
        const std::lock_guard lock(m_mutex);
        if (!m_activity.halted.isEmpty())
            return;
        startThreads();
        m_handedOverFiles.insert({chapter.book, chapter.file});
        m_toWrite.push_back(std::move(chapter));
    }
    m_writeWork.notify_all();
}

DownloadActivity Downloader::activity() const
{
    const std::lock_guard lock(m_mutex);
    return m_activity;
}

// True also when the download has halted, false when the time runs out. An idle fetcher is not
// enough, as handed-over chapters may still be queued or in a commit.
bool Downloader::waitUntilIdle(milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, timeout, [this] {
        return (m_isIdle && m_toWrite.empty() && !m_writing) || !m_activity.halted.isEmpty();
    });
}

// While pacedGet runs a side request, the side's own cancel decides and dropped books do not
// count; otherwise a drop of the current book ends the request.
bool Downloader::shouldCancel()
{
    const std::lock_guard lock(m_mutex);
    if (m_sideRunning)
        return m_stop || m_side->cancelled();
    return m_stop || m_dropped.count(m_currentBook) > 0;
}

// Waits until the fetcher is done with the present side, which its owner may then destroy. Called
// from inside a side's step this would wait forever, since m_sideInUse falls only after the step.
void Downloader::setSideRequests(SideRequests *side)
{
    std::unique_lock lock(m_mutex);
    m_sideDone.wait(lock, [this] { return !m_sideInUse; });
    m_side = side;
}

// One request for the side, made inside its step on the fetcher's thread and at the same pace as
// the chapters. False means stopped or cancelled. Errors go on to the caller and are not counted
// among the failures that pause a book, though busy answers lengthen the shared wait.
bool Downloader::pacedGet(site::HttpClient &client, const QString &address, site::ResponseBuffer &buffer)
{
    if (!waitForTurn(0))
        return false;
    {
        const std::lock_guard lock(m_mutex);
        m_sideRunning = true;
    }
    const auto done = [this](milliseconds wait) {
        requestDone(wait);
        const std::lock_guard lock(m_mutex);
        m_sideRunning = false;
    };
    try {
        client.get(address, buffer);
    } catch (const Cancelled &) {
        done(milliseconds(0));
        return false;
    } catch (const site::StatusError &error) {
        milliseconds wait(0);
        if (pace::asksToWait(error.status()))
            wait = pace::busyWait(error.retryAfter(), ++m_busyInARow, QDateTime::currentDateTimeUtc(), wait);
        done(wait);
        throw;
    } catch (...) {
        done(milliseconds(0));
        throw;
    }
    done(milliseconds(0));
    m_busyInARow = 0;
    return true;
}

void Downloader::changed()
{
    const std::lock_guard lock(m_mutex);
    ++m_activity.changes;
}

// The caller holds m_mutex. Setting halted releases those who wait on the writer: queueForWriting
// then drops its chapter, while flushWrites and waitUntilIdle return.
void Downloader::haltLocked(const QString &why)
{
    // Not stored: fetched again once the download goes on.
    m_toWrite.clear();
    m_activity.halted = why;
    m_activity.busy = false;
    ++m_activity.changes;
    m_idle.notify_all();
    m_written.notify_all();
    m_wake.notify_all();
}

void Downloader::halt(const QString &why)
{
    const std::lock_guard lock(m_mutex);
    haltLocked(why);
}

// ---- The writer ---------------------------------------------------------------------------

void Downloader::write()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_writeWork.wait(lock, [this] { return m_fetcherEnded || !m_toWrite.empty(); });
        if (m_toWrite.empty())
            break;
        std::vector<FetchedChapter> batch;
        while (!m_toWrite.empty() && batch.size() < writeBatch) {
            batch.push_back(std::move(m_toWrite.front()));
            m_toWrite.pop_front();
        }
        // Raised under the same lock that emptied the queue: otherwise flushWrites could see an
        // empty queue and return before this batch is committed.
        m_writing = true;
        m_written.notify_all(); // room for the fetcher
        lock.unlock();
        QString failure;
        try {
            m_store.storeChapters(batch);
        } catch (const sql::Failure &error) {
            failure = failureText(m_store.path(), error);
        }
        lock.lock();
        m_writing = false;
        if (!failure.isEmpty()) {
            haltLocked(failure);
            continue;
        }
        for (const FetchedChapter &chapter : batch) {
            if (chapter.book == m_activity.book)
                ++m_activity.stored;
        }
        ++m_activity.changes;
        m_written.notify_all();
        m_idle.notify_all();
    }
}

void Downloader::queueForWriting(FetchedChapter chapter)
{
    // With 64 chapters queued the fetcher waits here, which holds back its next request. A stop
    // lets it through and the chapter is still queued, because the writer ends only after the
    // fetcher.
    std::unique_lock lock(m_mutex);
    m_written.wait(lock, [this] {
        return m_toWrite.size() < mostWaitingToWrite || m_stop || !m_activity.halted.isEmpty();
    });
    if (!m_activity.halted.isEmpty())
        return;
    m_toWrite.push_back(std::move(chapter));
    m_writeWork.notify_all();
}

// Called before counts are read from the store or a book's state is changed, so that chapters
// already fetched are included. After a halt it returns with the queued chapters dropped, not
// stored.
void Downloader::flushWrites()
{
    std::unique_lock lock(m_mutex);
    m_written.wait(lock, [this] { return (m_toWrite.empty() && !m_writing) || !m_activity.halted.isEmpty(); });
}

// ---- The fetcher --------------------------------------------------------------------------

void Downloader::fetch()
{
    site::HttpClient client;
    client.setBackground(true);
    // As the commands' client is once a search has run: a chapter page that moved is followed.
    client.setHandleRedirects(true);
    CancelPump pump(*this);
    client.setWaitPump(&pump);
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            if (m_stop)
                break;
            if (m_workWaiting) {
                // Cleared before the step, so a wake during the step sets it again and is served
                // by the next round.
                m_workWaiting = false;
                m_wantedKnown = false;
            }
        }
        try {
            work(client);
        } catch (const sql::Failure &failure) {
            halt(failureText(m_store.path(), failure));
        }
    }
}

// One step: a request, or a wait for work. Returns to fetch() to look at the stop flag.
void Downloader::work(site::HttpClient &client)
{
    bool halted = false;
    {
        const std::lock_guard lock(m_mutex);
        halted = !m_activity.halted.isEmpty();
        // A drop ends what was under way; a book still wanted now was continued since.
        m_dropped.clear();
    }
    SideRequests *side = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        side = m_side;
        // Read and marked as in use under one lock, so setSideRequests cannot take the side away
        // in between.
        m_sideInUse = side != nullptr;
    }
    const auto sideDone = [this] {
        const std::lock_guard lock(m_mutex);
        m_sideInUse = false;
        m_sideDone.notify_all();
    };
    // The side goes before the books, and is served even while the download is halted.
    if (side && side->pending()) {
        {
            const std::lock_guard lock(m_mutex);
            m_isIdle = false;
            m_currentBook = 0;
        }
        try {
            side->step(client);
        } catch (...) {
            sideDone();
            throw;
        }
        sideDone();
        m_wantedKnown = false; // the side work may have wanted a book again
        return;
    }
    if (side)
        sideDone();
    if (!m_wantedKnown && !halted) {
        m_wanted = m_store.wantedBooks();
        m_wantedKnown = true;
    }
    if (halted || m_wanted.empty()) {
        flushWrites();
        m_current.reset();
        m_wantedKnown = false;
        std::unique_lock lock(m_mutex);
        m_activity.busy = false;
        m_currentBook = 0;
        // A wake that came during this step is left to the next round. The test and the wait share
        // one lock, so no wake is lost and idle is not announced with work waiting.
        if (!m_workWaiting) {
            m_isIdle = true;
            m_idle.notify_all();
            m_wake.wait(lock, [this] { return m_stop || m_workWaiting; });
        }
        return;
    }
    if (!m_current || m_current->book != m_wanted.front()) {
        flushWrites(); // the counts read below include every chapter fetched
        const std::optional<StoredBook> stored = m_store.book(m_wanted.front());
        if (!stored) {
            m_wantedKnown = false;
            return;
        }
        m_current = Current{stored->id, stored->fields.value(1), stored->chapterPrefix, stored->hasChapterList};
        const std::lock_guard lock(m_mutex);
        m_activity.book = stored->id;
        m_activity.title = m_current->title;
        m_activity.known = stored->chaptersKnown;
        m_activity.stored = stored->chaptersStored;
    }
    const Current book = *m_current;
    bool refresh = false;
    {
        const std::lock_guard lock(m_mutex);
        m_currentBook = book.book;
        m_isIdle = false;
        refresh = m_refresh.count(book.book) > 0;
        m_activity.busy = true;
    }
    // The list comes before the chapters, since their rows are read from it. A failed attempt
    // leaves the book in m_refresh, and a later step tries again.
    if (!book.hasList || refresh) {
        if (fetchList(client, book)) {
            m_current.reset(); // read again with its list
            const std::lock_guard lock(m_mutex);
            m_refresh.erase(book.book);
        }
        return;
    }
    // A pass is one walk over the book's missing chapters, kept between steps. Its queue is
    // refilled from the cursor when it runs empty; if it stays empty, the walk is over.
    Pass &pass = m_passes[book.book];
    if (pass.queue.empty()) {
        for (Store::MissingChapter &chapter : m_store.missingChapters(book.book, pass.cursor, rowsReadAhead))
            pass.queue.push_back(std::move(chapter));
    }
    if (pass.queue.empty()) {
        finishPass(book);
        m_current.reset();
        m_wantedKnown = false;
        return;
    }
    const Store::MissingChapter next = pass.queue.front();
    pass.queue.pop_front();
    fetchChapter(client, book, next);
}

// True when the time of the next request has come and no command's request is running, false when
// interrupted. wait_until returns the value of interrupted, so false from it means that the time
// simply ran out.
bool Downloader::waitForTurn(qint64 book)
{
    std::unique_lock lock(m_mutex);
    // Book 0: a side request, ended by its own cancel.
    const auto interrupted = [&] {
        return m_stop || m_dropped.count(book) > 0 || (book == 0 && m_side && m_side->cancelled());
    };
    for (;;) {
        if (m_wake.wait_until(lock, m_nextRequestAt, interrupted))
            return false;
        // A command's request goes first: the library's waits until it is done.
        if (site::HttpClient::foregroundGetsRunning() == 0)
            return true;
        m_nextRequestAt = Clock::now() + foregroundLook;
    }
}

void Downloader::requestDone(milliseconds wait)
{
    milliseconds pause;
    {
        const std::lock_guard lock(m_mutex);
        pause = m_pause;
    }
    // Counted from the end of the request, and the longer one holds: with a pause of 3 s, a wait
    // of 0 gives 3 s and a wait of 60 s gives 60 s.
    m_nextRequestAt = Clock::now() + std::max(wait, pause);
}

void Downloader::succeeded()
{
    m_failuresInARow = 0;
    m_busyInARow = 0;
}

// Counts failures of lists and chapters alike, across books, until succeeded resets them; the one
// that reaches failuresBeforePause pauses the book. The book's pass may be erased here, so a
// caller must not use a reference to it afterwards.
void Downloader::failed(const Current &book, const QString &reason)
{
    if (++m_failuresInARow < pace::failuresBeforePause)
        return;
    m_failuresInARow = 0;
    flushWrites();
    m_store.setDownload(book.book, Download::Paused,
                        QStringLiteral("paused after %1 failed requests in a row; the last: %2")
                            .arg(pace::failuresBeforePause)
                            .arg(reason));
    m_passes.erase(book.book);
    m_current.reset();
    m_wantedKnown = false;
    changed();
}

// True only when a new list is stored. A cancelled request is not counted as a failure; an error
// or a catalogue without chapters is. Both pages are fetched in one call, so a failure at the
// second starts again from the book page.
bool Downloader::fetchList(site::HttpClient &client, const Current &book)
{
    const std::optional<StoredBook> stored = m_store.book(book.book);
    if (!stored)
        return false;
    site::ResponseBuffer buffer;
    QString catalogue;
    // The two requests of the chapter list, each after its pause.
    for (int step = 0; step < 2; ++step) {
        if (!waitForTurn(book.book))
            return false;
        try {
            if (step == 0) {
                client.get(stored->fields.value(0), buffer);
                catalogue = pages::catalogueAddress(buffer.text());
            } else {
                // Into the same buffer: the list is scanned over the book page and the catalogue.
                client.get(catalogue, buffer);
            }
            requestDone(milliseconds(0));
        } catch (const Cancelled &) {
            requestDone(milliseconds(0));
            return false;
        } catch (const site::StatusError &error) {
            milliseconds wait(0);
            if (pace::asksToWait(error.status()))
                wait = pace::busyWait(error.retryAfter(), ++m_busyInARow, QDateTime::currentDateTimeUtc(), wait);
            requestDone(wait);
            failed(book, error.message());
            return false;
        } catch (const platform::Error &error) {
            requestDone(milliseconds(0));
            failed(book, error.message());
            return false;
        }
    }
    const RowModel::Cells rows = pages::chapterRows(buffer.text());
    if (rows.empty()) {
        failed(book, QStringLiteral("the book's catalogue lists no chapter."));
        return false;
    }
    succeeded();
    m_store.setChapterList(book.book, catalogue, pages::chapterPrefix(catalogue), rows);
    // The queue and the cursor came from the old list; the next step begins a pass over the new
    // one.
    m_passes.erase(book.book);
    changed();
    return true;
}

void Downloader::fetchChapter(site::HttpClient &client, const Current &book, const Store::MissingChapter &chapter)
{
    {
        // The reader fetched it meanwhile.
        const std::lock_guard lock(m_mutex);
        if (m_handedOverFiles.erase({book.book, chapter.file}) > 0)
            return;
    }
    // Asked for again later unless it was fetched.
    const auto again = [&] { m_passes[book.book].queue.push_front(chapter); };
    if (!waitForTurn(book.book)) {
        again();
        return;
    }
    site::ResponseBuffer buffer;
    QString failure;
    try {
        client.get(book.prefix + chapter.file, buffer);
        requestDone(milliseconds(0));
    } catch (const Cancelled &) {
        requestDone(milliseconds(0));
        again();
        return;
    } catch (const site::StatusError &error) {
        if (pace::asksToWait(error.status())) {
            // Not the chapter's fault: asked again once the site's wait is over.
            requestDone(pace::busyWait(error.retryAfter(), ++m_busyInARow, QDateTime::currentDateTimeUtc(),
                                       milliseconds(0)));
            // Put back before failed, which may erase the pass: the other way round, this would
            // create a new pass holding just this chapter.
            again();
            failed(book, error.message());
            return;
        }
        requestDone(milliseconds(0));
        failure = error.message();
    } catch (const platform::Error &error) {
        requestDone(milliseconds(0));
        failure = error.message();
    }
    Pass &pass = m_passes[book.book];
    // Moved on for a failed chapter too, so a refill of the queue goes on from here; whether it is
    // tried again is decided in finishPass.
    pass.cursor = chapter.number;
    std::optional<QString> text;
    if (failure.isEmpty()) {
        text = pages::chapterText(buffer.text());
        if (!text)
            failure = QStringLiteral("the chapter page holds no chapter text (its markers are missing).");
    }
    if (!text) {
        ++pass.failed;
        pass.lastFailure = failure;
        m_store.recordFailure(book.book, chapter.file, failure, now());
        changed();
        failed(book, failure);
        return;
    }
    succeeded();
    ++pass.stored;
    queueForWriting({book.book, chapter.file, std::move(*text), now()});
}

// Settles the book after a walk over its missing chapters. If 7 of 10 are stored and 3 fail, the
// book stays wanted and a new pass tries the 3; if none of them is stored then, it ends as Failed.
// Each repeat thus needs a chapter stored by the pass before.
void Downloader::finishPass(const Current &book)
{
    flushWrites();
    Pass pass = m_passes[book.book];
    m_passes.erase(book.book);
    // Chapters that failed are tried once more while the pass before stored something.
    if (pass.failed > 0 && pass.stored > 0)
        return;
    if (!m_store.nextMissingChapter(book.book, -1)) {
        m_store.setDownload(book.book, Download::Done);
    } else {
        // With 120 chapters known and 117 stored this gives 3. A book removed meanwhile counts as
        // 0 known, and the floor of 1 below keeps the number in the message positive.
        const int missing = m_store.book(book.book).value_or(StoredBook()).chaptersKnown - m_store.storedCount(book.book);
        m_store.setDownload(book.book, Download::Failed,
                            QStringLiteral("%1 chapters could not be fetched; the last failure: %2")
                                .arg(std::max(missing, 1))
                                .arg(pass.lastFailure.isEmpty() ? QStringLiteral("none in this run")
                                                                : pass.lastFailure));
    }
    changed();
}

} // namespace library
