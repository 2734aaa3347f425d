// The category and ranking listings and the paging commands against pages served in GBK by a
// local server: the addresses asked for, the flags, the patterns and the paging counter.
#include "Unit1.h"
#include "demo_site.h"
#include "platform/codepage.h"
#include "printers.h"
#include "scripted_site.h"
#include "site_pages.h"
#include "window_fixtures.h"

#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using sitepages::pagination;

// A row of each kind for a book of this title; the other fields are the same for every title.
QString categoryRow(const QString &title)
{
    // The call is qualified because the plain name would find this one-argument wrapper. The three
    // kinds differ in their addresses, authors, sizes and dates, so a row read with the wrong
    // pattern cannot pass for the right one.
    return sitepages::categoryRow({QStringLiteral("/book/c.html"), title, QStringLiteral("/read/c/9.html"),
                                   QStringLiteral("第九章"), QStringLiteral("作者甲"), QStringLiteral("30K"),
                                   QStringLiteral("24-05-01"), QStringLiteral("连载")});
}

QString rankingRow(const QString &title)
{
    return sitepages::rankingRow({QStringLiteral("/book/r.html"), title, QStringLiteral("/read/r/3.html"),
                                  QStringLiteral("第三章"), QStringLiteral("作者乙"), QStringLiteral("12K"),
                                  QStringLiteral("24-06-02"), QStringLiteral("完成")});
}

QString searchRow(const QString &title)
{
    return sitepages::searchRow({QStringLiteral("/book/s.html"), title, QStringLiteral("/read/s/1.html"),
                                 QStringLiteral("第一章"), QStringLiteral("作者丙"), QStringLiteral("8K"),
                                 QStringLiteral("24-07-03"), QStringLiteral("连载")});
}

// Listing addresses with no answer set (and listing pages under /list/) get a page with one row
// of their kind named after the target.
std::optional<Reply> listingPage(const QString &target)
{
    // The target becomes the row's title, so title(0) tells which address filled the list. These
    // pages carry no pagination, so a listing shown from one has an empty total. Search addresses
    // are not covered: a test that searches sets its own answer.
    if (target.startsWith(QStringLiteral("/modules/article/index.php")) || target.startsWith(QStringLiteral("/list/")))
        return Reply{200, sitepages::listingPage(categoryRow(target)), {}};
    if (target.startsWith(QStringLiteral("/modules/article/toplist.php")))
        return Reply{200, sitepages::listingPage(rankingRow(target)), {}};
    // No value means this function has no answer for the target.
    return std::nullopt;
}

// The reference is bound to the base's form1, which exists by then because bases are constructed
// before members. It refers to the pointer itself, so it can be bound before openMainWindow has
// made a window.
class ListingsTest : public WithMainWindow<SiteTest<ScriptedSite>> {
protected:
    // These tests drive the main window alone and call it form.
    std::unique_ptr<TForm1> &form = form1;

    // listingPage is handed over as the source of answers for addresses a test has not set.
    ListingsTest() : WithMainWindow(listingPage) { }

    void SetUp() override
    {
        // A fatal failure in the base's SetUp only leaves that function. The macro passes it on,
        // so that no window is opened on a site that did not start.
        ASSERT_NO_FATAL_FAILURE(WithMainWindow::SetUp());
        openMainWindow();
    }

    QString title(int row) const { return form->ListView1->text(row, BookColumn::Title); }

    // A listing of `total` pages under the prefix, page 1 shown.
    void showListing(const QString &total, const QString &prefix = QStringLiteral("/list/1_"))
    {
        // Only the first category listing is given pagination, so N2Click is the command that
        // fills both the total and the page prefix. The prefix ends just before the page number:
        // /list/1_ with page 2 is asked for as /list/1_2.html.
        site.set("/modules/article/index.php?class=1&page=1",
                 {200,
                  sitepages::listingPage(categoryRow(QStringLiteral("第1页")), pagination(site.base(), total, prefix)),
                  {}});
        form->N2Click();
        // Forgets the requests recorded so far, so a test sees just its own. The answers set stay
        // in place; the redirect test relies on that.
        site.clear();
    }
};

// One listing command with the single address it must ask for. category tells which flag it has to
// leave checked: N1 when true, N12 when false.
struct ListingCase {
    void (TForm1::*command)();
    const char *target;
    bool category;
};

