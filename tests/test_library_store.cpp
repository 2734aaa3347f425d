// shuku.db, the real SQLite file in a temporary program folder: what goes in comes back exactly,
// every change is whole, and a file that is not this version's library (damaged, newer, another
// program's, a link, a FIFO, in use by a second process) is refused with one message naming it,
// and never written.
#include "file_bytes.h"
#include "full_disk.h"
#include "library/library_schema.h"
#include "library/library_store.h"
#include "library/sqlite_handle.h"
#include "printers.h"
#include "program_folder_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using library::Download;
using library::FetchedChapter;
using library::Store;
using library::StoredBook;

namespace {

// user_version as the file's header holds it (4 bytes at offset 60, big-endian).
QByteArray versionBytes(int version)
{
    // The explicit length 3 is needed because a QByteArray made from a bare C string stops at the
    // first zero byte. Version 1 gives 00 00 00 01; one byte of value is enough up to 255.
    return QByteArray("\0\0\0", 3) + char(version);
}

QStringList bookFields(const QString &page, const QString &title = QStringLiteral("星海符师"))
{
    return {page,
            title,
            page + QStringLiteral("1.html"),
            QStringLiteral("第一章 启程"),
            QStringLiteral("林远"),
            QStringLiteral("12345"),
            QStringLiteral("2024-01-02"),
            QStringLiteral("连载中")};
}

// The list is flat and alternates title and file name, so four strings make two chapters. An odd
// count would leave a title without its file.
RowModel::Cells rows(const QStringList &titleFile)
{
    RowModel::Cells cells;
    for (const QString &text : titleFile)
        cells.push_back(text);
    return cells;
}

// Turns cells back into the flat form that rows() takes, so a stored list can be compared with the
// literal it was made from.
QStringList texts(const RowModel::Cells &cells)
{
    QStringList list;
    for (size_t i = 0; i < cells.size(); ++i)
        list << cells[i].toString();
    return list;
}

class LibraryStore : public ProgramFolderTest {
protected:
    QString dbPath() const { return inFolder(QStringLiteral("shuku.db")); }

    // Uses EXPECT because the fatal ASSERT macros can't be used in a function that returns a
    // value. After a failed open the caller gets null, so a test that wants to stop there asserts
    // on the result itself.
    std::unique_ptr<Store> openStore(bool create = true)
    {
        QString refusal;
        auto store = Store::open(dbPath(), create, &refusal);
        EXPECT_TRUE(store) << refusal.toStdString();
        EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
        return store;
    }

    // Refused, with a message naming the file and saying why; nothing beside it made.
    void expectRefused(const QString &why)
    {
        // Opens with create set, so the refusal has to hold even where making a library is
        // allowed. The last two checks require that no log or shared-memory file exists, so a test
        // that leaves a log on purpose can't use this helper.
        QString refusal;
        EXPECT_FALSE(Store::open(dbPath(), true, &refusal));
        EXPECT_TRUE(refusal.contains(dbPath())) << refusal.toStdString();
        EXPECT_TRUE(refusal.contains(why)) << refusal.toStdString();
        EXPECT_TRUE(refusal.contains(QStringLiteral("goes on without it"))) << refusal.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dbPath() + QStringLiteral("-wal")));
        EXPECT_FALSE(QFileInfo::exists(dbPath() + QStringLiteral("-shm")));
    }

    // A library with one book and two stored chapters, closed.
    void makeLibrary()
    {
        // The store goes out of scope at the end, which closes it, so callers can read or spoil
        // the file's bytes directly. Later tests find the book again by this page address.
        auto store = openStore();
        const qint64 book = store->addBook(bookFields(QStringLiteral("http://site/book/1.html")));
        store->setChapterList(book, QStringLiteral("http://site/files/1/index.html"),
                              QStringLiteral("http://site/files/1/"),
                              rows({QStringLiteral("一"), QStringLiteral("1.html"), QStringLiteral("二"),
                                    QStringLiteral("2.html")}));
        store->storeChapters({{book, QStringLiteral("1.html"), QStringLiteral("text one"), 1},
                              {book, QStringLiteral("2.html"), QStringLiteral("text two"), 2}});
    }
};

