// The book search of the main window against pages served in GBK by a local server: the query,
// the busy state, the result page and the single-book page, the fallback request, and failures.
#include "Unit1.h"
#include "busy_check.h"
#include "demo_site.h"
#include "platform/codepage.h"
#include "printers.h"
#include "scripted_site.h"
#include "site_pages.h"
#include "window_fixtures.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The path ends in its question mark and the query is already percent-encoded, so both are joined
// as plain text and must not be encoded again.
const std::string searchPath = "/modules/article/search.php?";
const std::string fixedQuery = "button=+%BF%EC%CB%D9%CB%D1%CB%F7+&searchkey=";

// Takes the keyword in its encoded form: "ab+cd" ends the target with
// "&searchkey=ab+cd&searchtype=articlename". The tests use the result both to script an answer and
// to name the request they expect, so a search that encodes the keyword differently misses its
// answer and fails the comparison.
std::string searchTarget(const std::string &encodedKeyword)
{
    return searchPath + fixedQuery + encodedKeyword + "&searchtype=articlename";
}

using sitepages::pagination;
using sitepages::searchRow;

// Eight fields in the order of the list's columns, without the row number, which is the row's
// caption. Keep n to one digit, since it completes the day of the date: 3 gives "2024-01-03" and
// "3000" words, while 10 would give "2024-01-010".
QStringList bookFields(int n)
{
    const QString k = QString::number(n);
    return {QStringLiteral("http://site.example/book/") + k + QStringLiteral(".html"),
            QStringLiteral("书名") + k,
            QStringLiteral("http://site.example/read/") + k + QStringLiteral("/99.html"),
            QStringLiteral("第%1章 结尾").arg(k),
            QStringLiteral("作者") + k,
            k + QStringLiteral("000"),
            QStringLiteral("2024-01-0") + k,
            QStringLiteral("连载中")};
}

// The latest chapter's address and the status differ on purpose from what the row will hold: the
// search puts the page's own address and "未知" there, so a change that starts reading them from the
// page shows up in the redirect test.
QString singleBookPage()
{
    return sitepages::bookPage({.title = QStringLiteral("春江花月"),
                                .latestAddress = QStringLiteral("/read/12/7.html"),
                                .latestTitle = QStringLiteral("第七章 江畔"),
                                .author = QStringLiteral("张若虚"),
                                .words = QStringLiteral("5120字"),
                                .updated = QStringLiteral("2024-03-05"),
                                .status = QStringLiteral("完成"),
                                .catalogue = QStringLiteral("/read/12/index.html")});
}

class SearchTest : public WithMainWindow<SiteTest<ScriptedSite>> {
protected:
    // These tests drive the main window alone and call it form.
    std::unique_ptr<TForm1> &form = form1;

    // A fatal failure inside the base SetUp would only return from that function, so it is passed
    // on here before the window is used. The old chapter row lets tests tell a search that empties
    // ListView2 (0 rows) from one refused at the start (still 1).
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(WithMainWindow::SetUp());
        openMainWindow();
        form->ListView2->appendRow({QStringLiteral("旧章节"), {}});
    }

    // The caption comes first and the fields after it, so fields(index)[0] is element 1 here.
    // Comparing the joined list checks the number and all the fields at once.
    QStringList row(int index) const
    {
        QStringList texts{form->ListView1->caption(index)};
        texts += form->ListView1->fields(index);
        return texts;
    }
    // The leading colons are needed: without them the name would find this member, which takes no
    // argument, and the call would not compile.
    void expectNotBusy() const { ::expectNotBusy(*form); }
};

TEST_F(SearchTest, HintTextIsRefusedWithoutRequestOrBusyState)
{
    // The hint counts as no keyword at all. An empty box does not: it sends a search with an empty
    // searchkey, as the first case of the next test shows.
    form->Edit1->setText(QStringLiteral("请输入关键字"));
    form->Button1Click();
    EXPECT_EQ(messages.messages, QStringList{QStringLiteral("请输入关键字")});
    EXPECT_TRUE(site.targets().empty());
    EXPECT_EQ(form->panelText(StatusPanel::ToolState), QString());
    EXPECT_EQ(form->ListView2->rowCount(), 1);
    expectNotBusy();
}