// WithParamInterface adds the parameter to a fixture that already derives from testing::Test;
// TestWithParam would bring in a second copy of that base.
class ListingCommandTest : public ListingsTest, public ::testing::WithParamInterface<ListingCase> { };

TEST_P(ListingCommandTest, AsksForItsAddressAndFillsRowsByItsKind)
{
    const ListingCase &c = GetParam();
    // N34 is checked and an old chapter row added so that the command has something to undo;
    // without them the checks for an unchecked flag and an empty chapter list would prove nothing.
    form->N34->setChecked(true);
    form->ListView2->appendRow({QStringLiteral("旧章节"), {}});

    (form.get()->*c.command)();

    // Exactly one request: neither a second page nor a repeat.
    EXPECT_EQ(site.targets(), std::vector<std::string>{c.target});
    EXPECT_EQ(form->N1->isChecked(), c.category);
    EXPECT_EQ(form->N12->isChecked(), !c.category);
    EXPECT_FALSE(form->N34->isChecked());
    ASSERT_EQ(form->ListView1->rowCount(), 1);
    EXPECT_EQ(form->ListView1->text(0, BookColumn::DisplayNumber), QStringLiteral("1"));
    EXPECT_EQ(title(0), QString::fromLatin1(c.target));
    EXPECT_EQ(form->ListView2->rowCount(), 0);
    EXPECT_EQ(form->panelText(StatusPanel::FoundCount), QStringLiteral("1篇"));
    EXPECT_EQ(form->panelText(StatusPanel::ToolState), QStringLiteral("搜索完成"));
    EXPECT_EQ(form->dangqianfenye, QStringLiteral("1"));
    // Nothing follows the slash because the answer has no pagination and the total stays empty.
    EXPECT_EQ(form->Label2->text(), QStringLiteral("当前页数:1/"));
    EXPECT_TRUE(form->ListView1->isEnabled());
    EXPECT_TRUE(form->Button1->isEnabled());
    // isVisibleTo asks whether the panel would show if the form did, so the result does not depend
    // on the form being on screen.
    EXPECT_FALSE(form->Panel1->isVisibleTo(form.get()));
}

// The ten category commands run from N2 to N11 and the twelve rankings from N13 to N24; N12 is
// left out because it serves as the ranking flag. The class numbers do not simply follow the
// names: N9 asks for class 8 and N10 for class 10. N11 is the one address without a page number.
INSTANTIATE_TEST_SUITE_P(
    AllListings, ListingCommandTest,
    ::testing::Values(ListingCase{&TForm1::N2Click, "/modules/article/index.php?class=1&page=1", true},
                      ListingCase{&TForm1::N3Click, "/modules/article/index.php?class=2&page=1", true},
                      ListingCase{&TForm1::N4Click, "/modules/article/index.php?class=3&page=1", true},
                      ListingCase{&TForm1::N5Click, "/modules/article/index.php?class=4&page=1", true},
                      ListingCase{&TForm1::N6Click, "/modules/article/index.php?class=5&page=1", true},
                      ListingCase{&TForm1::N7Click, "/modules/article/index.php?class=6&page=1", true},
                      ListingCase{&TForm1::N8Click, "/modules/article/index.php?class=7&page=1", true},
                      ListingCase{&TForm1::N9Click, "/modules/article/index.php?class=8&page=1", true},
                      ListingCase{&TForm1::N10Click, "/modules/article/index.php?class=10&page=1", true},
                      ListingCase{&TForm1::N11Click, "/modules/article/index.php?fullflag=1", true},
                      ListingCase{&TForm1::N13Click, "/modules/article/toplist.php?sort=allvisit&page=1", false},
                      ListingCase{&TForm1::N14Click, "/modules/article/toplist.php?sort=allvote&page=1", false},
                      ListingCase{&TForm1::N15Click, "/modules/article/toplist.php?sort=monthvisit&page=1", false},
                      ListingCase{&TForm1::N16Click, "/modules/article/toplist.php?sort=monthvote&page=1", false},
                      ListingCase{&TForm1::N17Click, "/modules/article/toplist.php?sort=weekvisit&page=1", false},
                      ListingCase{&TForm1::N18Click, "/modules/article/toplist.php?sort=weekvote&page=1", false},
                      ListingCase{&TForm1::N19Click, "/modules/article/toplist.php?sort=postdate&page=1", false},
                      ListingCase{&TForm1::N20Click, "/modules/article/toplist.php?sort=lastupdate&page=1", false},
                      ListingCase{&TForm1::N21Click, "/modules/article/toplist.php?sort=authorupdate&page=1", false},
                      ListingCase{&TForm1::N22Click, "/modules/article/toplist.php?sort=masterupdate&page=1", false},
                      ListingCase{&TForm1::N23Click, "/modules/article/toplist.php?sort=goodnum&page=1", false},
                      ListingCase{&TForm1::N24Click, "/modules/article/toplist.php?sort=size&page=1", false}));