TEST_F(LibraryStore, AFreshLibraryIsMadeOnlyWhenAsked)
{
    // Starts non-empty so that the check below proves open() clears the message. A null store with
    // an empty message means there is no library yet, as opposed to one that was refused.
    QString refusal = QStringLiteral("x");
    EXPECT_FALSE(Store::open(dbPath(), false, &refusal));
    EXPECT_TRUE(refusal.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dbPath()));

    // The temporary store is closed at once, so the header below is read from a file nobody holds
    // open.
    openStore().reset();
    ASSERT_TRUE(QFileInfo(dbPath()).isFile());
    // An SQLite file begins with a header of 100 bytes; the offsets below count from its start.
    const QByteArray header = readBytes(dbPath()).left(100);
    // The format's magic string is 16 bytes with its closing zero, hence the explicit length.
    EXPECT_TRUE(header.startsWith(QByteArray("SQLite format 3\0", 16)));
    // Write-ahead log (file format 2 for reading and writing), this version, our id.
    EXPECT_EQ(header.at(18), 2);
    EXPECT_EQ(header.at(19), 2);
    EXPECT_EQ(header.mid(60, 4), versionBytes(library::schema::currentVersion));
    EXPECT_EQ(header.mid(68, 4), QByteArray("Tolv"));
    // UTF-16le text.
    EXPECT_EQ(header.mid(56, 4), QByteArray("\0\0\0\2", 4));
    // Closed, the log is folded in and gone; no shared-memory file was ever made.
    EXPECT_FALSE(QFileInfo::exists(dbPath() + QStringLiteral("-wal")));
    EXPECT_FALSE(QFileInfo::exists(dbPath() + QStringLiteral("-shm")));
}

TEST_F(LibraryStore, WhatGoesInComesBackExactly)
{
    // Line breaks, markup, entities, a character outside the BMP, the replacement character, a
    // blank at either end, an empty field.
    const QString text = QStringLiteral(" 第一章\r\n<br />&nbsp;&amp; 𠀋\uFFFD\t end ");
    QStringList fields = bookFields(QStringLiteral("http://site/book/7.html"));
    // Qt compares a null string and an empty one as equal, so the check on the fields below
    // accepts either coming back.
    fields[5] = QString();
    {
        // The inner block closes this store, so what is checked afterwards has been read from the
        // file by a second one.
        auto store = openStore();
        const qint64 book = store->addBook(fields);
        store->setChapterList(book, QStringLiteral("http://site/files/7/index.html"),
                              QStringLiteral("http://site/files/7/"),
                              rows({QStringLiteral("第一章\n<b>启程</b>"), QStringLiteral("11.html"),
                                    QStringLiteral("第二章 &amp;"), QStringLiteral("12.html"), QString(),
                                    QStringLiteral("13.html")}));
        // The result counts the chapters actually stored; one for a removed book is not counted,
        // as a later test shows.
        EXPECT_EQ(store->storeChapters({{book, QStringLiteral("12.html"), text, 100}}), 1);
        store->storeChapters({{book, QStringLiteral("13.html"), QString(), 101}});
    }
    auto store = openStore(false);
    ASSERT_TRUE(store);
    const std::optional<qint64> book = store->findBook(fields[0]);
    ASSERT_TRUE(book);
    const std::optional<StoredBook> stored = store->book(*book);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->fields, fields);
    EXPECT_EQ(stored->chapterPrefix, QStringLiteral("http://site/files/7/"));
    // Three files are listed and two have texts, which leaves 11.html as the one still to fetch.
    EXPECT_EQ(stored->chaptersKnown, 3);
    EXPECT_EQ(stored->chaptersStored, 2);
    QString prefix;
    RowModel::Cells cells;
    ASSERT_TRUE(store->chapterList(*book, &prefix, &cells));
    EXPECT_EQ(texts(cells), QStringList({QStringLiteral("第一章\n<b>启程</b>"), QStringLiteral("11.html"),
                                         QStringLiteral("第二章 &amp;"), QStringLiteral("12.html"), QString(),
                                         QStringLiteral("13.html")}));
    EXPECT_EQ(store->chapterText(*book, u"12.html"), std::optional<QString>(text));
    // An empty chapter between its markers is a chapter, stored empty (not missing).
    EXPECT_EQ(store->chapterText(*book, u"13.html"), std::optional<QString>(QString()));
    EXPECT_FALSE(store->chapterText(*book, u"11.html"));
    // The search begins after the given row number, so -1 starts at row 0, which is 11.html.
    // Starting after row 0 finds nothing, because 12.html and 13.html are stored, the second with
    // an empty text.
    const std::optional<Store::MissingChapter> missing = store->nextMissingChapter(*book, -1);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->number, 0);
    EXPECT_EQ(missing->file, QStringLiteral("11.html"));
    EXPECT_FALSE(store->nextMissingChapter(*book, 0));
}

