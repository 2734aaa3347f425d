// The update check against real servers on 127.0.0.1: the demo site, and a site of the test's own
// whose books gain chapters between two checks and which counts when requests come. The counts
// since the chapter last read, "有更新" where no catalogue is read, the new chapters' download,
// the pace, a cancel, a book that fails among others, shoucang.ini never written, and the
// library of the first version brought up to this one.
#include "book_page.h"
#include "demo_site.h"
#include "file_bytes.h"
#include "library/library.h"
#include "library/library_schema.h"
#include "library/sqlite_handle.h"
#include "library/update_check.h"
#include "platform/codepage.h"
#include "printers.h"
#include "program_folder_test.h"
#include "site.h"
#include "site_pages.h"
#include "store_favourites.h"
#include "store_readingpositions.h"
#include "test_server.h"

#include <QScopeGuard>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using library::Download;
using library::Library;
using library::UpdateResult;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Books 1..n; book b has a number of chapters the test raises. A book can be made to answer 500.
// Every request is recorded with the moment it came, and the most the site had at once.
class GrowingSite {
public:
    // Targets are kept as the server received them, and the moments come from the steady clock, so
    // the gap between two requests cannot be distorted by a change of the system time.
    struct Request {
        std::string target;
        Clock::time_point at;
    };

    // The map gives each book's number of chapters at the start. The server is already running
    // when the constructor returns, so bookPage() can build addresses from its base straight away.
    explicit GrowingSite(std::map<int, int> chapters) : m_chapters(std::move(chapters))
    {
        // A connection is closed after one request, so no idle client keeps one of the server's
        // threads to itself.
        m_server.server().set_keep_alive_max_count(1);
        m_server.server().Get(".*", [this](const httplib::Request &request, httplib::Response &response) {
            // The count is taken once, with this request included. Reading the atomic again
            // further down could give a value another request has changed meanwhile.
            const int inFlight = ++m_inFlight;
            {
                // The lock ends with this block because answer() takes the same mutex, which is
                // not recursive: holding it across the call would deadlock.
                const std::lock_guard lock(m_mutex);
                m_requests.push_back({request.target, Clock::now()});
                m_mostAtOnce = std::max(m_mostAtOnce, inFlight);
            }
            answer(QString::fromStdString(request.target), response);
            --m_inFlight;
        });
        m_server.start();
    }

    // This address is also the key under which results() holds the book's outcome.
    QString bookPage(int book) const { return m_server.base() + QStringLiteral("/book/%1.html").arg(book); }
    static QString chapterTitle(int number) { return QStringLiteral("第%1章").arg(number); }
    // The book's row as a search would read it, with its latest chapter as now.
    QStringList fields(int book)
    {
        // The row is a snapshot: fields(2) taken while book 2 has 5 chapters keeps "第5章" as its
        // latest chapter (index 3) after grow(2, 7). The tests get a favourite that lags behind
        // its site this way.
        return {bookPage(book),      QStringLiteral("书%1").arg(book), bookPage(book), chapterTitle(chapters(book)),
                QStringLiteral("作者"), QStringLiteral("1"),              QStringLiteral("2024"), QStringLiteral("连载")};
    }
    int chapters(int book)
    {
        const std::lock_guard lock(m_mutex);
        // For a book not in the map, operator[] adds it with 0 chapters, so this changes the map
        // and needs the lock even for a read.
        return m_chapters[book];
    }
    // The number is the new total, not an increase: grow(1, 6) on a book of 3 chapters adds
    // chapters 4, 5 and 6.
    void grow(int book, int chapters)
    {
        const std::lock_guard lock(m_mutex);
        m_chapters[book] = chapters;
    }
    // From here on every address of the book answers 500, its catalogue and chapters as well as
    // its page, because answer() looks here before it looks at the kind of page.
    void breakBook(int book)
    {
        const std::lock_guard lock(m_mutex);
        m_broken.insert(book);
    }
    // Returns a copy, so a test can walk the list while the server's threads may still append to
    // it.
    std::vector<Request> requests() const
    {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }
    // Clears the list only; the highest number of simultaneous requests stays as measured since
    // the site began.
    void forgetRequests()
    {
        const std::lock_guard lock(m_mutex);
        m_requests.clear();
    }
    int mostAtOnce() const
    {
        const std::lock_guard lock(m_mutex);
        return m_mostAtOnce;
    }

private:
    static void gbk(httplib::Response &response, const QString &page)
    {
        // The bytes have to match the charset named in the header, or the client would decode the
        // Chinese titles wrongly and no comparison of titles would hold.
        const QByteArray bytes = codepage::toAnsi(page);
        response.set_content(bytes.constData(), size_t(bytes.size()), "text/html; charset=gbk");
    }