TEST_F(ListingsTest, MenuItemsRunTheirListings)
{
    // Triggering the actions, instead of calling the handlers as above, also checks that each menu
    // item is connected to its handler.
    form->N10->trigger();
    form->N16->trigger();
    EXPECT_EQ(site.targets(), (std::vector<std::string>{"/modules/article/index.php?class=10&page=1",
                                                        "/modules/article/toplist.php?sort=monthvote&page=1"}));
    EXPECT_TRUE(messages.messages.isEmpty());
}

TEST_F(ListingsTest, RowsCarryAllEightFieldsFromTheCategoryPattern)
{
    // Two bare rows without a page around them: the pattern finds every row in the text, and the
    // second gets the display number 2.
    site.set("/modules/article/index.php?class=3&page=1",
             {200, categoryRow(QStringLiteral("甲")) + categoryRow(QStringLiteral("乙")), {}});
    form->N4Click();
    ASSERT_EQ(form->ListView1->rowCount(), 2);
    EXPECT_EQ(form->ListView1->text(1, BookColumn::DisplayNumber), QStringLiteral("2"));
    // fields() leaves out the display number, which is the row's caption, so the eight values line
    // up with the eight given to the pattern.
    EXPECT_EQ(form->ListView1->fields(1),
              (QStringList{QStringLiteral("/book/c.html"), QStringLiteral("乙"), QStringLiteral("/read/c/9.html"),
                           QStringLiteral("第九章"), QStringLiteral("作者甲"), QStringLiteral("30K"),
                           QStringLiteral("24-05-01"), QStringLiteral("连载")}));
    EXPECT_EQ(form->panelText(StatusPanel::FoundCount), QStringLiteral("2篇"));
}

// The listing's busy state starts only after the download; its pump runs before the lists are
// disabled and emptied.
TEST_F(ListingsTest, BusyStateOrderOfAListing)
{
    // An old row has to be there, or the timer below could not tell a list not yet emptied from
    // one that was empty all along.
    form->addBookRow(QStringLiteral("1"), QStringList(8, QStringLiteral("旧")));
    bool ran = false;
    // A zero timer fires as soon as events are processed, which here happens inside N13Click. So
    // the checks run in the middle of the command: the request is already made and the panel is
    // shown, but the list is still enabled and holds the old row.
    QTimer::singleShot(0, form.get(), [&] {
        ran = true;
        EXPECT_EQ(site.targets().size(), 1u);
        EXPECT_TRUE(form->Panel1->isVisibleTo(form.get()));
        EXPECT_EQ(form->panelText(StatusPanel::ToolState), QStringLiteral("正在搜索中......"));
        EXPECT_TRUE(form->ListView1->isEnabled());
        EXPECT_EQ(form->ListView1->rowCount(), 1);
    });
    form->N13Click();
    // Without this the test would pass unseen if the command processed no events, since the checks
    // in the timer would not have run.
    EXPECT_TRUE(ran);
    EXPECT_EQ(title(0), QStringLiteral("/modules/article/toplist.php?sort=allvisit&page=1"));
}

// The flags move before the fetch, so a failed fetch still moves them; nothing else changes.
TEST_F(ListingsTest, FailedFetchMovesTheFlagsOnly)
{
    // Starts from a finished listing with known values (page 1 of 5, category flag on), so that
    // each later check can tell unchanged from reset.
    showListing(QStringLiteral("5"));
    ASSERT_TRUE(form->N1->isChecked());
    site.set("/modules/article/toplist.php?sort=allvisit&page=1", {500, QStringLiteral("x"), {}});

    // Triggered through the action, the error ends up as a message; a direct call to the handler
    // would throw it into the test, as the redirect test shows.
    form->N13->trigger();

    ASSERT_EQ(messages.messages.size(), 1);
    EXPECT_TRUE(messages.messages[0].contains(QStringLiteral("500")));
    EXPECT_FALSE(form->N1->isChecked());
    EXPECT_TRUE(form->N12->isChecked());
    // The old row, the label and the total survive because the fetch fails before any of them is
    // touched.
    EXPECT_EQ(title(0), QStringLiteral("第1页"));
    EXPECT_EQ(form->Label2->text(), QStringLiteral("当前页数:1/5"));
    EXPECT_EQ(form->fenyejici, QStringLiteral("5"));
    EXPECT_EQ(form->panelText(StatusPanel::ToolState), QStringLiteral("搜索完成"));
    EXPECT_FALSE(form->Panel1->isVisibleTo(form.get()));
}

