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

// Chapters fetched wait for their commit at most this many, or this long: a commit reaches the
// disk (synchronous = FULL), and one a chapter would cost more than the chapter's request.
constexpr size_t commitEvery = 32;
constexpr milliseconds commitAfter{250};
// A pause at least this long leaves room for a commit before each request.
constexpr milliseconds commitBeforePause{50};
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

} // namespace

// Ends a request when the worker stops or its book is dropped.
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
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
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
        m_workWaiting = true;
        m_isIdle = false;
        if (!m_started) {
            m_started = true;
            m_worker = std::thread([this] { run(); });
        }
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

void Downloader::dropBook(qint64 book)
{
    {
        const std::lock_guard lock(m_mutex);
        m_dropped.insert(book);
    }
    wake();
}

void Downloader::resume()
{
    {
        const std::lock_guard lock(m_mutex);
        m_activity.halted.clear();
        ++m_activity.changes;
    }
    wake();
}

void Downloader::handOver(FetchedChapter chapter)
{
    {
        const std::lock_guard lock(m_mutex);
        m_handedOver.push_back(std::move(chapter));
    }
    wake();
}

DownloadActivity Downloader::activity() const
{
    const std::lock_guard lock(m_mutex);
    return m_activity;
}

bool Downloader::waitUntilIdle(milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, timeout, [this] { return m_isIdle || !m_activity.halted.isEmpty(); });
}

bool Downloader::shouldCancel()
{
    const std::lock_guard lock(m_mutex);
    return m_stop || m_dropped.count(m_currentBook) > 0;
}

void Downloader::changed()
{
    const std::lock_guard lock(m_mutex);
    ++m_activity.changes;
}

void Downloader::halt(const QString &why)
{
    m_pending.clear(); // not stored: fetched again once the download goes on
    const std::lock_guard lock(m_mutex);
    m_activity.halted = why;
    m_activity.busy = false;
    ++m_activity.changes;
    m_idle.notify_all();
}

void Downloader::run()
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
            m_workWaiting = false;
        }
        try {
            work(client);
        } catch (const sql::Failure &failure) {
            halt(failure.isDiskFull() ? diskFullText(m_store.path())
                                      : libraryFailedText(m_store.path(), failure.message()));
        }
    }
    try {
        commitPending(true);
        storeHandedOver();
    } catch (const sql::Failure &) {
        // Fetched again at the next start.
    }
}