    void answer(const QString &target, httplib::Response &response)
    {
        // Both forms of address carry the book in the third field when split at the slashes:
        // "/book/1.html" gives "1.html", cut at the dot to 1, and "/files/1/4.html" gives 1
        // directly.
        const int book = target.section(u'/', 2, 2).section(u'.', 0, 0).toInt();
        int count = 0;
        {
            const std::lock_guard lock(m_mutex);
            if (m_broken.count(book) > 0) {
                response.status = 500;
                gbk(response, QStringLiteral("error"));
                return;
            }
            // Copied once under the lock, so the latest address and title on one page agree even
            // if the test raises the number meanwhile.
            count = m_chapters[book];
        }
        const QString files = m_server.base() + QStringLiteral("/files/%1/").arg(book);
        if (target.startsWith(QStringLiteral("/book/"))) {
            gbk(response, sitepages::bookPage({.title = QStringLiteral("书%1").arg(book),
                                               .latestAddress = files + QStringLiteral("%1.html").arg(count),
                                               .latestTitle = chapterTitle(count),
                                               .catalogue = files + QStringLiteral("index.html")}));
        } else if (target.endsWith(QStringLiteral("/index.html"))) {
            // The rows hold addresses relative to the catalogue, so "4.html" listed in
            // /files/1/index.html leads to /files/1/4.html.
            QList<std::pair<QString, QString>> rows;
            for (int i = 1; i <= count; ++i)
                rows.append({QStringLiteral("%1.html").arg(i), chapterTitle(i)});
            gbk(response, sitepages::cataloguePage(rows));
        } else {
            // Any other address counts as a chapter, whatever its number, and its text contains
            // the address asked for.
            gbk(response, sitepages::chapterPage(QStringLiteral("正文 %1").arg(target)));
        }
    }

    TestServer m_server;
    // Atomic because it is raised and lowered outside the mutex, by several server threads at
    // once.
    std::atomic<int> m_inFlight{0};
    // Guards the members below, which the server's threads and the test's thread both use; mutable
    // so that the const readers can lock it.
    mutable std::mutex m_mutex;
    std::map<int, int> m_chapters;
    std::set<int> m_broken;
    std::vector<Request> m_requests;
    int m_mostAtOnce = 0;
};

class UpdateCheck : public ProgramFolderTest {
protected:
    void setPause(int seconds)
    {
        // Replaces the whole of Config.ini, so the pause is the only setting in it. Tests that
        // want the default pause do not call this.
        writeBytes(inFolder(QStringLiteral("Config.ini")),
                   codepage::toAnsi(QStringLiteral("[系统设置]\r\n书库请求间隔=%1\r\n").arg(seconds)));
    }
    Library &openLibrary()
    {
        library = std::make_unique<Library>(inFolder(QStringLiteral("shuku.db")));
        QString refusal;
        // EXPECT rather than ASSERT, since a fatal assertion can only stand in a function that
        // returns void.
        EXPECT_TRUE(library->open(true, &refusal)) << refusal.toStdString();
        return *library;
    }
    // shoucang.ini holding these rows, as the favourites commands write it.
    QByteArray writeFavourites(const QList<QStringList> &rows)
    {
        // Keys start at 1, the list at 0. The bytes returned are what a test compares the file
        // with after its check.
        for (int i = 0; i < rows.size(); ++i)
            store::writeFavourite(i + 1, store::favouriteValue(rows[i]));
        return readBytes(store::favouritesPath());
    }
    std::vector<library::UpdateTarget> favourites() { return library::favouriteTargets(store::readFavouritesInOrder()); }
    void check(const std::vector<library::UpdateTarget> &targets)
    {
        library->updateCheck()->start(targets);
        // A failure here ends only this helper, not the test that called it. Downloads the check
        // sets going are not covered by this wait; tests that need them also wait for the
        // downloader.
        ASSERT_TRUE(library->updateCheck()->waitUntilDone(120s));
    }
    std::map<QString, UpdateResult> results() { return library::updateResults(*library->store()); }
    // The library is a member of the fixture and would outlive a site local to the test. Declared
    // after the site, the guard is destroyed before it, so the library closes while the site still
    // answers. Keep the returned guard in a variable: a discarded one would run at once. It may be
    // made before openLibrary(), as it looks at the member only when it runs.
    auto closeLibraryFirst()
    {
        return qScopeGuard([this] { library.reset(); });
    }