TEST_F(ListingsTest, SearchClearsBothListingFlags)
{
    // The first search of a keyword carries the button field and no page number; the addresses
    // used for paging are built differently.
    site.set("/modules/article/search.php?button=+%BF%EC%CB%D9%CB%D1%CB%F7+&searchkey=a&searchtype=articlename",
             {200, searchRow(QStringLiteral("搜")), {}});
    // One command for each flag: N2Click sets N1 and N13Click sets N12, so both are seen to be
    // cleared.
    for (auto command : {&TForm1::N2Click, &TForm1::N13Click}) {
        (form.get()->*command)();
        // Makes sure a flag was on before the search; otherwise finding both off would say
        // nothing.
        ASSERT_TRUE(form->N1->isChecked() || form->N12->isChecked());
        form->Edit1->setText(QStringLiteral("a"));
        form->Button1Click();
        EXPECT_FALSE(form->N1->isChecked());
        EXPECT_FALSE(form->N12->isChecked());
    }
}

// Redirects are followed only once the first search has switched them on.
TEST_F(ListingsTest, ListingRedirectFailsBeforeTheFirstSearchAndIsFollowedAfter)
{
    // The third value of a reply is the address a redirect points to.
    site.set("/modules/article/index.php?class=2&page=1", {302, QStringLiteral("moved"), "/moved/2.html"});
    site.set("/moved/2.html", {200, categoryRow(QStringLiteral("搬走了")), {}});
    site.set("/modules/article/search.php?button=+%BF%EC%CB%D9%CB%D1%CB%F7+&searchkey=a&searchtype=articlename",
             {200, searchRow(QStringLiteral("搜")), {}});

    // The handler is called directly, so the refused redirect arrives as an exception. The next
    // check shows that the new address was not asked for.
    EXPECT_THROW(form->N3Click(), platform::Error);
    EXPECT_EQ(site.targets(), std::vector<std::string>{"/modules/article/index.php?class=2&page=1"});

    form->Edit1->setText(QStringLiteral("a"));
    // This search is there for its side effect on later requests; its result is not looked at.
    form->Button1Click();
    site.clear();
    form->N3Click();
    // Both addresses now appear, in order, and the row comes from the second.
    EXPECT_EQ(site.targets(), (std::vector<std::string>{"/modules/article/index.php?class=2&page=1", "/moved/2.html"}));
    ASSERT_EQ(form->ListView1->rowCount(), 1);
    EXPECT_EQ(title(0), QStringLiteral("搬走了"));
}

// Before any listing the counters are empty: every paging command fails to convert them.
TEST_F(ListingsTest, PagingBeforeAnyListingRaisesTheConversionError)
{
    // Each command is paired with the counter it leaves behind. The first page command writes 1
    // and then fails on the empty total. Previous and next fail on the counter itself. The last
    // page command copies the empty total into the counter and fails on that.
    const std::pair<void (TForm1::*)(), QString> cases[] = {
        {&TForm1::N26Click, QStringLiteral("1")},
        {&TForm1::N27Click, QString()},
        {&TForm1::N28Click, QString()},
        {&TForm1::N29Click, QString()},
    };
    for (const auto &[command, counter] : cases) {
        // Needed because the first case leaves 1 in the counter: the previous page command would
        // then move it to 0 before failing on the total.
        form->dangqianfenye.clear();
        try {
            (form.get()->*command)();
            ADD_FAILURE() << "no error";
        } catch (const platform::Error &e) {
            EXPECT_EQ(e.message(), QStringLiteral("'' is not a valid integer value"));
        }
        EXPECT_EQ(form->dangqianfenye, counter);
        // The label still has its first text, since it is only rewritten after both conversions
        // succeed.
        EXPECT_EQ(form->Label2->text(), QStringLiteral("当前页数:0/0"));
    }
    EXPECT_TRUE(site.targets().empty());
}

