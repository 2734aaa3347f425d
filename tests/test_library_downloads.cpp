// The library's downloads against the demo site (also its synthetic books): what is stored is
// exactly what tiaozhuan cuts; a stop and a kill -9 lose nothing committed, and the download goes
// on where it stopped. (The pace and the failures: test_library_pace.cpp.)
#include "demo_site.h"
#include "full_disk.h"
#include "library/library_pace.h"
#include "library/library_pages.h"
#include "library/sqlite_handle.h"
#include "library_test.h"
#include "printers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>
#include <thread>

using library::Download;
using namespace librarytest;

namespace {

class LibraryFromTheDemoSite : public LibraryDownloads { };

TEST_F(LibraryFromTheDemoSite, AWholeBookIsStoredAsTiaozhuanCutsIt)
{
    const DemoSite site;
    ASSERT_TRUE(site.isRunning());
    const auto closeFirst = closeLibraryFirst();
    setPause(0);
    const QString bookPage = site.base() + QStringLiteral("/book/1.html");
    const QStringList fields = fieldsOf(bookPage);
    openLibrary();
    const qint64 book = library->addBook(fields);
    ASSERT_TRUE(waitIdle());
    const StoredBook stored = bookState(book);
    EXPECT_EQ(stored.download, Download::Done) << stored.reason.toStdString();
    EXPECT_GE(stored.chaptersKnown, 3);
    EXPECT_EQ(stored.chaptersStored, stored.chaptersKnown);
    EXPECT_EQ(stored.chaptersFailed, 0);
    EXPECT_EQ(stored.fields, fields);

    // The list is the chapter list's scan of the book page and the catalogue.
    site::HttpClient client;
    site::ResponseBuffer buffer;
    client.get(bookPage, buffer);
    const QString catalogue = library::pages::catalogueAddress(buffer.text());
    client.get(catalogue, buffer);
    const RowModel::Cells expected = library::pages::chapterRows(buffer.text());
    const std::optional<library::StoredChapterList> list = library->chapterList(bookPage);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->prefix, library::pages::chapterPrefix(catalogue));
    ASSERT_EQ(list->titleFile.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(list->titleFile[i], expected[i]) << i;
    for (size_t i = 1; i < expected.size(); i += 2) {
        const QString address = list->prefix + list->titleFile[i].toString();
        EXPECT_EQ(library->chapterText(book, list->prefix, address), std::optional<QString>(cutFromSite(address)))
            << address.toStdString();
    }
    // The library asked once for each page: the book page, the catalogue, each chapter (besides
    // the test's own GETs: the fields before, the list and the chapters after).
    // (The site logs a request after its answer has gone.)
    const qsizetype expectedRequests = 1 + 2 + stored.chaptersKnown + 2 + qsizetype(expected.size() / 2);
    eventually([&] { return site.logLines().size() >= expectedRequests; }, 5s);
    const QStringList log = site.logLines();
    EXPECT_EQ(log.size(), expectedRequests) << log.join(u'\n').toStdString();
}

TEST_F(LibraryFromTheDemoSite, ABigSyntheticBookIsStoredWhole)
{
    const DemoSite site({QStringLiteral("--synthetic"), QStringLiteral("1:3000")});
    ASSERT_TRUE(site.isRunning());
    const auto closeFirst = closeLibraryFirst();
    setPause(0);
    const QString bookPage = site.base() + QStringLiteral("/book/1001.html");
    openLibrary();
    const qint64 book = library->addBook(fieldsOf(bookPage));
    ASSERT_TRUE(waitIdle());
    const StoredBook stored = bookState(book);
    EXPECT_EQ(stored.download, Download::Done) << stored.reason.toStdString();
    EXPECT_EQ(stored.chaptersKnown, 3000);
    EXPECT_EQ(stored.chaptersStored, 3000);
    const std::optional<library::StoredChapterList> list = library->chapterList(bookPage);
    ASSERT_TRUE(list);
    for (const int row : {0, 1499, 2999}) {
        const QString address = list->prefix + list->titleFile[size_t(row) * 2 + 1].toString();
        EXPECT_EQ(library->chapterText(book, list->prefix, address), std::optional<QString>(cutFromSite(address)));
    }
}

TEST_F(LibraryFromTheDemoSite, AStoppedDownloadGoesOnWhereItStoppedAtTheNextStart)
{
    const DemoSite site({QStringLiteral("--synthetic"), QStringLiteral("1:400")});
    ASSERT_TRUE(site.isRunning());
    const auto closeFirst = closeLibraryFirst();
    setPause(0);
    const QString bookPage = site.base() + QStringLiteral("/book/1001.html");
    openLibrary();
    const qint64 book = library->addBook(fieldsOf(bookPage));
    ASSERT_TRUE(eventually([&] { return library->activity().stored >= 40; }));
    library.reset(); // as the program quits
    std::set<QString> storedFiles;
    {
        library::sql::Connection db = library::sql::Connection::open(dbPath());
        library::sql::Statement rows = db.prepare("SELECT file FROM chapter_texts WHERE failure IS NULL");
        while (rows.step())
            storedFiles.insert(rows.columnText(0));
    }
    EXPECT_GE(storedFiles.size(), size_t(40));
    EXPECT_LT(storedFiles.size(), size_t(400));

    openLibrary(); // the next start: nothing asked, the download goes on
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(bookState(book).download, Download::Done);
    EXPECT_EQ(bookState(book).chaptersStored, 400);
    // None stored before the stop was asked for again; the one the stop cut short, once more.
    std::map<QString, int> asked;
    for (const QString &line : site.logLines())
        ++asked[line.section(u'\t', 1, 1)];
    int askedTwice = 0;
    for (const auto &[target, times] : asked) {
        if (target == u"/book/1001.html") {
            EXPECT_EQ(times, 2); // the test's and the library's
            continue;
        }
        EXPECT_LE(times, 2) << target.toStdString();
        if (storedFiles.count(target.section(u'/', -1)) > 0) {
            EXPECT_EQ(times, 1) << target.toStdString();
        }
        askedTwice += times == 2 ? 1 : 0;
    }
    EXPECT_LE(askedTwice, 1);
}

// The program killed with SIGKILL while it downloads: the file is whole, every chapter in it is
// whole and exactly the site's, and the next start fetches only what is missing.
TEST_F(LibraryFromTheDemoSite, AKillDuringTheDownloadLosesNothingCommitted)
{
    const DemoSite site({QStringLiteral("--synthetic"), QStringLiteral("1:2000")});
    ASSERT_TRUE(site.isRunning());
    const auto closeFirst = closeLibraryFirst();
    const QString bookPage = site.base() + QStringLiteral("/book/1001.html");
    const QStringList fields = fieldsOf(bookPage);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TOLVANE_LIBRARY_CHILD_DOWNLOAD"), dbPath());
    environment.insert(QStringLiteral("TOLVANE_LIBRARY_CHILD_BOOK"), fields.join(u'|'));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=LibraryDownloadChild.DownloadsUntilKilled")});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(eventually([&] { return site.logLines().size() >= 300; }));
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));

    std::set<QString> storedFiles;
    {
        library::sql::Connection db = library::sql::Connection::open(dbPath());
        EXPECT_EQ(db.text("PRAGMA integrity_check"), QStringLiteral("ok"));
        const QString prefix = db.text("SELECT chapter_prefix FROM books");
        ASSERT_FALSE(prefix.isEmpty());
        library::sql::Statement rows = db.prepare("SELECT file, text FROM chapter_texts WHERE failure IS NULL");
        while (rows.step()) {
            const QString file = rows.columnText(0);
            storedFiles.insert(file);
            EXPECT_EQ(rows.columnText(1), cutFromSite(prefix + file)) << file.toStdString();
        }
    }
    EXPECT_GT(storedFiles.size(), size_t(0));
    EXPECT_LT(storedFiles.size(), size_t(2000));
    const int askedBeforeRestart = int(site.logLines().size());

    setPause(0);
    openLibrary();
    ASSERT_TRUE(waitIdle());
    const StoredBook stored = library->store()->books().at(0);
    EXPECT_EQ(stored.download, Download::Done);
    EXPECT_EQ(stored.chaptersStored, 2000);
    // After the restart no chapter that was stored was asked for again.
    const QStringList log = site.logLines();
    for (qsizetype i = askedBeforeRestart; i < log.size(); ++i) {
        const QString target = log[i].section(u'\t', 1, 1);
        EXPECT_EQ(storedFiles.count(target.section(u'/', -1)), size_t(0)) << target.toStdString();
    }
}

// Run by the test above in a process of its own, which it kills.
TEST(LibraryDownloadChild, DownloadsUntilKilled)
{
    const QString path = qEnvironmentVariable("TOLVANE_LIBRARY_CHILD_DOWNLOAD");
    if (path.isEmpty())
        GTEST_SKIP() << "run by AKillDuringTheDownloadLosesNothingCommitted";
    Library library(path);
    ASSERT_TRUE(library.open(true));
    library.downloader()->setPause(0ms);
    library.addBook(qEnvironmentVariable("TOLVANE_LIBRARY_CHILD_BOOK").split(u'|'));
    for (;;)
        std::this_thread::sleep_for(1s);
}

} // namespace
