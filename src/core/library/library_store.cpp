/*
 * Keeps the library's books, chapter lists and chapter texts in one SQLite file and decides
 * whether that file may be used at all. Store::open first reads the raw header, then lets SQLite
 * open the file, checks version and owner again, and only then switches on the log and creates or
 * migrates the tables. After that the methods that touch the database take m_mutex, so threads can
 * share the one connection, and changes to rows run in transactions. Texts are keyed by book and
 * file name, apart from the chapter list, so replacing a list leaves the fetched texts in place.
 */
#include "library/library_store.h"

#include "library/library_schema.h"
#include "platform/programfolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace library {

namespace {

// The fixed header at the start of an SQLite file; the two numbers read below lie inside it, at
// offsets 60 and 68.
constexpr int headerBytes = 100;
constexpr char sqliteMagic[] = "SQLite format 3"; // and a zero byte: the first 16 bytes

// SQLite stores header integers with the highest byte first. Each byte is widened before its
// shift, since a byte of 0x80 or more shifted by 24 as an int would reach the sign bit. The bytes
// 54 6F 6C 76 give 0x546F6C76, the library's application id.
quint32 bigEndian32(const unsigned char *bytes)
{
    return (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) | quint32(bytes[3]);
}

// What the file's first page says before SQLite is given the file: whether it is a database at
// all, and its version and owner. A newer version's library or another program's database is then
// refused without being opened by SQLite, which could otherwise write to it (a log left behind
// is folded into the file when the last connection closes).
struct Header {
    bool exists = false;
    bool empty = false;
    QString problem; // why the file cannot be used; empty when it can
    qint64 userVersion = 0;
    qint64 applicationId = 0;
};

QString systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Ends in one of four ways: no file (exists stays false, no problem), an empty file, a problem in
// words, or the two numbers filled in. The caller must look at problem first, as exists may be
// true beside it.
Header readHeader(const QString &path)
{
    Header header;
    const QByteArray name = QFile::encodeName(path);
    struct stat info { };
    // lstat reports a link itself instead of its target, which is what lets the next test refuse
    // links. Only ENOENT means that there is no library yet; another error, such as a folder that
    // may not be searched, becomes the problem shown.
    if (::lstat(name.constData(), &info) != 0) {
        if (errno != ENOENT)
            header.problem = systemText(errno) + QLatin1Char('.');
        return header;
    }
    header.exists = true;
    if (S_ISLNK(info.st_mode)) {
        header.problem = QStringLiteral("it is a symbolic link, and only a regular file is used.");
        return header;
    }
    if (!S_ISREG(info.st_mode)) {
        header.problem = QStringLiteral("it is not a regular file.");
        return header;
    }
    // No link followed and no FIFO or device waited on, should the name change meanwhile.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        header.problem = systemText(errno) + QLatin1Char('.');
        return header;
    }
    std::array<unsigned char, headerBytes> bytes{};
    struct stat opened { };
    ssize_t got = -1;
    // The opened file is checked again because the name may have come to mean something else since
    // lstat; the descriptor cannot change that way.
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode))
        got = ::read(fd, bytes.data(), bytes.size());
    // Saved before close, which may set errno itself.
    const int readError = errno;
    ::close(fd);
    if (!S_ISREG(opened.st_mode)) {
        header.problem = QStringLiteral("it is not a regular file.");
        return header;
    }
    if (got < 0) {
        header.problem = systemText(readError) + QLatin1Char('.');
        return header;
    }
    // A file of no bytes is treated as a new library, not as a damaged one: Store::open gives it
    // tables even when create is false.
    if (got == 0) {
        header.empty = true;
        return header;
    }
    // The length is tested first, so the numbers are never taken from a header that was read only
    // in part.
    if (got < headerBytes || std::memcmp(bytes.data(), sqliteMagic, sizeof sqliteMagic) != 0) {
        header.problem = QStringLiteral("it is not a database (it does not begin as an SQLite database does), or it "
                                        "is damaged.");
        return header;
    }
    header.userVersion = bigEndian32(bytes.data() + 60);
    header.applicationId = bigEndian32(bytes.data() + 68);
    return header;
}