// The counter moves, then a page is fetched only while 0 < counter <= total.
TEST_F(ListingsTest, PagingMovesTheCounterAndFetchesPagesInRange)
{
    showListing(QStringLiteral("5"));
    // The steps form one walk and their order matters: each starts from the counter the one before
    // left. From 1 the counter goes to 0 and -1, back through 0 to 1, then 2, 5, 6 and 1 again. It
    // may leave the range on either side; only the fetch is held back.
    struct Step {
        void (TForm1::*command)();
        QString counter;
        std::vector<std::string> fetched;
    } steps[] = {
        {&TForm1::N27Click, QStringLiteral("0"), {}},
        {&TForm1::N27Click, QStringLiteral("-1"), {}},
        {&TForm1::N28Click, QStringLiteral("0"), {}},
        {&TForm1::N28Click, QStringLiteral("1"), {"/list/1_1.html"}},
        {&TForm1::N28Click, QStringLiteral("2"), {"/list/1_2.html"}},
        {&TForm1::N29Click, QStringLiteral("5"), {"/list/1_5.html"}},
        {&TForm1::N28Click, QStringLiteral("6"), {}},
        {&TForm1::N26Click, QStringLiteral("1"), {"/list/1_1.html"}},
    };
    // The title of the last page really fetched. A step that fetches nothing has to leave that row
    // in the list.
    QString shown = QStringLiteral("第1页");
    for (const Step &s : steps) {
        SCOPED_TRACE(s.counter.toStdString());
        site.clear();
        (form.get()->*s.command)();
        EXPECT_EQ(form->dangqianfenye, s.counter);
        EXPECT_EQ(site.targets(), s.fetched);
        // The label follows the counter even when no page is fetched, so it can read -1/5 or 6/5.
        EXPECT_EQ(form->Label2->text(), QStringLiteral("当前页数:") + s.counter + QStringLiteral("/5"));
        if (!s.fetched.empty())
            shown = QString::fromStdString(s.fetched[0]);
        ASSERT_EQ(form->ListView1->rowCount(), 1);
        EXPECT_EQ(title(0), shown);
    }
    // Paging changes neither the total nor the prefix: the pages fetched here carry no pagination,
    // and the values of the first listing stay.
    EXPECT_EQ(form->fenyejici, QStringLiteral("5"));
    EXPECT_EQ(form->dangqianyemian, QStringLiteral("/list/1_"));
}

// A page path prefix that puts a user name and password before a host (the base address then
// reads as them): the host after them is asked, without credentials.
TEST_F(ListingsTest, APagePrefixWithCredentialsSendsNone)
{
    // Cuts off the scheme and leaves the host and port, the form in which the Host header is
    // compared below.
    const QString host = site.base().mid(int(qstrlen("http://")));
    // The prefix is put straight after the site's base address, so everything before the @ turns
    // into user information and the host after it becomes the one to ask. Both are the same local
    // server here, so the request can be seen arriving.
    showListing(QStringLiteral("3"), QStringLiteral(":secret@") + host + QStringLiteral("/list/1_"));
    form->N28Click();
    EXPECT_EQ(site.targets(), std::vector<std::string>{"/list/1_2.html"});
    for (const RecordedRequest &request : site.requests()) {
        // The recorder gives an empty text for a header that was not sent.
        EXPECT_EQ(request.header("Authorization"), "");
        EXPECT_EQ(request.header("Host"), host.toStdString());
    }
    ASSERT_EQ(form->ListView1->rowCount(), 1);
    EXPECT_EQ(title(0), QStringLiteral("/list/1_2.html"));
}

TEST_F(ListingsTest, LastPageOfAnEmptyListingFetchesNothing)
{
    showListing(QStringLiteral("0"));
    form->N29Click();
    // The last page command copies the total, 0, into the counter. The rule 0 < counter then
    // fails, so nothing is asked for, yet the label is still rewritten.
    EXPECT_EQ(form->dangqianfenye, QStringLiteral("0"));
    EXPECT_TRUE(site.targets().empty());
    EXPECT_EQ(form->Label2->text(), QStringLiteral("当前页数:0/0"));
}

