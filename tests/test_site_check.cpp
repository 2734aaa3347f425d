// `tolvane-reader --check-site [KEYWORD]`, run as the real program with no display: against the
// demo site everything is found; against pages with one marker changed, that marker is named;
// against a port where nothing listens, the site cannot be reached.
#include "closed_port.h"
#include "demo_site.h"
#include "scripted_site.h"
#include "site.h"
#include "site_pages.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs the reader program as a child process with --check-site and judges it by its exit code, its
// report and the requests a local server recorded. runCheck starts one process per call and
// returns a CheckRun, from which linesStartingWith picks report lines by prefix. ChangedSite
// builds a listing, a book, a catalogue and a chapter that link to one another; its serve() has to
// run before the check, because construction alone puts no page on the server. The exit codes
// expected are 0 when everything is found, 1 when a marker is missing and 2 when the site cannot
// be reached.
struct CheckRun {
    // Stays -1 unless the process ended normally, so a timeout or a crash cannot match the 0, 1 or
    // 2 that the tests expect.
    int exitCode = -1;
    QString out, err;
};

// The program with no display at all: a window, or a QApplication, would make it fail to start.
CheckRun runCheck(const QString &base, const QStringList &keyword)
{
    // A new home for each run, so nothing stored by an earlier run is seen. Declared before the
    // process, it is destroyed after it, so the folder outlives the child that uses it.
    QTemporaryDir home;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Only this copy of the environment changes, not the test's own. TOLVANE_SITE goes as well, so
    // that the address comes from --site alone.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "TOLVANE_SITE"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("share")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    process.setProcessEnvironment(environment);
    // An empty keyword list adds no argument at all, which is different from an empty keyword: {}
    // ends the command line at --check-site, {"星"} adds one more argument after it. No shell is
    // involved, so the keyword needs no quoting.
    process.start(QStringLiteral(TOLVANE_READER_EXE),
                  QStringList{QStringLiteral("--site"), base, QStringLiteral("--check-site")} + keyword);
    CheckRun run;
    // Also false when the program could not be started. Either way the run comes back with exit
    // code -1 and no output. The second wait lets the killed process end before its QProcess is
    // destroyed.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // exitCode() means something only after a normal exit, so a crash is turned into -1 here.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Lines are compared and returned trimmed, so indentation in the report does not matter; start
// must therefore not begin with a space itself.
QStringList linesStartingWith(const QString &text, const QString &start)
{
    QStringList found;
    for (const QString &line : text.split(QLatin1Char('\n')))
        if (line.trimmed().startsWith(start))
            found << line.trimmed();
    return found;
}

TEST(SiteCheck, EverythingIsFoundOnTheDemoSite)
{
    DemoSite demo;
    ASSERT_TRUE(demo.isRunning());
    // The first category listing; a search with several results; a search that leads to one book.
    const QStringList keywords[] = {{}, {QStringLiteral("星")}, {QStringLiteral("星海符师")}};
    // All the runs share one server, so its log keeps growing, and the address looked for after
    // the loop may come from any of them.
    for (const QStringList &keyword : keywords) {
        SCOPED_TRACE(keyword.join(QString()).toStdString());
        const CheckRun run = runCheck(demo.base(), keyword);
        EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
        EXPECT_TRUE(linesStartingWith(run.out, QStringLiteral("MISSING")).isEmpty()) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains(QStringLiteral("Result: all "))) << run.out.toStdString();
        // Every page was asked for and read.
        EXPECT_EQ(linesStartingWith(run.out, QStringLiteral("fetched")).size(), 4) << run.out.toStdString();
        // The spaces are the report's column padding and part of the match: "found" with five
        // spaces is as wide as "MISSING" with three, ten characters.
        EXPECT_TRUE(run.out.contains(QStringLiteral("found     chapter text, left marker")));
        EXPECT_TRUE(run.out.contains(QStringLiteral("found     chapter pattern")));
        EXPECT_TRUE(run.out.contains(QStringLiteral("found     catalogue address, right marker")));
    }
    // The chapter page's address is the one the chapter list makes.
    const QStringList log = demo.logLines();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString &line) {
        return line.contains(QStringLiteral("/files/article/html/0/1/1.html"));
    })) << log.join(QLatin1Char('\n')).toStdString();
}

