// The library's downloads against a book site of the test's own that counts when requests come
// and misbehaves on purpose: one request at a time with the pause between, 429 waited out, a
// command's request first, failures recorded and tried again and never stored, five in a row
// pausing the book, a full disk pausing every download; and the pace's rules.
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

class LibraryFromAScriptedSite : public LibraryDownloads { };

TEST_F(LibraryFromAScriptedSite, RequestsComeOneAtATimeWithThePauseBetweenAndA429IsWaitedOut)
{
    BookSite site(3);
    site.fail(2, BookSite::Fault::TooManyRequests, 1, "2");
    openLibrary(); // no setting: the default pause of 1 s
    const qint64 book = library->addBook(site.fields());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(bookState(book).download, Download::Done) << bookState(book).reason.toStdString();
    EXPECT_EQ(bookState(book).chaptersStored, 3);

    const std::vector<BookSite::Request> requests = site.requests();
    std::vector<std::string> targets;
    for (const BookSite::Request &request : requests)
        targets.push_back(request.target);
    EXPECT_EQ(targets, (std::vector<std::string>{"/book/1.html", "/files/1/index.html", "/files/1/1.html",
                                                 "/files/1/2.html", "/files/1/2.html", "/files/1/3.html"}));
    EXPECT_EQ(site.mostAtOnce(), 1);
    ASSERT_EQ(requests.size(), size_t(6));
    for (size_t i = 1; i < requests.size(); ++i)
        EXPECT_GE(requests[i].at - requests[i - 1].at, 1s) << i;
    // The site asked for two seconds after its 429.
    EXPECT_GE(requests[4].at - requests[3].at, 2s);
}

TEST_F(LibraryFromAScriptedSite, FiveFailuresInARowPauseTheDownloadAndSayWhy)
{
    BookSite site(8);
    site.failEveryChapter(BookSite::Fault::ServerError);
    setPause(0);
    openLibrary();
    const qint64 book = library->addBook(site.fields());
    ASSERT_TRUE(waitIdle());
    const StoredBook stored = bookState(book);
    EXPECT_EQ(stored.download, Download::Paused);
    EXPECT_TRUE(stored.reason.contains(QStringLiteral("paused after 5 failed requests in a row")))
        << stored.reason.toStdString();
    EXPECT_TRUE(stored.reason.contains(QStringLiteral("500"))) << stored.reason.toStdString();
    EXPECT_EQ(stored.chaptersStored, 0);
    EXPECT_EQ(stored.chaptersFailed, 5);
    EXPECT_EQ(site.requests().size(), size_t(2 + 5));
}

TEST_F(LibraryFromAScriptedSite, APageWithoutMarkersAnErrorOrACutConnectionIsRecordedAndNeverStored)
{
    BookSite site(6);
    site.fail(2, BookSite::Fault::NoMarkers);
    site.fail(4, BookSite::Fault::ServerError);
    site.fail(5, BookSite::Fault::CutConnection);
    setPause(0);
    openLibrary();
    const qint64 book = library->addBook(site.fields());
    ASSERT_TRUE(waitIdle());
    StoredBook stored = bookState(book);
    EXPECT_EQ(stored.download, Download::Failed);
    EXPECT_EQ(stored.chaptersStored, 3);
    EXPECT_EQ(stored.chaptersFailed, 3);
    EXPECT_TRUE(stored.reason.contains(QStringLiteral("3 chapters could not be fetched"))) << stored.reason.toStdString();
    const QString prefix = site.base() + QStringLiteral("/files/1/");
    for (const int failed : {2, 4, 5})
        EXPECT_FALSE(library->chapterText(book, prefix, prefix + QStringLiteral("%1.html").arg(failed))) << failed;
    // Each failed chapter was tried once more after the first pass stored others.
    EXPECT_EQ(site.requests().size(), size_t(2 + 6 + 3));

    // Tried again later: once the site is well, going on stores them.
    site.heal();
    library->continueBook(book);
    ASSERT_TRUE(waitIdle());
    stored = bookState(book);
    EXPECT_EQ(stored.download, Download::Done);
    EXPECT_EQ(stored.chaptersStored, 6);
    EXPECT_EQ(stored.chaptersFailed, 0);
    for (const int number : {2, 4, 5})
        EXPECT_EQ(library->chapterText(book, prefix, prefix + QStringLiteral("%1.html").arg(number)),
                  std::optional<QString>(site.chapterText(number)));
}

TEST_F(LibraryFromAScriptedSite, AChapterThatFailsOnceIsFetchedInTheNextPass)
{
    BookSite site(4);
    site.fail(2, BookSite::Fault::CutConnection, 1);
    site.fail(3, BookSite::Fault::NoMarkers, 1);
    setPause(0);
    openLibrary();
    const qint64 book = library->addBook(site.fields());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(bookState(book).download, Download::Done);
    EXPECT_EQ(bookState(book).chaptersStored, 4);
    EXPECT_EQ(bookState(book).chaptersFailed, 0);
}

TEST_F(LibraryFromAScriptedSite, ACommandsRequestGoesFirst)
{
    BookSite site(400);
    setPause(0);
    openLibrary();
    library->addBook(site.fields());
    ASSERT_TRUE(eventually([&] { return site.requests().size() >= 20; }));
    // A command's GET of a slow page: the library asks nothing new until it is done.
    site.fail(400, BookSite::Fault::Slow, 1);
    site::HttpClient command;
    site::ResponseBuffer buffer;
    const Clock::time_point start = Clock::now();
    command.get(site.base() + QStringLiteral("/files/1/400.html"), buffer);
    const Clock::time_point end = Clock::now();
    int libraryRequestsMeanwhile = 0;
    for (const BookSite::Request &request : site.requests())
        if (request.at > start && request.at < end && request.target != "/files/1/400.html")
            ++libraryRequestsMeanwhile;
    // At most the one that was already on its way.
    EXPECT_LE(libraryRequestsMeanwhile, 1);
    EXPECT_TRUE(eventually([&] { return site.requests().size() >= 40; }));
}