TEST_F(LibraryStore, AFailureNeverReplacesAStoredText)
{
    auto store = openStore();
    const qint64 book = store->addBook(bookFields(QStringLiteral("http://site/book/1.html")));
    // No chapter list has been set for this book, and the failure is counted all the same.
    store->recordFailure(book, u"1.html", QStringLiteral("HTTP/1.1 500 Internal Server Error"), 5);
    EXPECT_FALSE(store->chapterText(book, u"1.html"));
    EXPECT_EQ(store->book(book)->chaptersFailed, 1);
    // Storing the text clears the earlier failure, so the count goes from 1 back to 0.
    store->storeChapters({{book, QStringLiteral("1.html"), QStringLiteral("正文"), 6}});
    EXPECT_EQ(store->book(book)->chaptersFailed, 0);
    // With a text already stored, this failure changes neither the text nor the counts.
    store->recordFailure(book, u"1.html", QStringLiteral("cut"), 7);
    EXPECT_EQ(store->chapterText(book, u"1.html"), std::optional<QString>(QStringLiteral("正文")));
    EXPECT_EQ(store->book(book)->chaptersStored, 1);
    EXPECT_EQ(store->book(book)->chaptersFailed, 0);
}

TEST_F(LibraryStore, ABookIsKnownByItsPageAndRemovedWithAllItsChapters)
{
    auto store = openStore();
    const QStringList fields = bookFields(QStringLiteral("http://site/book/1.html"));
    const qint64 book = store->addBook(fields);
    // Marked done first, so that the check below shows that adding the same page again returns the
    // old id and puts the book back to wanted.
    store->setDownload(book, Download::Done);
    EXPECT_EQ(store->addBook(fields), book);
    EXPECT_EQ(store->book(book)->download, Download::Wanted);
    const qint64 other = store->addBook(bookFields(QStringLiteral("http://site/book/2.html")));
    EXPECT_NE(other, book);
    // The vectors are compared in order, so this also requires the book added first to come first.
    EXPECT_EQ(store->wantedBooks(), (std::vector<qint64>{book, other}));

    store->setChapterList(book, QStringLiteral("c"), QStringLiteral("p/"),
                          rows({QStringLiteral("一"), QStringLiteral("1.html")}));
    // Both books use the file name 1.html, so a text has to be kept by book and file together.
    // Removing one book must not take the other's text.
    store->storeChapters({{book, QStringLiteral("1.html"), QStringLiteral("t"), 1},
                          {other, QStringLiteral("1.html"), QStringLiteral("u"), 1}});
    store->removeBook(book);
    EXPECT_FALSE(store->findBook(fields[0]));
    EXPECT_FALSE(store->chapterText(book, u"1.html"));
    QString prefix;
    RowModel::Cells cells;
    EXPECT_FALSE(store->chapterList(book, &prefix, &cells));
    // A chapter that arrives for a removed book is dropped; the other book keeps its own.
    EXPECT_EQ(store->storeChapters({{book, QStringLiteral("2.html"), QStringLiteral("late"), 2}}), 0);
    EXPECT_EQ(store->chapterText(other, u"1.html"), std::optional<QString>(QStringLiteral("u")));
    // Closed before the raw connection below opens the same file.
    store.reset();

    // Nothing of the removed book is left in the file.
    library::sql::Connection db = library::sql::Connection::open(dbPath());
    // The other book never had a list, so no chapter rows remain, while its one text still counts
    // in chapter_texts.
    EXPECT_EQ(db.number("SELECT count(*) FROM chapters"), 0);
    EXPECT_EQ(db.number("SELECT count(*) FROM chapter_texts"), 1);
    EXPECT_EQ(db.text("PRAGMA integrity_check"), QStringLiteral("ok"));
}