// The keyword as the site receives it: GBK bytes, blanks as "+", other bytes as %XX.
TEST_F(SearchTest, QueryCarriesTheFormEncodedKeyword)
{
    // Each of the two Chinese characters is two bytes in GBK, hence four escapes. The last case
    // fixes which marks stay as they are: "-", "." and "_" pass through, "~" becomes %7E.
    const std::pair<QString, std::string> cases[] = {
        {QString(), ""},
        {QStringLiteral("ab cd"), "ab+cd"},
        {QStringLiteral("斗罗"), "%B6%B7%C2%DE"},
        {QStringLiteral("A-1.b_c~"), "A-1.b_c%7E"},
    };
    for (const auto &[keyword, encoded] : cases) {
        SCOPED_TRACE(encoded);
        // Drops the targets recorded by the case before; otherwise the comparison with a list of
        // exactly one target would fail from the second case on.
        site.clear();
        form->Edit1->setText(keyword);
        site.set(searchTarget(encoded), {200, sitepages::listingPage(QString()), {}});
        form->Button1Click();
        EXPECT_EQ(site.targets(), std::vector<std::string>{searchTarget(encoded)});
        EXPECT_TRUE(messages.messages.isEmpty());
    }
}

TEST_F(SearchTest, ResultPageFillsNumberedRowsAndPagingState)
{
    const QString page = sitepages::listingPage(
        searchRow(bookFields(1)) + searchRow(bookFields(2)) + searchRow(bookFields(3)),
        pagination(site.base(), QStringLiteral("7"), QStringLiteral("/modules/article/search_ab_")));
    site.set(searchTarget("ab"), {200, page, {}});
    // All three are checked beforehand so that the expectations below can see the search uncheck
    // them.
    form->N1->setChecked(true);
    form->N12->setChecked(true);
    form->N34->setChecked(true);
    form->Edit1->setText(QStringLiteral("ab"));

    form->Button1Click();

    ASSERT_EQ(form->ListView1->rowCount(), 3);
    // Numbers start at 1: row 0 holds "1" followed by bookFields(1).
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(row(i), QStringList{QString::number(i + 1)} + bookFields(i + 1));
    // Fields 1 and 3 live in the hidden columns.
    EXPECT_TRUE(form->ListView1->isColumnHidden(1));
    EXPECT_TRUE(form->ListView1->isColumnHidden(3));
    EXPECT_EQ(form->ListView2->rowCount(), 0);
    EXPECT_EQ(form->panelText(StatusPanel::FoundCount), QStringLiteral("3篇"));
    EXPECT_EQ(form->panelText(StatusPanel::ToolState), QStringLiteral("搜索完成"));
    // The 7 comes from the page's pagination; the 1 is set by the search, as a new result starts
    // at its first page.
    EXPECT_EQ(form->Label2->text(), QStringLiteral("当前页数:1/7"));
    EXPECT_EQ(form->fenyejici, QStringLiteral("7"));
    EXPECT_EQ(form->dangqianfenye, QStringLiteral("1"));
    EXPECT_EQ(form->dangqianyemian, QStringLiteral("/modules/article/search_ab_"));
    EXPECT_FALSE(form->N1->isChecked());
    EXPECT_FALSE(form->N12->isChecked());
    EXPECT_FALSE(form->N34->isChecked());
    expectNotBusy();
    EXPECT_TRUE(messages.messages.isEmpty());
}

// The one pump of pending events sees the busy state complete and the old rows still listed.
TEST_F(SearchTest, PendingEventsRunOnceTheBusyStateIsEntered)
{
    site.set(searchTarget("x"), {200, searchRow(bookFields(1)), {}});
    // The old row carries the number "1" too, but the fields of book 9, so the last check can tell
    // it from the new row of book 1.
    form->addBookRow(QStringLiteral("1"), bookFields(9));
    form->Edit1->setText(QStringLiteral("x"));
    bool ran = false;
    // A zero timer fires only when events are processed, and the handler is called directly below,
    // so this runs from inside Button1Click. With no target recorded yet, the pump must come
    // before the first request.
    QTimer::singleShot(0, form.get(), [&] {
        ran = true;
        // Asks whether the panel would show if the form did, so the answer does not depend on the
        // window being on screen.
        EXPECT_TRUE(form->Panel1->isVisibleTo(form.get()));
        EXPECT_FALSE(form->ListView1->isEnabled());
        EXPECT_FALSE(form->ListView2->isEnabled());
        EXPECT_FALSE(form->Button1->isEnabled());
        EXPECT_EQ(form->panelText(StatusPanel::ToolState), QStringLiteral("正在搜索中......"));
        EXPECT_EQ(form->ListView1->rowCount(), 1);
        EXPECT_TRUE(site.targets().empty());
    });
    form->Button1Click();
    // Without this check a search that never pumped events would skip every expectation in the
    // callback and still pass.
    EXPECT_TRUE(ran);
    EXPECT_EQ(row(0), QStringList{QStringLiteral("1")} + bookFields(1));
}