    std::unique_ptr<Library> library;
};

TEST_F(UpdateCheck, ALibraryBookCountsTheChaptersSinceTheOneLastReadAndDownloadsThem)
{
    GrowingSite site(std::map<int, int>{{1, 3}});
    const auto closeFirst = closeLibraryFirst();
    setPause(0);
    openLibrary();
    const qint64 book = library->addBook(site.fields(1));
    // All three chapters must be stored before the site grows, or the later list of requests would
    // hold old chapters too.
    ASSERT_TRUE(library->downloader()->waitUntilIdle(60s));
    ASSERT_EQ(library->store()->book(book)->chaptersStored, 3);
    // Read up to chapter 2.
    const QString prefix = library->store()->book(book)->chapterPrefix;
    ASSERT_TRUE(store::rememberChapter({prefix, prefix + QStringLiteral("2.html"), GrowingSite::chapterTitle(2), 0}));

    check(library::libraryTargets(*library->store()));
    UpdateResult result = results().at(site.bookPage(1));
    EXPECT_EQ(result.newestTitle, GrowingSite::chapterTitle(3));
    // Three chapters listed, read up to the second: 3 - 2 = 1, although all three are already
    // stored. The count follows reading, not downloading.
    EXPECT_EQ(result.newChapters, 1);
    EXPECT_TRUE(result.hasNews);
    EXPECT_EQ(library::newsText(result), QStringLiteral("1 章新"));
    EXPECT_GT(result.checkedAt, 0);

    site.grow(1, 6);
    // What is recorded from here on belongs to the second check and the download it starts.
    site.forgetRequests();
    check(library::libraryTargets(*library->store()));
    result = results().at(site.bookPage(1));
    EXPECT_EQ(result.newestTitle, GrowingSite::chapterTitle(6));
    // 6 - 2 = 4: chapter 3, stored but still unread, counts along with the new 4, 5 and 6.
    EXPECT_EQ(result.newChapters, 4);
    EXPECT_TRUE(result.failure.isEmpty()) << result.failure.toStdString();
    // The new chapters are downloaded, and only they.
    ASSERT_TRUE(library->downloader()->waitUntilIdle(60s));
    const library::StoredBook stored = *library->store()->book(book);
    EXPECT_EQ(stored.chaptersKnown, 6);
    EXPECT_EQ(stored.chaptersStored, 6);
    EXPECT_EQ(stored.download, Download::Done) << stored.reason.toStdString();
    std::vector<std::string> targets;
    for (const GrowingSite::Request &request : site.requests())
        targets.push_back(request.target);
    // The order matters as well: book page, catalogue, then the missing chapters. The catalogue
    // appears once, so the download does not ask for it again, and chapters 1 to 3 are not fetched
    // a second time.
    EXPECT_EQ(targets, (std::vector<std::string>{"/book/1.html", "/files/1/index.html", "/files/1/4.html",
                                                 "/files/1/5.html", "/files/1/6.html"}));

    // Read to the end: nothing new.
    ASSERT_TRUE(store::rememberChapter({prefix, prefix + QStringLiteral("6.html"), GrowingSite::chapterTitle(6), 0}));
    check(library::libraryTargets(*library->store()));
    result = results().at(site.bookPage(1));
    EXPECT_EQ(result.newChapters, 0);
    EXPECT_FALSE(result.hasNews);
    EXPECT_EQ(library::newsText(result), QString());
}

TEST_F(UpdateCheck, AFavouriteWithANewerChapterHasAnUpdateAndShoucangIniStaysAsItWas)
{
    GrowingSite site({{1, 3}, {2, 5}});
    const auto closeFirst = closeLibraryFirst();
    setPause(0);
    // Both rows are taken before the site grows, so book 2 is stored with chapter 5 as its latest
    // while book 1 stays up to date.
    const QStringList one = site.fields(1);
    const QStringList two = site.fields(2);
    site.grow(2, 7); // book 2 gains chapters after it was added
    const QByteArray before = writeFavourites({one, two});
    openLibrary();
    check(favourites());
    const std::map<QString, UpdateResult> found = results();
    ASSERT_EQ(found.size(), size_t(2));
    EXPECT_FALSE(found.at(site.bookPage(1)).hasNews);
    EXPECT_EQ(found.at(site.bookPage(2)).newestTitle, GrowingSite::chapterTitle(7));
    EXPECT_TRUE(found.at(site.bookPage(2)).hasNews);
    // Only the book page was read, so there is no number of chapters to give, and the text below
    // says just that there is an update.
    EXPECT_FALSE(found.at(site.bookPage(2)).newChapters);
    EXPECT_EQ(library::newsText(found.at(site.bookPage(2))), QStringLiteral("有更新"));
    EXPECT_TRUE(library::newsTooltip(found.at(site.bookPage(2))).contains(GrowingSite::chapterTitle(7)));
    // One request per favourite: its book page.
    EXPECT_EQ(site.requests().size(), size_t(2));
    EXPECT_EQ(readBytes(store::favouritesPath()), before);
}