QString newerVersionProblem(qint64 version)
{
    return QStringLiteral("it was written by a newer version of the program (library version %1; this version "
                          "reads up to version %2).")
        .arg(version)
        .arg(schema::currentVersion);
}

QString otherProgramProblem() { return QStringLiteral("it is a database of another program, not a library."); }

// Puts an SQLite failure into words for the refusal. Busy is what a second copy meets, because the
// first one holds the file in exclusive locking mode.
QString failureProblem(const sql::Failure &failure)
{
    if (failure.isBusy())
        return QStringLiteral("another copy of the program is using it.");
    if (failure.isCorrupt())
        return QStringLiteral("it is damaged or is not a database (%1).").arg(failure.message());
    return QStringLiteral("it cannot be opened (%1).").arg(failure.message());
}

} // namespace

QString libraryPath() { return platform::programFolder() + QStringLiteral("shuku.db"); }

// Returns null in two cases that the caller can tell apart: a file that cannot be used leaves a
// text in refusal, while a missing file with create false leaves it empty. inUse becomes true only
// when SQLite reported the file busy. Both pointers may be null.
std::unique_ptr<Store> Store::open(const QString &path, bool create, QString *refusal, bool *inUse)
{
    if (inUse)
        *inUse = false;
    const auto refuse = [&](const QString &problem) -> std::unique_ptr<Store> {
        // Both texts go in through a single arg call, so a "%1" or "%2" within the path is not
        // taken for a place to fill.
        if (refusal)
            *refusal = QStringLiteral("The library \"%1\" cannot be used: %2 The program goes on without it.")
                           .arg(QDir::toNativeSeparators(path), problem);
        return nullptr;
    };
    if (refusal)
        refusal->clear();
    const Header header = readHeader(path);
    if (!header.problem.isEmpty())
        return refuse(header.problem);
    if (!header.exists && !create)
        return nullptr;
    if (header.exists && !header.empty) {
        if (header.userVersion > schema::currentVersion)
            return refuse(newerVersionProblem(header.userVersion));
        // An id of 0 is let through here because the main file may not hold the latest first page;
        // the owner read through SQLite settles it below.
        if (header.applicationId != schema::applicationId && header.applicationId != 0)
            return refuse(otherProgramProblem());
    }
    // SQLite makes an empty log beside a file in WAL mode as it reads it; one that was not there
    // before goes again when the file is refused.
    const QString logPath = path + QStringLiteral("-wal");
    // Must be asked before the connection is opened, since reading the file may already create the
    // log.
    const bool logWasThere = QFileInfo::exists(logPath);
    const auto dropOwnLog = [&] {
        // Only an empty log is removed: one with content may hold commits that are not yet in the
        // main file.
        if (!logWasThere && QFileInfo(logPath).size() == 0)
            QFile::remove(logPath);
    };
    try {
        sql::Connection db = sql::Connection::open(path);
        // Held from the first read on for the whole run: a second copy finds the file busy.
        db.execute("PRAGMA locking_mode = EXCLUSIVE");
        const bool fresh = !header.exists || header.empty;
        if (fresh) {
            // Chapter texts are Chinese: two bytes a character in UTF-16, three in UTF-8. Both
            // settings take effect only before the first table is made.
            db.execute("PRAGMA encoding = 'UTF-16le'");
            db.execute("PRAGMA page_size = 16384");
            db.execute("PRAGMA auto_vacuum = INCREMENTAL");
        }
        // What SQLite reads may differ from the header read before: a log left by the last run
        // holds the latest first page.
        const qint64 version = db.number("PRAGMA user_version");
        const qint64 owner = db.number("PRAGMA application_id");
        const qint64 tables = db.number("SELECT count(*) FROM sqlite_master");
        // For refusals after SQLite has opened the file: the connection is closed first, so that
        // the log is no longer in use when it is removed.
        const auto refuseUnwritten = [&](const QString &problem) {
            db.close();
            dropOwnLog();
            return refuse(problem);
        };
        if (version > schema::currentVersion)
            return refuseUnwritten(newerVersionProblem(version));
        // An id of 0 is accepted only while there are no tables, as in a new file. With tables in
        // it, the file belongs to some other program.
        if (owner != schema::applicationId && (owner != 0 || tables > 0))
            return refuseUnwritten(otherProgramProblem());
        // Nothing has been written so far; from here on the file is ours to change.
        if (QString::compare(db.text("PRAGMA journal_mode = WAL"), QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            return refuseUnwritten(QStringLiteral("its write-ahead log cannot be used."));
        db.keepLogOnClose(false);
        db.execute("PRAGMA foreign_keys = ON");
        // Each commit reaches the disk before the download goes on: a power cut loses nothing
        // committed.
        db.execute("PRAGMA synchronous = FULL");
        // A file without tables gets the whole schema at once. A version 1 library goes through
        // migrate instead, which runs just the step to version 2 and keeps its rows.
        if (tables == 0)
            schema::create(db);
        else if (version < schema::currentVersion)
            schema::migrate(db, int(version));
        return std::unique_ptr<Store>(new Store(path, std::move(db)));
    } catch (const sql::Failure &failure) {
        // The connection is closed by now.
        dropOwnLog();
        if (inUse)
            *inUse = failure.isBusy();
        return refuse(failureProblem(failure));
    }
}

Store::~Store() = default;

std::optional<qint64> Store::findBook(const QString &bookPage)
{
    const std::lock_guard lock(m_mutex);
    sql::CachedStatement find = m_db.cached("SELECT id FROM books WHERE book_page = ?1");
    find->bind(1, bookPage);
    if (!find->step())
        return std::nullopt;
    return find->columnNumber(0);
}

// Adds a book, or, when its page address is already known, only sets it wanted again and clears
// the reason: the stored title, author and other fields stay as they were. Returns the id in both
// cases.
qint64 Store::addBook(const QStringList &fields)
{
    const std::lock_guard lock(m_mutex);
    sql::Transaction transaction(m_db);
    sql::CachedStatement insert = m_db.cached(
        "INSERT INTO books (book_page, title, latest_chapter_page, latest_chapter_title, author, word_count, "
        "last_update, status, added_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
        "ON CONFLICT (book_page) DO UPDATE SET download = 1, reason = ''");
    // A list of fewer than eight fields is filled up with empty strings.
    for (int i = 0; i < 8; ++i)
        insert->bind(i + 1, QStringView(i < fields.size() ? fields.at(i) : QString()));
    insert->bind(9, QDateTime::currentSecsSinceEpoch());
    insert->run();
    // The id is looked up by address because, after a conflict, no row was inserted and SQLite's
    // last insert id would not name this book.
    sql::CachedStatement find = m_db.cached("SELECT id FROM books WHERE book_page = ?1");
    find->bind(1, QStringView(fields.value(0)));
    find->step();
    const qint64 id = find->columnNumber(0);
    find->reset();
    transaction.commit();
    return id;
}

// Deleting the book's row takes its chapter list and texts along through ON DELETE CASCADE, which
// works only because open() switched foreign_keys on. An unknown id deletes nothing and is no
// error.
void Store::removeBook(qint64 book)
{
    const std::lock_guard lock(m_mutex);
    {
        // The inner block ends the transaction before the vacuum runs. The vacuum can give pages
        // back only in a file created with auto_vacuum = INCREMENTAL, as open() sets it for a
        // fresh one.
        sql::Transaction transaction(m_db);
        sql::CachedStatement remove = m_db.cached("DELETE FROM books WHERE id = ?1");
        remove->bind(1, book).run();
        transaction.commit();
    }
    // The pages the book's chapters took go back to the file system.
    m_db.execute("PRAGMA incremental_vacuum");
}

// Builds a StoredBook from the current row of a bookColumns query. It takes no lock, so the caller
// must hold m_mutex, as books() and book() do.
StoredBook Store::readBook(sql::Statement &row)
{
    StoredBook book;
    book.id = row.columnNumber(0);
    for (int i = 0; i < 8; ++i)
        book.fields << row.columnText(1 + i);
    // The prefix column stays NULL from addBook until setChapterList writes it, so it doubles as
    // the mark that a list was fetched.
    book.hasChapterList = !row.columnIsNull(9);
    book.chapterPrefix = row.columnText(9);
    book.chaptersKnown = int(row.columnNumber(10));
    book.download = Download(row.columnNumber(11));
    book.reason = row.columnText(12);
    // A second statement, run while books() is still stepping through its own. It counts texts by
    // file name whether or not the present list names them, so after a list has shrunk
    // chaptersStored can exceed chaptersKnown.
    sql::CachedStatement counts = m_db.cached("SELECT count(*) FILTER (WHERE failure IS NULL), count(*) FILTER (WHERE "
                                         "failure IS NOT NULL) FROM chapter_texts WHERE book_id = ?1");
    counts->bind(1, book.id);
    if (counts->step()) {
        book.chaptersStored = int(counts->columnNumber(0));
        book.chaptersFailed = int(counts->columnNumber(1));
    }
    return book;
}

namespace {
// readBook picks these columns by position: id is 0, the eight fields are 1 to 8, then prefix 9,
// count 10, download 11 and reason 12. A column added or moved here needs the same change there.
const char *const bookColumns =
    "SELECT id, book_page, title, latest_chapter_page, latest_chapter_title, author, word_count, last_update, "
    "status, chapter_prefix, chapter_count, download, reason FROM books ";
}

std::vector<StoredBook> Store::books()
{
    const std::lock_guard lock(m_mutex);
    sql::CachedStatement rows = m_db.cached((QByteArray(bookColumns) + "ORDER BY id").constData());
    std::vector<StoredBook> books;
    while (rows->step())
        books.push_back(readBook(*rows));
    return books;
}

std::optional<StoredBook> Store::book(qint64 book)
{
    const std::lock_guard lock(m_mutex);
    sql::CachedStatement row = m_db.cached((QByteArray(bookColumns) + "WHERE id = ?1").constData());
    row->bind(1, book);
    if (!row->step())
        return std::nullopt;
    return readBook(*row);
}

// Replaces state and reason together, so a reason from an earlier pause does not outlive the new
// state unless it is passed again. An id that is no longer there changes no row.
void Store::setDownload(qint64 book, Download download, const QString &reason)
{
    const std::lock_guard lock(m_mutex);
    sql::Transaction transaction(m_db);
    sql::CachedStatement update = m_db.cached("UPDATE books SET download = ?2, reason = ?3 WHERE id = ?1");
    update->bind(1, book).bind(2, qint64(download)).bind(3, QStringView(reason)).run();
    transaction.commit();
}

std::vector<qint64> Store::wantedBooks()
{
    const std::lock_guard lock(m_mutex);
    sql::CachedStatement rows = m_db.cached("SELECT id FROM books WHERE download = ?1 ORDER BY id");
    rows->bind(1, qint64(Download::Wanted));
    std::vector<qint64> ids;
    while (rows->step())
        ids.push_back(rows->columnNumber(0));
    return ids;
}

// Touches only books that ended as Failed, so those paused or finished stay as they are. The old
// reason stays in the row until setDownload or addBook replaces it.
void Store::wantFailedBooksAgain()
{
    const std::lock_guard lock(m_mutex);
    sql::Transaction transaction(m_db);
    sql::CachedStatement update = m_db.cached("UPDATE books SET download = ?1 WHERE download = ?2");
    update->bind(1, qint64(Download::Wanted)).bind(2, qint64(Download::Failed)).run();
    transaction.commit();
}

// Replaces the whole list in one transaction, so a failure halfway cannot commit a list with rows
// missing. chapter_texts is left alone: a chapter whose row moved but whose file name stayed still
// counts as stored.
void Store::setChapterList(qint64 book, const QString &catalogue, const QString &prefix,
                           const RowModel::Cells &titleFilePairs)
{
    const std::lock_guard lock(m_mutex);
    sql::Transaction transaction(m_db);
    sql::CachedStatement clear = m_db.cached("DELETE FROM chapters WHERE book_id = ?1");
    clear->bind(1, book).run();
    sql::CachedStatement insert = m_db.cached("INSERT INTO chapters (book_id, number, title, file) VALUES (?1, ?2, ?3, ?4)");
    // Cells come in pairs and the row number is i / 2: cells 0 and 1 make row 0, cells 2 and 3 row
    // 1. An odd cell at the end is ignored.
    for (size_t i = 0; i + 1 < titleFilePairs.size(); i += 2) {
        insert->bind(1, book).bind(2, qint64(i / 2)).bind(3, titleFilePairs[i]).bind(4, titleFilePairs[i + 1]);
        insert->run();
    }
    // Runs after the inserts because it counts the new rows. Different files are counted, since
    // texts are stored once per file: a list of a.html, b.html, a.html has three rows but a
    // chapter_count of 2.
    sql::CachedStatement update = m_db.cached(
        "UPDATE books SET catalogue_page = ?2, chapter_prefix = ?3, chapters_fetched_at = ?4, chapter_count = "
        "(SELECT count(DISTINCT file) FROM chapters WHERE book_id = ?1) WHERE id = ?1");
    update->bind(1, book).bind(2, QStringView(catalogue)).bind(3, QStringView(prefix));
    update->bind(4, QDateTime::currentSecsSinceEpoch()).run();
    transaction.commit();
}

// Appends to titleFilePairs without clearing it, so the caller passes an empty one to get just
// this list. When the book is unknown or has no list yet it returns false and leaves both outputs
// untouched.
bool Store::chapterList(qint64 book, QString *prefix, RowModel::Cells *titleFilePairs)
{
    const std::lock_guard lock(m_mutex);
    sql::CachedStatement head = m_db.cached("SELECT chapter_prefix FROM books WHERE id = ?1");
    head->bind(1, book);
    if (!head->step() || head->columnIsNull(0))
        return false;
    *prefix = head->columnText(0);
    sql::CachedStatement rows = m_db.cached("SELECT title, file FROM chapters WHERE book_id = ?1 ORDER BY number");
    rows->bind(1, book);
    while (rows->step()) {
        titleFilePairs->push_back(rows->columnView(0));
        titleFilePairs->push_back(rows->columnView(1));
    }
    return true;
}

// A chapter recorded as failed gives nothing here, the same as one never fetched.
std::optional<QString> Store::chapterText(qint64 book, QStringView file)
{
    const std::lock_guard lock(m_mutex);
    sql::CachedStatement find =
        m_db.cached("SELECT text FROM chapter_texts WHERE book_id = ?1 AND file = ?2 AND failure IS NULL");
    find->bind(1, book).bind(2, file);
    if (!find->step())
        return std::nullopt;
    return find->columnText(0);
}

// Commits the whole batch as one transaction. A file that already has a row, failed or stored,
// gets the new text and loses its failure.
int Store::storeChapters(const std::vector<FetchedChapter> &chapters)
{
    const std::lock_guard lock(m_mutex);
    sql::Transaction transaction(m_db);
    // A book removed meanwhile has no row left to name: its chapters are dropped, not an error.
    sql::CachedStatement insert = m_db.cached(
        "INSERT INTO chapter_texts (book_id, file, fetched_at, text, failure) "
        "SELECT ?1, ?2, ?3, ?4, NULL WHERE EXISTS (SELECT 1 FROM books WHERE id = ?1) "
        "ON CONFLICT (book_id, file) DO UPDATE SET fetched_at = excluded.fetched_at, text = excluded.text, "
        "failure = NULL, attempts = attempts + 1");
    int stored = 0;
    for (const FetchedChapter &chapter : chapters) {
        insert->bind(1, chapter.book).bind(2, QStringView(chapter.file)).bind(3, chapter.fetchedAt);
        insert->bind(4, QStringView(chapter.text)).run();
        // changes() is 1 for a text inserted or replaced and 0 when the book is gone: three
        // chapters, one of them of a removed book, return 2.
        stored += int(m_db.changes());
    }
    transaction.commit();
    return stored;
}

// Notes why a chapter could not be fetched, so that it is counted as failed yet still found by
// missingChapters.
void Store::recordFailure(qint64 book, QStringView file, const QString &reason, qint64 at)
{
    const std::lock_guard lock(m_mutex);
    sql::Transaction transaction(m_db);
    // The last WHERE limits the update to rows that are failures already, so a late failure never
    // wipes out a stored text. attempts starts at 1 and grows with each write: two failures and
    // then a success leave it at 3.
    sql::CachedStatement insert = m_db.cached(
        "INSERT INTO chapter_texts (book_id, file, fetched_at, text, failure) "
        "SELECT ?1, ?2, ?3, NULL, ?4 WHERE EXISTS (SELECT 1 FROM books WHERE id = ?1) "
        "ON CONFLICT (book_id, file) DO UPDATE SET fetched_at = excluded.fetched_at, failure = excluded.failure, "
        "attempts = attempts + 1 WHERE failure IS NOT NULL");
    insert->bind(1, book).bind(2, file).bind(3, at).bind(4, QStringView(reason)).run();
    transaction.commit();
}

std::optional<Store::MissingChapter> Store::nextMissingChapter(qint64 book, int afterNumber)
{
    // Takes no lock here, because missingChapters takes m_mutex itself.
    const std::vector<MissingChapter> next = missingChapters(book, afterNumber, 1);
    if (next.empty())
        return std::nullopt;
    return next.front();
}

// Lists rows after afterNumber that have no stored text, failed ones included, which is how a
// later pass meets them again. Rows count from 0, so -1 starts at the first. With rows 0 to 4 of
// which 1 is stored, afterNumber 0 and limit 2 give rows 2 and 3.
std::vector<Store::MissingChapter> Store::missingChapters(qint64 book, int afterNumber, int limit)
{
    const std::lock_guard lock(m_mutex);
    sql::CachedStatement next = m_db.cached(
        "SELECT number, file FROM chapters AS c WHERE book_id = ?1 AND number > ?2 AND NOT EXISTS (SELECT 1 FROM "
        "chapter_texts AS t WHERE t.book_id = c.book_id AND t.file = c.file AND t.failure IS NULL) ORDER BY number "
        "LIMIT ?3");
    next->bind(1, book).bind(2, qint64(afterNumber)).bind(3, qint64(limit));
    std::vector<MissingChapter> chapters;
    while (next->step())
        chapters.push_back({int(next->columnNumber(0)), next->columnText(1)});
    return chapters;
}

// Counts stored texts by file name, as readBook does, so texts the present list no longer names
// are included.
int Store::storedCount(qint64 book)
{
    const std::lock_guard lock(m_mutex);
    sql::CachedStatement count = m_db.cached("SELECT count(*) FROM chapter_texts WHERE book_id = ?1 AND failure IS NULL");
    count->bind(1, book);
    return count->step() ? int(count->columnNumber(0)) : 0;
}

} // namespace library