// A second Enter queued when the busy state begins runs its whole search inside the pump; the
// first search then goes on with its own page and fills the list after it.
TEST_F(SearchTest, SearchQueuedAtThePumpRunsToItsEndFirst)
{
    site.set(searchTarget("first"), {200, searchRow(bookFields(1)), {}});
    site.set(searchTarget("second"), {200, searchRow(bookFields(2)) + searchRow(bookFields(3)), {}});
    form->Edit1->setText(QStringLiteral("first"));
    // Starts at -1 so that a callback that never ran is not taken for a nested search that found
    // nothing.
    int nestedRows = -1;
    QTimer::singleShot(0, form.get(), [&] {
        form->Edit1->setText(QStringLiteral("second"));
        // keyClick delivers the key at once, so the nested search has finished when the next line
        // counts its rows.
        QTest::keyClick(form->Edit1, Qt::Key_Return);
        nestedRows = form->ListView1->rowCount();
    });

    form->Button1Click();

    EXPECT_EQ(nestedRows, 2);
    // The first search took the box's text again after the pump.
    EXPECT_EQ(site.targets(), (std::vector<std::string>{searchTarget("second"), searchTarget("second")}));
    // Two rows and not four: the outer search empties the list after the pump, so the rows of the
    // nested one are replaced and not added to.
    ASSERT_EQ(form->ListView1->rowCount(), 2);
    EXPECT_EQ(row(0), QStringList{QStringLiteral("1")} + bookFields(2));
    EXPECT_EQ(form->panelText(StatusPanel::FoundCount), QStringLiteral("2篇"));
    expectNotBusy();
    EXPECT_TRUE(messages.messages.isEmpty());
}

TEST_F(SearchTest, RedirectToOneBookGivesASingleRowFromItsMarkers)
{
    // The third value of a scripted answer is where the redirect leads. The search must follow it
    // and remember the new target, because the row's addresses are built from it.
    site.set(searchTarget("%B4%BA"), {302, QStringLiteral("moved"), "/book/12.html"});
    site.set("/book/12.html", {200, singleBookPage(), {}});
    form->Edit1->setText(QStringLiteral("春"));

    form->Button1Click();

    // The address is the site's base, a slash and the last target, which has a slash of its own,
    // hence the two slashes. It fills both address fields of the row.
    const QString address = site.base() + QStringLiteral("//book/12.html");
    ASSERT_EQ(form->ListView1->rowCount(), 1);
    EXPECT_EQ(row(0), (QStringList{QStringLiteral("1"), address, QStringLiteral("春江花月"), address,
                                   QStringLiteral("第七章 江畔"), QStringLiteral("张若虚"), QStringLiteral("5120字"),
                                   QStringLiteral("2024-03-05"), QStringLiteral("未知")}));
    EXPECT_EQ(form->panelText(StatusPanel::FoundCount), QStringLiteral("1篇"));
    EXPECT_EQ(form->panelText(StatusPanel::ToolState), QStringLiteral("搜索完成"));
    expectNotBusy();
    EXPECT_TRUE(messages.messages.isEmpty());
}

TEST_F(SearchTest, ResultPageMentioningDianGifIsReadAsOneBook)
{
    // The image name alone decides how the page is read: two complete result rows are present, yet
    // they give one row.
    const QString page =
        searchRow(bookFields(1)) + searchRow(bookFields(2)) + QStringLiteral("<img src=\"/images/dian.gif\">");
    site.set(searchTarget("ab"), {200, page, {}});
    form->Edit1->setText(QStringLiteral("ab"));

    form->Button1Click();

    // No redirect happened, so the last target is the search itself, query included, and that
    // becomes the book's address.
    const QString address = site.base() + QStringLiteral("/") + QString::fromStdString(searchTarget("ab"));
    ASSERT_EQ(form->ListView1->rowCount(), 1);
    const QStringList fields = form->ListView1->fields(0);
    EXPECT_EQ(fields[0], address);
    EXPECT_EQ(fields[2], address);
    EXPECT_EQ(fields[7], QStringLiteral("未知"));
}