TEST_F(LibraryFromAScriptedSite, PausingEndsTheRequestAndRemovingDropsTheBook)
{
    BookSite site(5);
    site.failEveryChapter(BookSite::Fault::Slow);
    setPause(0);
    openLibrary();
    const qint64 book = library->addBook(site.fields());
    ASSERT_TRUE(eventually([&] { return site.requests().size() >= 3; }));
    library->pauseBook(book);
    ASSERT_TRUE(waitIdle(5s));
    EXPECT_EQ(bookState(book).download, Download::Paused);
    EXPECT_EQ(bookState(book).chaptersStored, 0);
    library->continueBook(book);
    ASSERT_TRUE(eventually([&] { return site.requests().size() >= 6; }));
    library->removeBook(book);
    ASSERT_TRUE(waitIdle(5s));
    EXPECT_FALSE(library->store()->book(book));
    EXPECT_TRUE(library->store()->books().empty());
}

TEST_F(LibraryFromAScriptedSite, AFullDiskPausesTheDownloadAndKeepsWhatWasStored)
{
    // 120 chapters of some 20 KB; the site holds the 41st until the disk is full.
    BookSite site(120, 10000);
    site.holdFrom(41);
    setPause(0);
    openLibrary();
    const qint64 book = library->addBook(site.fields());
    ASSERT_TRUE(eventually([&] { return site.holding() && bookState(book).chaptersStored == 40; }));
    QString halted;
    {
        const qint64 size = std::max(QFileInfo(dbPath()).size(), QFileInfo(dbPath() + QStringLiteral("-wal")).size());
        const FullDisk full(rlim_t(size + 64 * 1024));
        site.release();
        ASSERT_TRUE(eventually([&] { return !library->activity().halted.isEmpty(); }));
        halted = library->activity().halted;
    }
    EXPECT_TRUE(halted.contains(QStringLiteral("is full: the download is paused"))) << halted.toStdString();
    EXPECT_TRUE(halted.contains(dbPath())) << halted.toStdString();
    // Halted, it asks the site nothing more.
    const size_t asked = site.requests().size();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(site.requests().size(), asked);

    // What was stored is whole and the site's.
    const QString prefix = site.base() + QStringLiteral("/files/1/");
    int whole = 0;
    for (int number = 1; number <= 120; ++number) {
        if (const std::optional<QString> text =
                library->chapterText(book, prefix, prefix + QStringLiteral("%1.html").arg(number))) {
            EXPECT_EQ(*text, site.chapterText(number)) << number;
            ++whole;
        }
    }
    EXPECT_GE(whole, 40);
    EXPECT_LT(whole, 120);
    // With room again, going on finishes the book.
    library->continueBook(book);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(bookState(book).download, Download::Done);
    EXPECT_EQ(bookState(book).chaptersStored, 120);
}

// ---- The pace's rules ---------------------------------------------------------------------

TEST(LibraryPace, ABusySiteIsLeftAloneAsLongAsItAsks)
{
    using library::pace::busyWait;
    const QDateTime now = QDateTime::fromString(QStringLiteral("2024-05-01T10:00:00Z"), Qt::ISODate);
    EXPECT_EQ(busyWait("7", 1, now, 1s), 7s);
    EXPECT_EQ(busyWait(" 0 ", 1, now, 1s), 1s); // never less than the pause
    EXPECT_EQ(busyWait("Wed, 01 May 2024 10:02:00 GMT", 1, now, 1s), 120s);
    EXPECT_EQ(busyWait("Wed, 01 May 2024 09:00:00 GMT", 1, now, 1s), 1s); // a date gone by
    EXPECT_EQ(busyWait("99999999", 1, now, 1s), library::pace::longestBusyWait);
    // Without a readable Retry-After: 5 s, doubled for each busy answer in a row, at most 10 min.
    EXPECT_EQ(busyWait("", 1, now, 1s), 5s);
    EXPECT_EQ(busyWait("soon", 2, now, 1s), 10s);
    EXPECT_EQ(busyWait("", 3, now, 1s), 20s);
    EXPECT_EQ(busyWait("", 30, now, 1s), 600s);
    EXPECT_TRUE(library::pace::asksToWait(429));
    EXPECT_TRUE(library::pace::asksToWait(503));
    EXPECT_FALSE(library::pace::asksToWait(500));
}

TEST(LibraryPace, ThePauseSettingIsWholeSecondsFromZeroToSixty)
{
    using library::pace::pauseSecondsFromText;
    EXPECT_EQ(pauseSecondsFromText(QString()), 1);
    EXPECT_EQ(pauseSecondsFromText(QStringLiteral("abc")), 1);
    EXPECT_EQ(pauseSecondsFromText(QStringLiteral("0")), 0);
    EXPECT_EQ(pauseSecondsFromText(QStringLiteral(" 15 ")), 15);
    EXPECT_EQ(pauseSecondsFromText(QStringLiteral("61")), 60);
    EXPECT_EQ(pauseSecondsFromText(QStringLiteral("-3")), 0);
}

} // namespace