TEST_F(LibraryStore, ANewListReplacesTheOldOneAndKeepsTheStoredTexts)
{
    auto store = openStore();
    const qint64 book = store->addBook(bookFields(QStringLiteral("http://site/book/1.html")));
    store->setChapterList(book, QStringLiteral("c"), QStringLiteral("p/"),
                          rows({QStringLiteral("一"), QStringLiteral("1.html")}));
    store->storeChapters({{book, QStringLiteral("1.html"), QStringLiteral("t"), 1}});
    // Six cells are three rows, with 1.html listed twice. The list keeps the duplicate, but the
    // count of known chapters is 2.
    store->setChapterList(book, QStringLiteral("c"), QStringLiteral("p/"),
                          rows({QStringLiteral("〇"), QStringLiteral("0.html"), QStringLiteral("一"),
                                QStringLiteral("1.html"), QStringLiteral("一"), QStringLiteral("1.html")}));
    QString prefix;
    RowModel::Cells cells;
    ASSERT_TRUE(store->chapterList(book, &prefix, &cells));
    EXPECT_EQ(cells.size(), size_t(6));
    EXPECT_EQ(store->book(book)->chaptersKnown, 2); // distinct addresses
    EXPECT_EQ(store->chapterText(book, u"1.html"), std::optional<QString>(QStringLiteral("t")));
    EXPECT_EQ(store->nextMissingChapter(book, -1)->file, QStringLiteral("0.html"));
    // Rows 1 and 2 both name 1.html, whose text was stored under the old list, so nothing after
    // row 0 is left to fetch.
    EXPECT_FALSE(store->nextMissingChapter(book, 0));
}