TEST_F(ListingsTest, CounterThatDoesNotConvertKeepsItsTextOrTheMovedValue)
{
    showListing(QStringLiteral("5"));
    form->dangqianfenye = QStringLiteral("x");
    // The counter is converted before it is moved, so a text that does not convert stays as it
    // was.
    EXPECT_THROW(form->N28Click(), platform::Error);
    EXPECT_EQ(form->dangqianfenye, QStringLiteral("x"));
    form->dangqianfenye = QStringLiteral("3");
    form->fenyejici = QStringLiteral("");
    // Here the counter converts and moves from 3 to 4 first; the empty total fails only
    // afterwards, and the move is not taken back.
    EXPECT_THROW(form->N28Click(), platform::Error);
    EXPECT_EQ(form->dangqianfenye, QStringLiteral("4"));
    EXPECT_TRUE(site.targets().empty());
    // Still the text from showListing: neither failed command got as far as the label.
    EXPECT_EQ(form->Label2->text(), QStringLiteral("当前页数:1/5"));
}

// The counter and the total are converted to signed 32-bit integers at each use: a text out of
// range or not a number raises the error naming it, before anything is fetched; a moved counter
// wraps around like the integer it stands for.
TEST_F(ListingsTest, PagingConvertsCounterAndTotalAsSigned32BitIntegers)
{
    showListing(QStringLiteral("5"));
    // Builds the expected message with the offending text in quotes exactly as given, spaces and
    // full-width digits included.
    const auto notAnInteger = [](const QString &text) {
        return QLatin1Char('\'') + text + QStringLiteral("' is not a valid integer value");
    };
    // The traces by kind: 2147483647 plus 1 wraps to -2147483648, below 1, so nothing is fetched;
    // -2147483648 minus 1 wraps to 2147483647, which equals the total and is fetched. A bad
    // counter stays, while a bad total is met only after the move, so 3 has become 4 or 2. The
    // last page command has already copied 5页 when that text fails. A trailing space and a
    // full-width digit are refused; a plus sign is accepted.
    struct Case {
        int item; // 0 first, 1 previous, 2 next, 3 last page
        QString counter, total;
        QString error; // empty: no error
        QString counterAfter;
        std::vector<std::string> fetched;
    } cases[] = {
        {2, QStringLiteral("2147483647"), QStringLiteral("5"), {}, QStringLiteral("-2147483648"), {}},
        {1,
         QStringLiteral("-2147483648"),
         QStringLiteral("2147483647"),
         {},
         QStringLiteral("2147483647"),
         {"/list/1_2147483647.html"}},
        {2,
         QStringLiteral("2147483648"),
         QStringLiteral("5"),
         notAnInteger(QStringLiteral("2147483648")),
         QStringLiteral("2147483648"),
         {}},
        {2,
         QStringLiteral("3"),
         QStringLiteral("2147483648"),
         notAnInteger(QStringLiteral("2147483648")),
         QStringLiteral("4"),
         {}},
        {1,
         QStringLiteral("3"),
         QStringLiteral("-2147483649"),
         notAnInteger(QStringLiteral("-2147483649")),
         QStringLiteral("2"),
         {}},
        {2, QStringLiteral("3 "), QStringLiteral("5"), notAnInteger(QStringLiteral("3 ")), QStringLiteral("3 "), {}},
        {2, QStringLiteral("３"), QStringLiteral("5"), notAnInteger(QStringLiteral("３")), QStringLiteral("３"), {}},
        {3, QStringLiteral("1"), QStringLiteral("5页"), notAnInteger(QStringLiteral("5页")), QStringLiteral("5页"), {}},
        {0, QStringLiteral("4"), QStringLiteral("-"), notAnInteger(QStringLiteral("-")), QStringLiteral("1"), {}},
        // Signed: a counter above a negative total is past the end.
        {2, QStringLiteral("2"), QStringLiteral("-1"), {}, QStringLiteral("3"), {}},
        {2, QStringLiteral("+2"), QStringLiteral("+5"), {}, QStringLiteral("3"), {"/list/1_3.html"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.counter + QLatin1Char('/') + c.total).toStdString());
        site.clear();
        messages.messages.clear();
        // Counter and total are written directly, so each case stands alone and needs no listing
        // page with such numbers. The page prefix still comes from showListing above.
        form->dangqianfenye = c.counter;
        form->fenyejici = c.total;
        // A marker no command writes: if it is still there afterwards, the label was not touched.
        form->Label2->setText(QStringLiteral("当前页数:?"));
        // The actions stand in the order of Case::item, so the number picks the command. They are
        // triggered, not called, so that an error becomes a message to compare.
        QAction *const items[] = {form->N26, form->N27, form->N28, form->N29};
        items[c.item]->trigger();
        EXPECT_EQ(messages.messages, c.error.isEmpty() ? QStringList() : QStringList{c.error});
        EXPECT_EQ(form->dangqianfenye, c.counterAfter);
        EXPECT_EQ(site.targets(), c.fetched);
        EXPECT_EQ(form->Label2->text(), c.error.isEmpty()
                                            ? QStringLiteral("当前页数:") + c.counterAfter + QLatin1Char('/') + c.total
                                            : QStringLiteral("当前页数:?"));
    }
}

