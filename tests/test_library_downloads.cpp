// The library's downloads against real servers on 127.0.0.1: the demo site (also its synthetic
// books), and a book site of the test's own that counts when requests come and misbehaves on
// purpose. What is stored is exactly what tiaozhuan cuts; the pace is kept; failures are
// recorded and tried again, never stored; a stop, a kill -9 and a full disk lose nothing
// committed, and the download goes on where it stopped.
#include "book_page.h"
#include "demo_site.h"
#include "file_bytes.h"
#include "full_disk.h"
#include "library/library.h"
#include "library/library_pace.h"
#include "library/library_pages.h"
#include "library/sqlite_handle.h"
#include "markers.h"
#include "platform/codepage.h"
#include "printers.h"
#include "program_folder_test.h"
#include "site.h"
#include "site_pages.h"
#include "test_server.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using library::Download;
using library::Library;
using library::StoredBook;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The chapter text of the page at address as tiaozhuan cuts it from a fresh GET.
QString cutFromSite(const QString &address)
{
    site::HttpClient client;
    site::ResponseBuffer buffer;
    client.get(address, buffer);
    return site::jiequ(buffer.text(), markers::contentLeft(), markers::contentRight());
}

// The eight fields of the book at address, as a search that lands on its page reads them.
QStringList fieldsOf(const QString &address)
{
    site::HttpClient client;
    site::ResponseBuffer buffer;
    client.get(address, buffer);
    return bookpage::singleBookFields(buffer.text(), address);
}