TEST_F(LibraryStore, AFileThatIsNoDatabaseIsRefusedAndLeftAsItWas)
{
    // Random content differs from run to run; the chance that it begins with SQLite's 16-byte
    // magic string is negligible.
    QByteArray bytes(8192, '\0');
    for (char &byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    writeBytes(dbPath(), bytes);
    expectRefused(QStringLiteral("is not a database"));
    EXPECT_EQ(readBytes(dbPath()), bytes);
}

TEST_F(LibraryStore, ADamagedLibraryIsRefusedAndLeftAsItWas)
{
    makeLibrary();
    QByteArray bytes = readBytes(dbPath());
    // The loop below writes up to index 4095, so the file must be larger than one page of 4096
    // bytes.
    ASSERT_GT(bytes.size(), 4096);
    // The first page keeps its header; the schema's page is spoilt.
    for (qsizetype i = 100; i < 4096; ++i)
        bytes[i] = char(0xA5);
    writeBytes(dbPath(), bytes);
    expectRefused(QStringLiteral("damaged"));
    EXPECT_EQ(readBytes(dbPath()), bytes);
}

TEST_F(LibraryStore, ALibraryOfANewerVersionIsRefusedAndLeftAsItWas)
{
    makeLibrary();
    {
        library::sql::Connection db = library::sql::Connection::open(dbPath());
        // Closing must fold the change into the main file. Otherwise the new version would sit in
        // a log left beside it, and expectRefused would fail on that log.
        db.keepLogOnClose(false);
        db.execute(QByteArray("PRAGMA user_version = " + QByteArray::number(library::schema::currentVersion + 1))
                       .constData());
    }
    const QByteArray bytes = readBytes(dbPath());
    expectRefused(QStringLiteral("newer version of the program (library version %1; this version reads up to "
                                 "version %2)")
                      .arg(library::schema::currentVersion + 1)
                      .arg(library::schema::currentVersion));
    EXPECT_EQ(readBytes(dbPath()), bytes);
}

TEST_F(LibraryStore, ANewerVersionWhoseFirstPageIsStillInTheLogIsRefusedAndNeitherFileWritten)
{
    makeLibrary();
    {
        // The newer version's change waits in the log, the file's own header still says this one.
        library::sql::Connection db = library::sql::Connection::open(dbPath());
        db.execute(QByteArray("PRAGMA user_version = " + QByteArray::number(library::schema::currentVersion + 2))
                       .constData());
    }
    const QString log = dbPath() + QStringLiteral("-wal");
    // Without keepLogOnClose(false) the log outlives the connection. The test depends on that, so
    // it stops here if there is none.
    ASSERT_TRUE(QFileInfo::exists(log));
    const QByteArray bytes = readBytes(dbPath());
    const QByteArray logBytes = readBytes(log);
    // Shows that the main file alone looks current: the higher version can be learnt just from the
    // log.
    EXPECT_EQ(bytes.mid(60, 4), versionBytes(library::schema::currentVersion));
    // Checked by hand because expectRefused demands that no log exists, and here the log has to
    // survive byte for byte.
    QString refusal;
    EXPECT_FALSE(Store::open(dbPath(), true, &refusal));
    EXPECT_TRUE(refusal.contains(QStringLiteral("library version %1").arg(library::schema::currentVersion + 2)))
        << refusal.toStdString();
    EXPECT_EQ(readBytes(dbPath()), bytes);
    EXPECT_EQ(readBytes(log), logBytes);
}

TEST_F(LibraryStore, AnotherProgramsDatabaseIsRefused)
{
    {
        library::sql::Connection db = library::sql::Connection::open(dbPath());
        db.keepLogOnClose(false);
        // One table is enough to make the file somebody's. An empty file, by contrast, is taken as
        // a new library.
        db.execute("CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('mine')");
    }
    const QByteArray bytes = readBytes(dbPath());
    expectRefused(QStringLiteral("another program"));
    EXPECT_EQ(readBytes(dbPath()), bytes);
}

TEST_F(LibraryStore, OnlyARegularFileIsOpened)
{
    // A link to a file elsewhere: neither it nor its target is touched.
    const QString target = inFolder(QStringLiteral("elsewhere.db"));
    writeBytes(target, "keep me");
    ASSERT_TRUE(QFile::link(target, dbPath()));
    expectRefused(QStringLiteral("symbolic link"));
    EXPECT_EQ(readBytes(target), QByteArray("keep me"));
    EXPECT_TRUE(QFileInfo(dbPath()).isSymLink());
    // Removes the link and not its target. The three cases share one path, so each has to clear it
    // for the next.
    QFile::remove(dbPath());

    // A FIFO: refused without waiting for a writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dbPath()).constData(), 0600), 0);
    expectRefused(QStringLiteral("not a regular file"));
    QFile::remove(dbPath());

    ASSERT_TRUE(QDir().mkdir(dbPath()));
    expectRefused(QStringLiteral("not a regular file"));
    // Also shows that no file was made inside the directory.
    EXPECT_TRUE(QDir(dbPath()).isEmpty());
}

TEST_F(LibraryStore, AnEmptyFileBecomesALibrary)
{
    writeBytes(dbPath(), QByteArray());
    auto store = openStore();
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->books().empty());
}

// A second process finds the library in use, says so and changes nothing; once the first has
// closed it, the second opens it.
TEST_F(LibraryStore, ASecondProcessFindsTheLibraryInUse)
{
    makeLibrary();
    // Stays open while the child tries, which is what makes the library count as in use.
    auto first = openStore();
    ASSERT_TRUE(first);
    const auto openInChild = [&] {
        QProcess child;
        // The variable is set in the child's copy of the environment alone, so the child test
        // still skips itself in this process.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TOLVANE_LIBRARY_CHILD_OPEN"), dbPath());
        child.setProcessEnvironment(environment);
        // Starts this same test program again, with a filter that picks the one child test.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=LibraryStoreChild.OpensTheLibrary")});
        EXPECT_TRUE(child.waitForFinished(30000));
        return QString::fromUtf8(child.readAllStandardOutput());
    };
    const QString inUse = openInChild();
    EXPECT_TRUE(inUse.contains(QStringLiteral("REFUSED: The library \"") + dbPath())) << inUse.toStdString();
    EXPECT_TRUE(inUse.contains(QStringLiteral("another copy of the program is using it"))) << inUse.toStdString();
    // The first goes on as before.
    const qint64 book = *first->findBook(QStringLiteral("http://site/book/1.html"));
    first->storeChapters({{book, QStringLiteral("3.html"), QStringLiteral("text three"), 3}});
    // Two chapters from makeLibrary and this one make 3, although 3.html is not in the chapter
    // list.
    EXPECT_EQ(first->storedCount(book), 3);
    first.reset();

    const QString free = openInChild();
    EXPECT_TRUE(free.contains(QStringLiteral("OPENED 1 book, 3 chapters"))) << free.toStdString();
    library::sql::Connection db = library::sql::Connection::open(dbPath());
    EXPECT_EQ(db.text("PRAGMA integrity_check"), QStringLiteral("ok"));
}