// A small site of our own pages, one of which can have a marker changed.
class ChangedSite {
public:
    // The pages need the server's address, which is available here because m_site is constructed
    // before this body runs, although it is declared after pages.
    ChangedSite()
    {
        // The listing and the book page carry full addresses, while the catalogue below names its
        // chapters relatively: "1.html" there is asked for as /files/7/1.html.
        const QString book = m_site.base() + QStringLiteral("/book/7.html");
        const QString files = m_site.base() + QStringLiteral("/files/7/");
        // The order matters, as the row is built from positions: book address, title, latest
        // chapter's address and title, author, words, date, status.
        const QStringList fields = {book,
                                    QStringLiteral("灯下"),
                                    files + QStringLiteral("2.html"),
                                    QStringLiteral("第二章"),
                                    QStringLiteral("许木"),
                                    QStringLiteral("3000字"),
                                    QStringLiteral("2024-01-01"),
                                    QStringLiteral("连载中")};
        // The key is the whole request target with its query, the same form in which the recorded
        // requests are compared later.
        pages["/modules/article/index.php?class=1&page=1"] = sitepages::listingPage(
            sitepages::categoryRow(fields),
            sitepages::pagination(m_site.base(), QStringLiteral("3"), QStringLiteral("/sort/1_")));
        // Repeats the values of the listing row, so both pages describe the same book. Designated
        // initialisers have to stay in the order in which the members are declared.
        pages["/book/7.html"] = sitepages::bookPage({.title = QStringLiteral("灯下"),
                                                     .latestAddress = files + QStringLiteral("2.html"),
                                                     .latestTitle = QStringLiteral("第二章"),
                                                     .author = QStringLiteral("许木"),
                                                     .words = QStringLiteral("3000字"),
                                                     .updated = QStringLiteral("2024-01-01"),
                                                     .status = QStringLiteral("连载中"),
                                                     .catalogue = files + QStringLiteral("index.html"),
                                                     .introduction = QStringLiteral("一盏灯。"),
                                                     .txt = QStringLiteral("/modules/article/txtarticle.php?id=7")});
        // Two chapters are listed but only the first has a page here; the check reads the first
        // one and does not ask for 2.html.
        pages["/files/7/index.html"] = sitepages::cataloguePage({{QStringLiteral("1.html"), QStringLiteral("第一章")},
                                                                 {QStringLiteral("2.html"), QStringLiteral("第二章")}});
        pages["/files/7/1.html"] = sitepages::chapterPage(QStringLiteral("灯亮了。<br />"));
    }
    // Serves the pages, the one at target with its text from changed to to.
    bool serve(const std::string &target = {}, const QString &from = {}, const QString &to = {})
    {
        // The result tells whether the change really took place. Without a target there is nothing
        // to change and it is true; with one it becomes true only if that page exists and contains
        // from. A marker text that the pages no longer use thus fails the caller's assertion
        // instead of testing an unchanged page.
        bool changed = target.empty();
        // Each entry is copied, so the replacement below leaves pages as built.
        for (auto [path, page] : pages) {
            if (path == target) {
                changed = page.contains(from);
                // Replaces every occurrence in the page, not just the first.
                page.replace(from, to);
            }
            m_site.set(path, Reply{200, page, {}});
        }
        return changed;
    }
    QString base() const { return m_site.base(); }
    std::vector<RecordedRequest> requests() const { return m_site.requests(); }
    // Goes straight to the server and leaves pages alone; used after serve() to add replies of a
    // test's own.
    void set(const std::string &target, const Reply &reply) { m_site.set(target, reply); }

    // The unchanged pages by request target; the server knows them only once serve() has run.
    std::map<std::string, QString> pages;

private:
    ScriptedSite m_site;
};

TEST(SiteCheck, OurPagesPassUnchanged)
{
    ChangedSite site;
    ASSERT_TRUE(site.serve());
    const CheckRun run = runCheck(site.base(), {});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    // The pages a user reaches from a fresh start, in order, asked for as the program's client asks.
    const std::vector<RecordedRequest> requests = site.requests();
    std::vector<std::string> targets;
    for (const RecordedRequest &request : requests) {
        targets.push_back(request.target);
        EXPECT_EQ(request.header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
        EXPECT_EQ(request.header("Accept"), "text/html, */*");
    }
    // Comparing the whole list fixes the order and the number of requests: a repeated or
    // additional one fails too.
    EXPECT_EQ(targets, (std::vector<std::string>{"/modules/article/index.php?class=1&page=1", "/book/7.html",
                                                 "/files/7/index.html", "/files/7/1.html"}));
}

// A search whose first request fails is asked again at the path last requested, as the search
// does; the check goes on from the page that gives.
TEST(SiteCheck, TheSearchFallbackIsFollowed)
{
    ChangedSite site;
    ASSERT_TRUE(site.serve());
    // Has to equal the query the program sends, byte for byte, or the replies set below are never
    // used. Only the keyword is encoded here; the rest is already in its encoded form.
    const std::string query = "button=+%BF%EC%CB%D9%CB%D1%CB%F7+&searchkey="
                              + site::formEncode(QStringLiteral("灯")).toStdString() + "&searchtype=articlename";
    site.set("/modules/article/search.php?" + query, Reply{500, QStringLiteral("busy"), {}});
    // The row leads to /book/7.html, which serve() has already put up, so the check can go on
    // through the same book, catalogue and chapter.
    const QStringList fields = {site.base() + QStringLiteral("/book/7.html"),
                                QStringLiteral("灯下"),
                                site.base() + QStringLiteral("/files/7/2.html"),
                                QStringLiteral("第二章"),
                                QStringLiteral("许木"),
                                QStringLiteral("3000字"),
                                QStringLiteral("2024-01-01"),
                                QStringLiteral("连载中")};
    // Differs from the failing target only by its second leading slash. The result listing exists
    // at this address alone, so the search pattern can be found only if the second request was
    // made.
    site.set(
        "//modules/article/search.php?" + query,
        Reply{200,
              sitepages::listingPage(sitepages::searchRow(fields),
                                     sitepages::searchPagination(QStringLiteral("1"), QStringLiteral("/s?page=1"))),
              {}});
    const CheckRun run = runCheck(site.base(), {QStringLiteral("灯")});
    // The failed first request does not count against the site, since the second one was answered.
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("the search asks again"))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("found     search pattern"))) << run.out.toStdString();
}