TEST_F(SearchTest, FailedFirstRequestFallsBackSilently)
{
    site.set(searchTarget("ab"), {500, QStringLiteral("broken"), {}});
    // The extra slash makes this a different target for the scripted site, so the first request
    // can fail and the second succeed.
    site.set("/" + searchTarget("ab"), {200, searchRow(bookFields(4)), {}});
    form->Edit1->setText(QStringLiteral("ab"));

    form->Button1Click();

    EXPECT_EQ(site.targets(), (std::vector<std::string>{searchTarget("ab"), "/" + searchTarget("ab")}));
    ASSERT_EQ(form->ListView1->rowCount(), 1);
    EXPECT_EQ(row(0), QStringList{QStringLiteral("1")} + bookFields(4));
    EXPECT_TRUE(messages.messages.isEmpty());
    expectNotBusy();
}

// After redirects the fallback asks again at the last address requested, also with two slashes.
TEST_F(SearchTest, FallbackAfterARedirectAsksForTheLastTarget)
{
    site.set(searchTarget("ab"), {302, QStringLiteral("moved"), "/result/ab.html"});
    site.set("/result/ab.html", {500, QStringLiteral("broken"), {}});
    site.set("//result/ab.html", {200, searchRow(bookFields(5)), {}});
    form->Edit1->setText(QStringLiteral("ab"));

    form->Button1Click();

    // The exact list shows that the fallback neither goes back to the search address nor follows
    // the redirect a second time.
    EXPECT_EQ(site.targets(), (std::vector<std::string>{searchTarget("ab"), "/result/ab.html", "//result/ab.html"}));
    ASSERT_EQ(form->ListView1->rowCount(), 1);
    EXPECT_EQ(row(0), QStringList{QStringLiteral("1")} + bookFields(5));
    EXPECT_TRUE(messages.messages.isEmpty());
}

// Both requests failing: the error ends the search, the busy state is left, nothing else moves.
TEST_F(SearchTest, FailedFallbackShowsTheErrorAndLeavesTheBusyState)
{
    // The two codes differ so that the message can be traced: it must contain 503, the fallback's
    // failure, and not the 500 that came first.
    site.set(searchTarget("ab"), {500, QStringLiteral("broken"), {}});
    site.set("/" + searchTarget("ab"), {503, QStringLiteral("down"), {}});
    form->addBookRow(QStringLiteral("1"), bookFields(1));
    // These values differ from what a finished search writes, such as page "1", so any write to
    // the paging state before a page has arrived is noticed. The lists are different: they are
    // emptied even when the search fails.
    form->fenyejici = QStringLiteral("4");
    form->dangqianfenye = QStringLiteral("2");
    form->dangqianyemian = QStringLiteral("/list/3_");
    form->Label2->setText(QStringLiteral("当前页数:2/4"));
    form->N1->setChecked(true);
    form->N34->setChecked(true);
    form->Edit1->setText(QStringLiteral("ab"));

    // Through the button, as the user runs it: the guard shows the error.
    form->Button1->click();

    ASSERT_EQ(messages.messages.size(), 1);
    EXPECT_TRUE(messages.messages[0].contains(QStringLiteral("503"))) << messages.messages[0].toStdString();
    EXPECT_EQ(form->ListView1->rowCount(), 0);
    EXPECT_EQ(form->ListView2->rowCount(), 0);
    expectNotBusy();
    // Empty means that neither the text of a running search nor that of a completed one is left
    // behind.
    EXPECT_EQ(form->panelText(StatusPanel::ToolState), QString());
    EXPECT_EQ(form->fenyejici, QStringLiteral("4"));
    EXPECT_EQ(form->dangqianfenye, QStringLiteral("2"));
    EXPECT_EQ(form->dangqianyemian, QStringLiteral("/list/3_"));
    EXPECT_EQ(form->Label2->text(), QStringLiteral("当前页数:2/4"));
    EXPECT_TRUE(form->N1->isChecked());
    EXPECT_TRUE(form->N34->isChecked());

    // The next search that gets a page works as usual.
    site.set(searchTarget("cd"), {200, searchRow(bookFields(2)), {}});
    form->Edit1->setText(QStringLiteral("cd"));
    form->Button1Click();
    EXPECT_EQ(form->ListView1->rowCount(), 1);
    EXPECT_EQ(form->panelText(StatusPanel::ToolState), QStringLiteral("搜索完成"));
    expectNotBusy();
}