// Run by the test above in a process of its own.
TEST(LibraryStoreChild, OpensTheLibrary)
{
    // The path comes from the parent, whose fixture owns the folder. The answer goes back as a
    // printed line beginning REFUSED or OPENED, which the parent looks for in the output.
    const QString path = qEnvironmentVariable("TOLVANE_LIBRARY_CHILD_OPEN");
    // In an ordinary run of all tests the variable is not set, and there is nothing to open.
    if (path.isEmpty())
        GTEST_SKIP() << "run by ASecondProcessFindsTheLibraryInUse";
    QString refusal;
    auto store = Store::open(path, true, &refusal);
    if (!store) {
        std::printf("REFUSED: %s\n", refusal.toUtf8().constData());
        return;
    }
    const std::vector<StoredBook> books = store->books();
    // front() on an empty vector is undefined, hence the test for empty first.
    std::printf("OPENED %d book, %d chapters\n", int(books.size()), books.empty() ? 0 : books.front().chaptersStored);
}

TEST_F(LibraryStore, AFullDiskFailsTheChangeAndKeepsEverythingBefore)
{
    makeLibrary();
    auto store = openStore();
    const qint64 book = *store->findBook(QStringLiteral("http://site/book/1.html"));
    // In UTF-16 this is 600,000 bytes, about nine times the 65,536 bytes of room allowed below.
    const QString bigText(300'000, QChar(0x4E00));
    {
        // Takes the larger of database and log so that neither starts out beyond the limit. A log
        // that doesn't exist counts as size 0.
        const qint64 size = std::max(QFileInfo(dbPath()).size(), QFileInfo(dbPath() + QStringLiteral("-wal")).size());
        // The limit lasts until the end of this block; the checks after it need room to write
        // again.
        const FullDisk full(rlim_t(size + 64 * 1024));
        try {
            store->storeChapters({{book, QStringLiteral("3.html"), bigText, 3}});
            // Reached just when nothing was thrown, so a write that succeeds fails the test.
            ADD_FAILURE() << "the write went through";
        } catch (const library::sql::Failure &failure) {
            EXPECT_TRUE(failure.isDiskFull()) << failure.message().toStdString();
        }
    }
    // With room again the library goes on, whole.
    EXPECT_FALSE(store->chapterText(book, u"3.html"));
    EXPECT_EQ(store->chapterText(book, u"2.html"), std::optional<QString>(QStringLiteral("text two")));
    // Uses the same store that has just failed, so a full disk must not leave it stuck in a
    // half-finished change.
    EXPECT_EQ(store->storeChapters({{book, QStringLiteral("3.html"), QStringLiteral("small"), 4}}), 1);
    store.reset();
    library::sql::Connection db = library::sql::Connection::open(dbPath());
    EXPECT_EQ(db.text("PRAGMA integrity_check"), QStringLiteral("ok"));
    // The two texts from makeLibrary and the small one; the big text left no row behind.
    EXPECT_EQ(db.number("SELECT count(*) FROM chapter_texts"), 3);
}

TEST_F(LibraryStore, ALibraryOfThisVersionOpensAsItIs)
{
    makeLibrary();
    auto store = openStore(false);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->books().size(), size_t(1));
    store.reset();
    // Opening and closing a current library must leave the version in its header as it was.
    EXPECT_EQ(readBytes(dbPath()).mid(60, 4), versionBytes(library::schema::currentVersion));
}

} // namespace