// Paging search results asks the search address with what the box holds now.
TEST_F(ListingsTest, PagingSearchResultsUsesTheBoxTextOfTheMoment)
{
    site.set("/modules/article/search.php?button=+%BF%EC%CB%D9%CB%D1%CB%F7+&searchkey=ab&searchtype=articlename",
             {200,
              searchRow(QStringLiteral("搜1")) + sitepages::searchPagination(QStringLiteral("3"), QStringLiteral("/x")),
              {}});
    form->Edit1->setText(QStringLiteral("ab"));
    form->Button1Click();
    // The test needs this starting state: a total of 3 leaves room for two more pages, and the
    // empty prefix makes paging use the search address instead of a page path.
    ASSERT_EQ(form->fenyejici, QStringLiteral("3"));
    ASSERT_EQ(form->dangqianyemian, QString());

    // The order matters: the counter goes on from the search's page 1, so the first case asks for
    // page 2 and the second for page 3. The second text, a request to enter a keyword, is sent
    // like any other keyword.
    const std::pair<QString, std::string> cases[] = {
        {QStringLiteral("新词"), "/modules/article/search.php?searchkey=%D0%C2%B4%CA&searchtype=articlename&page=2"},
        {QStringLiteral("请输入关键字"),
         "/modules/article/search.php?searchkey=%C7%EB%CA%E4%C8%EB%B9%D8%BC%FC%D7%D6&searchtype=articlename&page=3"},
    };
    for (const auto &[box, target] : cases) {
        site.clear();
        // Set for exactly this address, with the address as the row's title, so the row in the
        // list proves which request filled it.
        site.set(target, {200, searchRow(QString::fromStdString(target)), {}});
        form->Edit1->setText(box);
        form->N28Click();
        EXPECT_EQ(site.targets(), std::vector<std::string>{target});
        ASSERT_EQ(form->ListView1->rowCount(), 1);
        EXPECT_EQ(title(0), QString::fromStdString(target));
    }
    EXPECT_TRUE(messages.messages.isEmpty());
}

// Paging reads the fetched page by the flags: ranking wins over category, neither means search.
TEST_F(ListingsTest, PagingChoosesThePatternByTheFlags)
{
    // One page with a row of each kind: the pattern chosen finds its own row and passes over the
    // other two, so the single title left tells which one was used.
    const QString page =
        categoryRow(QStringLiteral("类")) + rankingRow(QStringLiteral("排")) + searchRow(QStringLiteral("搜"));
    struct Case {
        bool category, ranking;
        QString title;
    } cases[] = {
        {true, false, QStringLiteral("类")},
        {false, true, QStringLiteral("排")},
        {true, true, QStringLiteral("排")},
        {false, false, QStringLiteral("搜")},
    };
    for (const Case &c : cases) {
        form->N1->setChecked(c.category);
        form->N12->setChecked(c.ranking);
        // Checked again for every case, since each call takes it off.
        form->N34->setChecked(true);
        // The page text is handed over directly, so no request is made and the flags alone decide
        // the outcome.
        form->getweb1(page);
        ASSERT_EQ(form->ListView1->rowCount(), 1);
        EXPECT_EQ(title(0), c.title);
        EXPECT_FALSE(form->N34->isChecked());
        EXPECT_EQ(form->panelText(StatusPanel::FoundCount), QStringLiteral("1篇"));
        EXPECT_EQ(form->panelText(StatusPanel::ToolState), QStringLiteral("搜索完成"));
    }
}