// An answer without books is still a success, unlike a failed request: the paging state is
// overwritten. With no page count found, the label ends at the slash, "1/".
TEST_F(SearchTest, PageWithoutRowsOrMarkersGivesAnEmptyList)
{
    site.set(searchTarget("zz"), {200, QStringLiteral("<html>nothing here</html>"), {}});
    form->Edit1->setText(QStringLiteral("zz"));
    form->Button1Click();
    EXPECT_EQ(form->ListView1->rowCount(), 0);
    EXPECT_EQ(form->panelText(StatusPanel::FoundCount), QStringLiteral("0篇"));
    EXPECT_EQ(form->Label2->text(), QStringLiteral("当前页数:1/"));
    EXPECT_EQ(form->fenyejici, QString());
    EXPECT_EQ(form->dangqianyemian, QString());
    expectNotBusy();
}

} // namespace

namespace {

// Against the bundled demo site, end to end.
class DemoSiteSearchTest : public WithMainWindow<SiteTest<DemoSite>> {
protected:
    // These tests drive the main window alone and call it form.
    std::unique_ptr<TForm1> &form = form1;

    void SetUp() override
    {
        // Site before window: a fatal failure in SetUp keeps the test body from running, so no
        // search is sent to a site that did not start.
        ASSERT_NO_FATAL_FAILURE(WithMainWindow::SetUp());
        ASSERT_TRUE(site.isRunning());
        openMainWindow();
    }
    QStringList titles() const
    {
        QStringList result;
        for (int i = 0; i < form->ListView1->rowCount(); ++i)
            result << form->ListView1->text(i, BookColumn::Title);
        return result;
    }
};

TEST_F(DemoSiteSearchTest, FindsBooksByTitle)
{
    form->Edit1->setText(QStringLiteral("城"));
    form->Button1Click();
    const QStringList found = titles();
    // At least two matches are needed to stay on the result page, since a single one leads to the
    // book's page. It also keeps the loop below from passing on an empty list.
    EXPECT_GE(found.size(), 2);
    for (const QString &title : found)
        EXPECT_TRUE(title.contains(QStringLiteral("城"))) << title.toStdString();
    // Compared with the rows found and not with a fixed number, so the demo site may gain books
    // without breaking the test.
    EXPECT_EQ(form->panelText(StatusPanel::FoundCount), QString::number(found.size()) + QStringLiteral("篇"));
    // The site writes its log line once the answer is out: wait for it.
    const QString target = QStringLiteral(
        "\t/modules/article/search.php?button=+%BF%EC%CB%D9%CB%D1%CB%F7+&searchkey=%B3%C7&searchtype=articlename\t");
    // The tabs around the target make it match a whole field of the log line, not the beginning of
    // a longer address.
    EXPECT_TRUE(QTest::qWaitFor([&] { return site.logLines().join(QLatin1Char('\n')).contains(target); }));
    EXPECT_TRUE(messages.messages.isEmpty());
}

TEST_F(DemoSiteSearchTest, OneMatchLeadsToTheBookPage)
{
    form->Edit1->setText(QStringLiteral("星海符师"));
    form->Button1Click();
    // Must be fatal, because the lines below read row 0.
    ASSERT_EQ(titles(), QStringList{QStringLiteral("星海符师")});
    const QStringList fields = form->ListView1->fields(0);
    // Only the beginning is checked, so the test does not depend on the book's path on the demo
    // site; the two slashes come from joining the base and the target.
    EXPECT_TRUE(fields[0].startsWith(site.base() + QStringLiteral("//"))) << fields[0].toStdString();
    EXPECT_EQ(fields[2], fields[0]);
    EXPECT_EQ(fields[4], QStringLiteral("林照夜"));
    EXPECT_EQ(fields[7], QStringLiteral("未知"));
    EXPECT_TRUE(messages.messages.isEmpty());
}

} // namespace