// One case: in the page at target, from becomes to, and the check has to report named. The
// pointers refer to string literals, so a case can be copied and kept without owning anything.
struct ChangedMarker {
    const char *target;
    const char16_t *from;
    const char16_t *to;
    const char16_t *named; // the check's name for it, as the MISSING line gives it
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ChangedMarker; without it a failing case would be shown as raw bytes.
void PrintTo(const ChangedMarker &change, std::ostream *os)
{
    *os << change.target << ": " << QString::fromUtf16(change.named).toStdString();
}

class SiteCheckChanged : public testing::TestWithParam<ChangedMarker> { };

TEST_P(SiteCheckChanged, TheChangedMarkerIsNamed)
{
    const ChangedMarker &change = GetParam();
    ChangedSite site;
    ASSERT_TRUE(site.serve(change.target, QString::fromUtf16(change.from), QString::fromUtf16(change.to)));
    const CheckRun run = runCheck(site.base(), {});
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString() << run.err.toStdString();
    const QStringList missing = linesStartingWith(run.out, QStringLiteral("MISSING"));
    // One changed marker must give one line, not a series of follow-up reports. An assertion,
    // because front() below needs a line to exist.
    ASSERT_EQ(missing.size(), 1) << run.out.toStdString();
    EXPECT_TRUE(missing.front().startsWith(QStringLiteral("MISSING   ") + QString::fromUtf16(change.named)))
        << missing.front().toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("Result: "))) << run.out.toStdString();
}

// Several changes are a single space: "<IMG  src=" loses one of its two, and "class= \"odd\"" the
// one after the equals sign. They show that the check compares markers exactly, spaces included.
INSTANTIATE_TEST_SUITE_P(
    OneMarkerChanged, SiteCheckChanged,
    testing::Values(
        ChangedMarker{"/files/7/1.html", u"<div id=\"content\">", u"<div id=\"text\">", u"chapter text, left marker"},
        ChangedMarker{"/files/7/1.html", u"<center><div id=\"lastcp\">", u"<div id=\"lastcp\">",
                      u"chapter text, right marker"},
        ChangedMarker{"/book/7.html", u"<IMG  src=", u"<IMG src=", u"catalogue address, right marker"},
        ChangedMarker{"/book/7.html", u")/UC中文网", u")/UC小说网", u"author, right marker"},
        ChangedMarker{"/book/7.html", u"内容简介：", u"内容介绍：", u"introduction"},
        ChangedMarker{"/files/7/index.html", u"<td><a href=", u"<td><a class=\"c\" href=", u"chapter pattern"},
        ChangedMarker{"/modules/article/index.php?class=1&page=1", u"<td class= \"odd\">", u"<td class=\"odd\">",
                      u"category pattern"},
        ChangedMarker{"/modules/article/index.php?class=1&page=1", u"em id=\"pagestats\"", u"em id=\"stats\"",
                      u"total page count, left marker"}));

TEST(SiteCheck, AClosedPortCannotBeReached)
{
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    // Both ways to begin are tried, the category listing and a search, since each makes a
    // different first request.
    for (const QStringList &keyword : {QStringList(), QStringList{QStringLiteral("星")}}) {
        const CheckRun run = runCheck(base, keyword);
        EXPECT_EQ(run.exitCode, 2) << run.out.toStdString() << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(QStringLiteral("the site cannot be reached"))) << run.out.toStdString();
    }
}

} // namespace