TEST_F(UpdateCheck, RequestsComeOneAtATimeWithThePauseAndAFailingBookDoesNotStopTheOthers)
{
    GrowingSite site({{1, 2}, {2, 2}, {3, 2}});
    const auto closeFirst = closeLibraryFirst();
    site.breakBook(2);
    const QByteArray before = writeFavourites({site.fields(1), site.fields(2), site.fields(3)});
    openLibrary(); // the default pause of 1 s
    check(favourites());
    const std::vector<GrowingSite::Request> requests = site.requests();
    // Three books, three requests: the one answered with 500 is not tried again.
    ASSERT_EQ(requests.size(), size_t(3));
    EXPECT_EQ(site.mostAtOnce(), 1);
    // The gaps are measured where the requests arrive, so they include the pause after the failed
    // book too.
    for (size_t i = 1; i < requests.size(); ++i)
        EXPECT_GE(requests[i].at - requests[i - 1].at, 1s) << i;
    const std::map<QString, UpdateResult> found = results();
    ASSERT_EQ(found.size(), size_t(3));
    EXPECT_TRUE(found.at(site.bookPage(1)).failure.isEmpty());
    EXPECT_FALSE(found.at(site.bookPage(2)).failure.isEmpty());
    EXPECT_FALSE(found.at(site.bookPage(2)).hasNews);
    EXPECT_TRUE(found.at(site.bookPage(3)).failure.isEmpty());
    EXPECT_EQ(found.at(site.bookPage(3)).newestTitle, GrowingSite::chapterTitle(2));
    EXPECT_EQ(readBytes(store::favouritesPath()), before);
}

TEST_F(UpdateCheck, ACheckDuringADownloadSharesItsPace)
{
    GrowingSite site({{1, 3}, {2, 2}, {3, 2}});
    const auto closeFirst = closeLibraryFirst();
    writeFavourites({site.fields(2), site.fields(3)});
    openLibrary(); // the default pause of 1 s
    // The download starts here and is not waited for, so the check below runs alongside it.
    const qint64 book = library->addBook(site.fields(1));
    check(favourites());
    ASSERT_TRUE(library->downloader()->waitUntilIdle(60s));
    EXPECT_EQ(library->store()->book(book)->chaptersStored, 3);
    const std::vector<GrowingSite::Request> requests = site.requests();
    // The five are book 1's page, its catalogue and its 3 chapters; the two are the pages of
    // favourites 2 and 3. Had each side kept a pace of its own, some gaps would fall below a
    // second.
    ASSERT_EQ(requests.size(), size_t(7)); // the download's five, the check's two
    EXPECT_EQ(site.mostAtOnce(), 1);
    for (size_t i = 1; i < requests.size(); ++i)
        EXPECT_GE(requests[i].at - requests[i - 1].at, 1s) << i;
    // Book 1 was downloaded but not among the targets, so it has no result.
    EXPECT_EQ(results().size(), size_t(2));
}

TEST_F(UpdateCheck, ACancelEndsTheCheckBeforeTheNextRequest)
{
    GrowingSite site({{1, 2}, {2, 2}, {3, 2}, {4, 2}});
    const auto closeFirst = closeLibraryFirst();
    // Long enough that the check is still waiting between its first and second request when the
    // cancel comes.
    setPause(60);
    writeFavourites({site.fields(1), site.fields(2), site.fields(3), site.fields(4)});
    openLibrary();
    library->updateCheck()->start(favourites());
    EXPECT_TRUE(library->updateCheck()->progress().running);
    EXPECT_EQ(library->updateCheck()->progress().total, 4);
    const auto until = Clock::now() + 30s;
    // The first result is stored before the pause is over, so its appearance shows that the first
    // request is done. The limit keeps a check that stores nothing from hanging the test.
    while (results().empty() && Clock::now() < until)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(results().size(), size_t(1));
    library->updateCheck()->cancel();
    ASSERT_TRUE(library->updateCheck()->waitUntilDone(20s)); // far less than the pause of 60 s
    EXPECT_FALSE(library->updateCheck()->progress().running);
    EXPECT_EQ(site.requests().size(), size_t(1));
    EXPECT_EQ(results().size(), size_t(1));
}