// After a search further pages are read with the search pattern, even after a listing.
TEST_F(ListingsTest, SearchAfterAListingPagesWithTheSearchPattern)
{
    // Leaves the category flag on, with a total of 5 and the prefix /list/1_, all of which the
    // search has to replace.
    showListing(QStringLiteral("5"));
    // Unlike the search in the test before, this result has pagination with a path prefix, so its
    // next page is asked for as /s/ab_2.html and not by the search address.
    site.set("/modules/article/search.php?button=+%BF%EC%CB%D9%CB%D1%CB%F7+&searchkey=ab&searchtype=articlename",
             {200,
              searchRow(QStringLiteral("搜1")) + pagination(site.base(), QStringLiteral("2"), QStringLiteral("/s/ab_")),
              {}});
    // The category row comes first, so a flag left over from the listing would show as 类2 in the
    // list.
    site.set("/s/ab_2.html", {200, categoryRow(QStringLiteral("类2")) + searchRow(QStringLiteral("搜2")), {}});
    form->Edit1->setText(QStringLiteral("ab"));
    form->Button1Click();
    // Paging from the favourites view fetches the next page of the search.
    form->N34Click();
    form->N28Click();
    ASSERT_EQ(form->ListView1->rowCount(), 1);
    EXPECT_EQ(title(0), QStringLiteral("搜2"));
    EXPECT_FALSE(form->N34->isChecked());
    // The total is the search's 2, no longer the listing's 5.
    EXPECT_EQ(form->Label2->text(), QStringLiteral("当前页数:2/2"));
}

} // namespace

namespace {

using DemoSiteListings = WithMainWindow<SiteTest<DemoSite>>;

// Every listing of the bundled demo site can be shown and paged through to its last page.
TEST_F(DemoSiteListings, EveryListingShowsAndPagesThrough)
{
    ASSERT_TRUE(site.isRunning());
    openMainWindow();

    // The same 22 commands as in the parameterized test, here as menu actions so that an error
    // turns up in messages and not as an exception that would end the loop.
    QAction *const commands[] = {form1->N2,  form1->N3,  form1->N4,  form1->N5,  form1->N6,  form1->N7,
                                 form1->N8,  form1->N9,  form1->N10, form1->N11, form1->N13, form1->N14,
                                 form1->N15, form1->N16, form1->N17, form1->N18, form1->N19, form1->N20,
                                 form1->N21, form1->N22, form1->N23, form1->N24};
    int shown = 0;
    for (QAction *command : commands) {
        SCOPED_TRACE(command->text().toStdString());
        command->trigger();
        ASSERT_TRUE(messages.messages.isEmpty()) << messages.messages.join(QLatin1Char('\n')).toStdString();
        const int rows = form1->ListView1->rowCount();
        shown += rows;
        EXPECT_EQ(form1->panelText(StatusPanel::FoundCount), QString::number(rows) + QStringLiteral("篇"));
        for (int i = 0; i < rows; ++i)
            EXPECT_FALSE(form1->ListView1->text(i, BookColumn::Title).isEmpty());
        // A listing without books is allowed and has no pages to go through. The sum in shown
        // makes sure that not all of them were empty.
        if (rows == 0)
            continue;
        EXPECT_TRUE(form1->dangqianyemian.startsWith(QLatin1Char('/')));
        // Raises an error if the total is not a number; it is at least 1 for a listing that has
        // rows.
        const int total = platform::strToInt(form1->fenyejici);
        ASSERT_GE(total, 1);
        // Goes to the last page in one step. With more than one page its address is built from the
        // prefix and the total, not taken from the menu command.
        form1->N29->trigger();
        ASSERT_TRUE(messages.messages.isEmpty()) << messages.messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_GT(form1->ListView1->rowCount(), 0);
        // The site writes its log line once the answer is out: wait for it.
        const QString lastPage =
            QLatin1Char('\t') + form1->dangqianyemian + form1->fenyejici + QStringLiteral(".html\t");
        // The tabs on both sides make the whole address match, so a longer path that merely ends
        // the same way is not taken for it. qWaitFor keeps processing events while it waits and
        // gives up after its default timeout.
        EXPECT_TRUE(QTest::qWaitFor([&] { return site.logLines().join(QLatin1Char('\n')).contains(lastPage); }));
        // arg() replaces both places marked %1, so a total of 3 gives 3/3: the counter has reached
        // the last page.
        EXPECT_EQ(form1->Label2->text(), QStringLiteral("当前页数:%1/%1").arg(total));
    }
    EXPECT_GT(shown, 0);
}

} // namespace
