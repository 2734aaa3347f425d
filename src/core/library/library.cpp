/*
 * Opens the library file on demand and ties the store to the threads that download into it. A
 * successful first open builds the store, then the downloader on it, then the update check on
 * both, and wakes the downloads if a book is wanted. Commands on a book write the store first and
 * tell the downloader after; they use both without a test, so open must have succeeded before. The
 * lookups turn a failed read into an empty answer.
 */
#include "library/library.h"

#include "library/library_pace.h"

#include <QDateTime>
#include <QFileInfo>
#include <sys/stat.h>

namespace library {

Library::Library(QString path) : m_path(std::move(path)) { }

Library::~Library()
{
    m_updateCheck.reset();
}

QString Library::path() const { return m_path.isEmpty() ? libraryPath() : m_path; }

bool Library::fileExists() const
{
    // Whatever lies under the name counts: a link or a folder there is refused when opened.
    struct stat info { };
    return ::lstat(QFile::encodeName(path()).constData(), &info) == 0;
}

Store *Library::open(bool create, QString *refusal)
{
    // An open store or a lasting refusal is answered without touching the file again. A missing
    // file leaves both unset, so a later open with create set can still make it.
    if (m_store || m_refusedForGood) {
        if (refusal)
            *refusal = m_store ? QString() : m_refusal;
        return m_store.get();
    }
    if (m_path.isEmpty())
        m_path = libraryPath();
    QString why;
    m_store = Store::open(m_path, create, &why);
    m_refusal = why;
    if (refusal)
        *refusal = why;
    // The kind of refusal is told from its text, so the words "another copy" must stay the same
    // here and where Store::open makes them.
    if (!m_store) {
        // A damaged or newer file stays so for the run; a copy using it may end.
        m_refusedForGood = !why.isEmpty() && !why.contains(QStringLiteral("another copy"));
        return nullptr;
    }
    m_downloader = std::make_unique<Downloader>(*m_store);
    m_downloader->setPause(std::chrono::seconds(pace::storedPauseSeconds()));
    m_updateCheck = std::make_unique<UpdateCheck>(*m_store, *m_downloader);
    try {
        m_store->wantFailedBooksAgain();
    } catch (const sql::Failure &) {
        // Tried again at the next start; the downloads say what is wrong once they run.
    }
    startDownloads();
    return m_store.get();
}

void Library::startDownloads()
{
    // Waking starts the threads, so a library with nothing wanted runs without them until
    // something else needs them.
    try {
        if (!m_store->wantedBooks().empty())
            m_downloader->wake();
    } catch (const sql::Failure &) {
    }
}

qint64 Library::addBook(const QStringList &fields)
{
    const qint64 book = m_store->addBook(fields);
    m_downloader->refreshList(book);
    m_downloader->resume();
    return book;
}

void Library::pauseBook(qint64 book)
{
    // Written before the drop: dropBook wakes the fetcher, which reads the wanted books anew and
    // must find this one paused.
    m_store->setDownload(book, Download::Paused);
    m_downloader->dropBook(book);
}

void Library::continueBook(qint64 book)
{
    m_store->setDownload(book, Download::Wanted);
    // New chapters the site has added since are found by a fresh list.
    m_downloader->refreshList(book);
    m_downloader->resume();
}

void Library::removeBook(qint64 book)
{
    m_store->removeBook(book);
    m_downloader->dropBook(book);
}

void Library::setPauseSeconds(int seconds)
{
    pace::storePauseSeconds(seconds);
    if (m_downloader)
        m_downloader->setPause(std::chrono::seconds(pace::storedPauseSeconds()));
    m_updateCheck = std::make_unique<UpdateCheck>(*m_store, *m_downloader);
}

std::optional<qint64> Library::bookOf(const QString &bookPage)
{
    if (!open(false))
        return std::nullopt;
    try {
        return m_store->findBook(bookPage);
    } catch (const sql::Failure &) {
        return std::nullopt;
    }
}

std::optional<StoredChapterList> Library::chapterList(const QString &bookPage)
{
    const std::optional<qint64> book = bookOf(bookPage);
    if (!book)
        return std::nullopt;
    StoredChapterList list;
    list.book = *book;
    try {
        if (!m_store->chapterList(*book, &list.prefix, &list.titleFile))
            return std::nullopt;
    } catch (const sql::Failure &) {
        return std::nullopt;
    }
    return list;
}

namespace {
// The row's file name: the chapter addresses of a list are its prefix followed by it.
std::optional<QString> fileOf(const QString &prefix, const QString &address)
{
    // With prefix "a/b/" the address "a/b/12.html" gives "12.html"; an address outside the prefix
    // gives nothing, and the callers then neither read nor keep a chapter.
    if (!address.startsWith(prefix))
        return std::nullopt;
    return address.mid(prefix.size());
}
} // namespace

std::optional<QString> Library::chapterText(qint64 book, const QString &prefix, const QString &address)
{
    const std::optional<QString> file = fileOf(prefix, address);
    if (!m_store || !file)
        return std::nullopt;
    try {
        return m_store->chapterText(book, *file);
    } catch (const sql::Failure &) {
        return std::nullopt;
    }
}

void Library::keepChapter(qint64 book, const QString &prefix, const QString &address, const QString &text)
{
    const std::optional<QString> file = fileOf(prefix, address);
    if (!m_downloader || !file)
        return;
    // Queued for the writer thread, so the caller does not wait for a commit.
    m_downloader->handOver({book, *file, text, QDateTime::currentSecsSinceEpoch()});
}

DownloadActivity Library::activity() const { return m_downloader ? m_downloader->activity() : DownloadActivity(); }

} // namespace library