// One step: a request, or a wait for work. Returns to run() to look at the stop flag.
void Downloader::work(site::HttpClient &client)
{
    storeHandedOver();
    bool halted = false;
    {
        const std::lock_guard lock(m_mutex);
        halted = !m_activity.halted.isEmpty();
        // A drop ends what was under way; a book still wanted now was continued since.
        m_dropped.clear();
    }
    const std::vector<qint64> wanted = halted ? std::vector<qint64>() : m_store.wantedBooks();
    if (wanted.empty()) {
        commitPending(true);
        m_current.reset();
        std::unique_lock lock(m_mutex);
        m_activity.busy = false;
        m_currentBook = 0;
        if (!m_workWaiting && m_handedOver.empty()) {
            m_isIdle = true;
            m_idle.notify_all();
            m_wake.wait(lock, [this] { return m_stop || m_workWaiting || !m_handedOver.empty(); });
        }
        return;
    }
    if (!m_current || m_current->book != wanted.front()) {
        const std::optional<StoredBook> stored = m_store.book(wanted.front());
        if (!stored)
            return;
        m_current = Current{stored->id, stored->fields.value(1), stored->chapterPrefix, stored->hasChapterList};
        const std::lock_guard lock(m_mutex);
        m_activity.book = stored->id;
        m_activity.title = m_current->title;
        m_activity.known = stored->chaptersKnown;
        m_activity.stored = stored->chaptersStored + int(std::count_if(
                                m_pending.begin(), m_pending.end(),
                                [&](const FetchedChapter &chapter) { return chapter.book == stored->id; }));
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
    if (!book.hasList || refresh) {
        if (fetchList(client, book)) {
            m_current.reset(); // read again with its list
            const std::lock_guard lock(m_mutex);
            m_refresh.erase(book.book);
        }
        return;
    }
    Pass &pass = m_passes[book.book];
    const std::optional<Store::MissingChapter> next = m_store.nextMissingChapter(book.book, pass.cursor);
    if (!next) {
        finishPass(book);
        m_current.reset();
        return;
    }
    fetchChapter(client, book, *next);
}

bool Downloader::waitForTurn(qint64 book)
{
    milliseconds pause;
    {
        const std::lock_guard lock(m_mutex);
        pause = m_pause;
    }
    if (!m_pending.empty()
        && (m_pending.size() >= commitEvery || Clock::now() - m_pendingSince >= commitAfter
            || pause >= commitBeforePause || m_nextRequestAt - Clock::now() >= commitBeforePause))
        commitPending(true);
    for (;;) {
        std::unique_lock lock(m_mutex);
        const auto interrupted = [&] { return m_stop || m_dropped.count(book) > 0 || !m_handedOver.empty(); };
        if (m_wake.wait_until(lock, m_nextRequestAt, interrupted)) {
            if (m_stop || m_dropped.count(book) > 0)
                return false;
            // Chapters the reader fetched are stored while the request waits for its turn.
            lock.unlock();
            storeHandedOver();
            continue;
        }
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
    m_nextRequestAt = Clock::now() + std::max(wait, pause);
}

void Downloader::succeeded()
{
    m_failuresInARow = 0;
    m_busyInARow = 0;
}

void Downloader::failed(const Current &book, const QString &reason)
{
    if (++m_failuresInARow < pace::failuresBeforePause)
        return;
    m_failuresInARow = 0;
    commitPending(true);
    m_store.setDownload(book.book, Download::Paused,
                        QStringLiteral("paused after %1 failed requests in a row; the last: %2")
                            .arg(pace::failuresBeforePause)
                            .arg(reason));
    m_passes.erase(book.book);
    m_current.reset();
    changed();
}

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
    commitPending(true);
    m_store.setChapterList(book.book, catalogue, pages::chapterPrefix(catalogue), rows);
    m_passes.erase(book.book);
    changed();
    return true;
}

void Downloader::fetchChapter(site::HttpClient &client, const Current &book, const Store::MissingChapter &chapter)
{
    if (!waitForTurn(book.book))
        return;
    Pass &pass = m_passes[book.book];
    site::ResponseBuffer buffer;
    QString failure;
    try {
        client.get(book.prefix + chapter.file, buffer);
        requestDone(milliseconds(0));
    } catch (const Cancelled &) {
        requestDone(milliseconds(0));
        return;
    } catch (const site::StatusError &error) {
        if (pace::asksToWait(error.status())) {
            // Not the chapter's fault: asked again once the site's wait is over.
            requestDone(pace::busyWait(error.retryAfter(), ++m_busyInARow, QDateTime::currentDateTimeUtc(),
                                       milliseconds(0)));
            failed(book, error.message());
            return;
        }
        requestDone(milliseconds(0));
        failure = error.message();
    } catch (const platform::Error &error) {
        requestDone(milliseconds(0));
        failure = error.message();
    }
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
        commitPending(true);
        m_store.recordFailure(book.book, chapter.file, failure, now());
        changed();
        failed(book, failure);
        return;
    }
    succeeded();
    ++pass.stored;
    if (m_pending.empty())
        m_pendingSince = Clock::now();
    m_pending.push_back({book.book, chapter.file, std::move(*text), now()});
    {
        const std::lock_guard lock(m_mutex);
        ++m_activity.stored;
    }
}

void Downloader::finishPass(const Current &book)
{
    commitPending(true);
    Pass pass = m_passes[book.book];
    m_passes.erase(book.book);
    // Chapters that failed are tried once more while the pass before stored something.
    if (pass.failed > 0 && pass.stored > 0)
        return;
    if (!m_store.nextMissingChapter(book.book, -1)) {
        m_store.setDownload(book.book, Download::Done);
    } else {
        const int missing = m_store.book(book.book).value_or(StoredBook()).chaptersKnown - m_store.storedCount(book.book);
        m_store.setDownload(book.book, Download::Failed,
                            QStringLiteral("%1 chapters could not be fetched; the last failure: %2")
                                .arg(std::max(missing, 1))
                                .arg(pass.lastFailure.isEmpty() ? QStringLiteral("none in this run")
                                                                : pass.lastFailure));
    }
    changed();
}

void Downloader::commitPending(bool always)
{
    if (m_pending.empty() || (!always && m_pending.size() < commitEvery))
        return;
    std::vector<FetchedChapter> batch;
    batch.swap(m_pending);
    m_store.storeChapters(batch);
    changed();
}

void Downloader::storeHandedOver()
{
    std::vector<FetchedChapter> chapters;
    {
        const std::lock_guard lock(m_mutex);
        chapters.swap(m_handedOver);
    }
    if (chapters.empty())
        return;
    m_store.storeChapters(chapters);
    changed();
}

} // namespace library