TEST_F(UpdateCheck, TheDemoSitesBooksAreReadWithTheSingleBookMarkers)
{
    const DemoSite site;
    ASSERT_TRUE(site.isRunning());
    const auto closeFirst = closeLibraryFirst();
    setPause(0);
    const QString page = site.base() + QStringLiteral("/book/1.html");
    site::HttpClient client;
    site::ResponseBuffer buffer;
    client.get(page, buffer);
    const QStringList fields = bookpage::singleBookFields(buffer.text(), page);
    // With an empty latest title the comparisons below would prove nothing.
    ASSERT_FALSE(fields.value(3).isEmpty());
    QStringList older = fields;
    older[3] = QStringLiteral("第一章 旧的");
    const QByteArray before = writeFavourites({fields});
    openLibrary();
    check(favourites());
    EXPECT_FALSE(results().at(page).hasNews);
    EXPECT_EQ(results().at(page).newestTitle, fields.value(3));
    // The targets come straight from the altered row, so shoucang.ini keeps the current one and
    // still equals the bytes compared at the end. The address is the same, so the outcome is
    // looked up under the same key.
    check(library::favouriteTargets({store::favouriteValue(older)}));
    EXPECT_EQ(library::newsText(results().at(page)), QStringLiteral("有更新"));

    // As a library book its catalogue is read: never read, every chapter listed since the list
    // before counts (none: the download has just listed them all).
    const qint64 book = library->addBook(fields);
    ASSERT_TRUE(library->downloader()->waitUntilIdle(60s));
    check(library::libraryTargets(*library->store()));
    EXPECT_EQ(results().at(page).newChapters, 0);
    EXPECT_EQ(library->store()->book(book)->download, Download::Done);
    EXPECT_EQ(readBytes(store::favouritesPath()), before);
}

TEST_F(UpdateCheck, AnAutomaticCheckIsDueOnceTheIntervalHasPassed)
{
    GrowingSite site(std::map<int, int>{{1, 2}});
    const auto closeFirst = closeLibraryFirst();
    setPause(0);
    openLibrary();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // With no check stored yet, one is due at once.
    EXPECT_TRUE(library::automaticCheckDue(*library->store(), now, 6h));
    check(library::favouriteTargets({store::favouriteValue(site.fields(1))}));
    // The moment was taken before the check, so no time has passed since it by this clock.
    EXPECT_FALSE(library::automaticCheckDue(*library->store(), now, 6h));
    EXPECT_TRUE(library::automaticCheckDue(*library->store(), now + 6 * 3600 + 1, 6h));
}

TEST_F(UpdateCheck, ALibraryOfTheFirstVersionGainsTheTableOfChecks)
{
    const QString path = inFolder(QStringLiteral("shuku.db"));
    {
        // The block closes this library before the database is opened directly below.
        Library first(path);
        ASSERT_TRUE(first.open(true));
        first.addBook({QStringLiteral("http://127.0.0.1:1/book/1.html"), QStringLiteral("书"), QString(), QString(),
                       QString(), QString(), QString(), QString()});
        // The database is new, so its first book has the id 1.
        first.pauseBook(1);
    }
    {
        // Back to the first version's tables.
        library::sql::Connection db = library::sql::Connection::open(path);
        // The version number is set back together with the table: opening the library goes by that
        // number to decide whether to upgrade, so dropping the table alone would not make it an
        // old library.
        db.execute("DROP TABLE update_checks; PRAGMA user_version = 1;");
    }
    openLibrary();
    EXPECT_EQ(library->store()->books().size(), size_t(1));
    EXPECT_TRUE(library::updateResults(*library->store()).empty());
    // Closed first, so that the direct connection reads what the upgrade left in the file.
    library.reset();
    library::sql::Connection db = library::sql::Connection::open(path);
    EXPECT_EQ(db.number("PRAGMA user_version"), library::schema::currentVersion);
    EXPECT_EQ(db.number("SELECT count(*) FROM sqlite_master WHERE name = 'update_checks'"), 1);
}

} // namespace