// Waits for a condition in short steps, up to a limit.
template<class Condition> bool eventually(Condition condition, std::chrono::milliseconds limit = 60s)
{
    const auto until = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class LibraryDownloads : public ProgramFolderTest {
protected:
    QString dbPath() const { return inFolder(QStringLiteral("shuku.db")); }

    void setPause(int seconds)
    {
        writeBytes(inFolder(QStringLiteral("Config.ini")),
                   codepage::toAnsi(QStringLiteral("[系统设置]\r\n书库请求间隔=%1\r\n").arg(seconds)));
    }

    Library &openLibrary()
    {
        library = std::make_unique<Library>(dbPath());
        QString refusal;
        EXPECT_TRUE(library->open(true, &refusal)) << refusal.toStdString();
        return *library;
    }

    StoredBook bookState(qint64 book) { return library->store()->book(book).value_or(StoredBook()); }

    bool waitIdle(std::chrono::milliseconds limit = 120s) { return library->downloader()->waitUntilIdle(limit); }

    // Declared after a site, closes the library before the site stops: a site that stops waits
    // for the connections kept open to it.
    auto closeLibraryFirst()
    {
        return qScopeGuard([this] { library.reset(); });
    }

    std::unique_ptr<Library> library;
};

// ---- The demo site --------------------------------------------------------------------------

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
    // The site logs a request once it has answered it, so the test's last GET may come a moment late.
    const qsizetype expectedLines = 1 + 2 + stored.chaptersKnown + 2 + qsizetype(expected.size() / 2);
    eventually([&] { return site.logLines().size() >= expectedLines; }, 5s);
    std::this_thread::sleep_for(100ms);
    const QStringList log = site.logLines();
    EXPECT_EQ(log.size(), expectedLines) << log.join(u'\n').toStdString();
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

TEST_F(LibraryFromTheDemoSite, AFullDiskPausesTheDownloadAndKeepsWhatWasStored)
{
    const DemoSite site({QStringLiteral("--synthetic"), QStringLiteral("1:600"), QStringLiteral("--chapter-size"),
                         QStringLiteral("20000")});
    ASSERT_TRUE(site.isRunning());
    const auto closeFirst = closeLibraryFirst();
    setPause(0);
    const QString bookPage = site.base() + QStringLiteral("/book/1001.html");
    const QStringList fields = fieldsOf(bookPage);
    openLibrary();
    // A short pause keeps the download going for seconds: on a busy machine this thread may not
    // look for a while, and the disk must fill before the book is done.
    library->downloader()->setPause(5ms);
    const qint64 book = library->addBook(fields);
    ASSERT_TRUE(eventually([&] { return bookState(book).chaptersStored >= 40; }));
    QString halted;
    {
        const qint64 size = std::max(QFileInfo(dbPath()).size(), QFileInfo(dbPath() + QStringLiteral("-wal")).size());
        const FullDisk full(rlim_t(size + 200 * 1024));
        ASSERT_TRUE(eventually([&] { return !library->activity().halted.isEmpty(); }));
        halted = library->activity().halted;
    }
    EXPECT_TRUE(halted.contains(QStringLiteral("is full: the download is paused"))) << halted.toStdString();
    EXPECT_TRUE(halted.contains(dbPath())) << halted.toStdString();
    // Halted, it asks the site nothing more.
    // (The site logs a request once it has answered it: one under way as the disk filled comes
    // in first.)
    std::this_thread::sleep_for(300ms);
    const qsizetype asked = site.logLines().size();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(site.logLines().size(), asked);

    // What was stored is whole and the site's.
    const std::optional<library::StoredChapterList> list = library->chapterList(bookPage);
    ASSERT_TRUE(list);
    int whole = 0;
    for (size_t i = 1; i < list->titleFile.size(); i += 2) {
        const QString address = list->prefix + list->titleFile[i].toString();
        if (const std::optional<QString> text = library->chapterText(book, list->prefix, address)) {
            EXPECT_EQ(*text, cutFromSite(address));
            ++whole;
        }
    }
    EXPECT_GE(whole, 40);
    // With room again, going on finishes the book.
    library->downloader()->setPause(0ms);
    library->continueBook(book);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(bookState(book).download, Download::Done);
    EXPECT_EQ(bookState(book).chaptersStored, 600);
}

// ---- A book site of the test's own ----------------------------------------------------------

// One book of chapterCount chapters. Each chapter page can be made to fail a number of times,
// in a chosen way; every request is recorded with the moment it came, and the most requests the
// site ever had at once.
class BookSite {
public:
    enum class Fault { None, NoMarkers, ServerError, CutConnection, TooManyRequests, Slow };
    struct Request {
        std::string target;
        Clock::time_point at;
    };

    explicit BookSite(int chapterCount) : m_chapters(chapterCount)
    {
        // No connection kept open: the server would wait for the library's when it stops.
        m_server.server().set_keep_alive_max_count(1);
        m_server.server().Get(".*", [this](const httplib::Request &request, httplib::Response &response) {
            const int inFlight = ++m_inFlight;
            {
                const std::lock_guard lock(m_mutex);
                m_requests.push_back({request.target, Clock::now()});
                m_mostAtOnce = std::max(m_mostAtOnce, inFlight);
            }
            answer(request.target, response);
            --m_inFlight;
        });
        m_server.start();
    }

    QString base() const { return m_server.base(); }
    QString bookPage() const { return base() + QStringLiteral("/book/1.html"); }
    QStringList fields() const
    {
        return {bookPage(),         QStringLiteral("测试之书"), QString(), QString(), QStringLiteral("作者"),
                QStringLiteral("1"), QStringLiteral("2024"),   QStringLiteral("连载")};
    }
    static QString chapterText(int number) { return QStringLiteral("第%1章的正文。<br />").arg(number); }

    // The chapter fails this many times with fault before it is served.
    void fail(int chapter, Fault fault, int times = 1'000'000, const std::string &retryAfter = {})
    {
        const std::lock_guard lock(m_mutex);
        m_faults[QStringLiteral("/files/1/%1.html").arg(chapter).toStdString()] = {fault, times, retryAfter};
    }
    void failEveryChapter(Fault fault)
    {
        for (int i = 1; i <= m_chapters; ++i)
            fail(i, fault);
    }
    void heal()
    {
        const std::lock_guard lock(m_mutex);
        m_faults.clear();
    }

    std::vector<Request> requests() const
    {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }
    int mostAtOnce() const
    {
        const std::lock_guard lock(m_mutex);
        return m_mostAtOnce;
    }

private:
    struct Failing {
        Fault fault = Fault::None;
        int times = 0;
        std::string retryAfter;
    };

    static void gbk(httplib::Response &response, const QString &page)
    {
        const QByteArray bytes = codepage::toAnsi(page);
        response.set_content(bytes.constData(), size_t(bytes.size()), "text/html; charset=gbk");
    }

    void answer(const std::string &target, httplib::Response &response)
    {
        if (target == "/book/1.html") {
            gbk(response, sitepages::bookPage({.title = QStringLiteral("测试之书"),
                                               .catalogue = base() + QStringLiteral("/files/1/index.html")}));
            return;
        }
        if (target == "/files/1/index.html") {
            QList<std::pair<QString, QString>> chapters;
            for (int i = 1; i <= m_chapters; ++i)
                chapters.append({QStringLiteral("%1.html").arg(i), QStringLiteral("第%1章").arg(i)});
            gbk(response, sitepages::cataloguePage(chapters));
            return;
        }
        Failing failing;
        {
            const std::lock_guard lock(m_mutex);
            const auto it = m_faults.find(target);
            if (it != m_faults.end() && it->second.times > 0) {
                --it->second.times;
                failing = it->second;
            }
        }
        const int number = QString::fromStdString(target).section(u'/', -1).section(u'.', 0, 0).toInt();
        const QString page = sitepages::chapterPage(chapterText(number));
        switch (failing.fault) {
        case Fault::None:
            gbk(response, page);
            break;
        case Fault::NoMarkers:
            gbk(response, QStringLiteral("<html><body>维护中</body></html>"));
            break;
        case Fault::ServerError:
            response.status = 500;
            gbk(response, QStringLiteral("error"));
            break;
        case Fault::TooManyRequests:
            response.status = 429;
            if (!failing.retryAfter.empty())
                response.set_header("Retry-After", failing.retryAfter);
            break;
        case Fault::Slow:
            std::this_thread::sleep_for(1500ms);
            gbk(response, page);
            break;
        case Fault::CutConnection: {
            // Half the page, then the connection ends before the length promised.
            const QByteArray bytes = codepage::toAnsi(page);
            const auto half = std::make_shared<QByteArray>(bytes.left(bytes.size() / 2));
            response.set_content_provider(size_t(bytes.size()), "text/html; charset=gbk",
                                          [half](size_t offset, size_t, httplib::DataSink &sink) {
                                              if (offset >= size_t(half->size()))
                                                  return false;
                                              sink.write(half->constData() + offset, size_t(half->size()) - offset);
                                              return true;
                                          });
            break;
        }
        }
    }

    const int m_chapters;
    TestServer m_server;
    std::atomic<int> m_inFlight{0};
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    int m_mostAtOnce = 0;
    std::map<std::string, Failing> m_faults;
};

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
                  std::optional<QString>(BookSite::chapterText(number)));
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
