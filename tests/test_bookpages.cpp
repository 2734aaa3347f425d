// The book page commands of the main window: the chapter list (double-click on a book row), the
// introduction and the TXT download, against pages served in GBK by a local server.
#include "Unit1.h"
#include "closed_port.h"
#include "demo_site.h"
#include "platform/codepage.h"
#include "printers.h"
#include "site_pages.h"
#include "target_log.h"
#include "test_server.h"
#include "window_fixtures.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace {

using Rows = std::vector<std::pair<QString, QString>>;

// Shown in the status bar while a chapter list is loading. It is compared both ways: it must be
// there during the pump and gone after a failure.
const QString busyText = QStringLiteral("正在搜索中......");

using sitepages::chapterCell;

// A book page that links its catalogue at this address, with more markup after its fields.
QString bookPageLinking(const QString &catalogue, const QString &more = QString())
{
    return sitepages::bookPage({.catalogue = catalogue, .more = more});
}

// Reads the list as pairs of title and chapter address in row order, so one comparison covers the
// count, order, titles and addresses.
Rows chapterRows(const TForm1 &form)
{
    Rows rows;
    for (int i = 0; i < form.ListView2->rowCount(); ++i)
        rows.emplace_back(form.ListView2->caption(i), form.ListView2->text(i, ChapterColumn::Page));
    return rows;
}

// A copy of the state at one moment. The busy state lasts only while the command runs, so it must
// be captured inside it and judged afterwards.
struct BusyView {
    bool list1Enabled, list2Enabled, buttonEnabled, panel2Shown, panel1Shown;
    QString toolState;
};

BusyView busyView(const TForm1 &form)
{
    // isHidden() tells whether the panel itself was hidden. isVisible() would also be false
    // whenever the main window is not shown, and most of these tests never show it.
    return {form.ListView1->isEnabled(), form.ListView2->isEnabled(), form.Button1->isEnabled(),
            !form.Panel2->isHidden(),    !form.Panel1->isHidden(),    form.panelText(StatusPanel::ToolState)};
}

// Serves pages from a local server and drives the main window against them. A test registers its
// pages first, then calls start(), adds and selects a book row and runs a command; afterwards it
// looks at the window, the messages, the opened addresses and the request log.
class BookPagesTest : public WithMainWindow<SiteTest<TestServer>> {
protected:
    // These tests drive the main window alone and call it form.
    std::unique_ptr<TForm1> &form = form1;

    // Pages are built with this address before start() runs, so it has to be the final one already
    // while the pages are being registered.
    QString base() const { return site.base(); }

    // Serves a page in GBK at a path (a path, not a pattern: dots are escaped).
    void serve(const QString &path, const QString &page)
    {
        // Converted to GBK once and captured by value, because the handler runs long after this
        // function has returned.
        const std::string body = codepage::toAnsi(page).toStdString();
        site.server().Get(regexFor(path), [this, body](const httplib::Request &request, httplib::Response &response) {
            log.record(request);
            response.set_content(body, "text/html");
        });
    }

    void serveStatus(const QString &path, int status)
    {
        // Failing requests are logged like the others, so the log shows what was asked for and not
        // only what was answered.
        site.server().Get(regexFor(path), [this, status](const httplib::Request &request, httplib::Response &response) {
            log.record(request);
            response.status = status;
            response.set_content("failed", "text/html");
        });
    }

    void start()
    {
        // The server comes first, so that it can already answer when the window opens.
        site.start();
        openMainWindow();
    }

    int addBook(const QString &pageAddress, const QString &title = QStringLiteral("书"))
    {
        // The visible number counts from 1, while the returned row counts from 0 and can be given
        // straight to select(). Only the page address and the title are filled in; the other six
        // columns stay blank.
        return form->addBookRow(QString::number(form->ListView1->rowCount() + 1),
                                {pageAddress, title, QString(), QString(), QString(), QString(), QString(), QString()});
    }

    void select(int row) { form->ListView1->selectRow(row); }

    // Written by the request handlers and read by the tests, which clear it to separate an earlier
    // load from the step under test.
    TargetLog log;

private:
    // Routes are regular expressions, in which a bare dot matches any character: "/book/a.html"
    // becomes "/book/a\.html". Other special characters are not escaped, so a path given here must
    // not contain a query.
    static std::string regexFor(const QString &path)
    {
        QString escaped = path;
        escaped.replace(QLatin1Char('.'), QStringLiteral("\\."));
        return escaped.toStdString();
    }
};

// --- Chapter list -------------------------------------------------------------------------

class ChapterListTest : public BookPagesTest {
protected:
    // Book "a": a book page holding one chapter cell of its own, and a catalogue with a title
    // across a line break and one with markup and an entity.
    void serveBookA()
    {
        // The book page carries a chapter cell of its own, to show that chapters are collected
        // from both pages. Its link has no folder, and the address is still formed with the
        // catalogue's prefix, as bookARows() expects.
        serve(QStringLiteral("/book/a.html"),
              bookPageLinking(base() + QStringLiteral("/html/1/index.html"),
                              QStringLiteral("<table><tr>")
                                  + chapterCell(QStringLiteral("9.html"), QStringLiteral("书页里的章节"))
                                  + QStringLiteral("</tr></table>")));
        serve(QStringLiteral("/html/1/index.html"),
              sitepages::cataloguePage({{QStringLiteral("101.html"), QStringLiteral("第一章 起程")},
                                        {QStringLiteral("102.html"), QStringLiteral("第二章\r\n夜行")},
                                        {QStringLiteral("103.html"), QStringLiteral("第三章 &amp; <b>归来</b>")},
                                        // Not chapter cells: a name without digits, and "html" in
                                        // capitals.
                                        {QStringLiteral("about.html"), QStringLiteral("说明")},
                                        {QStringLiteral("104.HTML"), QStringLiteral("x")}}));
    }
    Rows bookARows() const
    {
        // The catalogue address ends in "index.html", exactly ten characters, so dropping ten
        // leaves the folder. Titles are expected raw: the line break, the entity and the tags stay
        // as the page has them.
        const QString prefix = base() + QStringLiteral("/html/1/");
        return {{QStringLiteral("书页里的章节"), prefix + QStringLiteral("9.html")},
                {QStringLiteral("第一章 起程"), prefix + QStringLiteral("101.html")},
                {QStringLiteral("第二章\r\n夜行"), prefix + QStringLiteral("102.html")},
                {QStringLiteral("第三章 &amp; <b>归来</b>"), prefix + QStringLiteral("103.html")}};
    }
    void loadBookA()
    {
        // Needs serveBookA() and start() before it. The ASSERT ends only this helper, not the test
        // that called it.
        select(addBook(base() + QStringLiteral("/book/a.html")));
        form->ListView1DblClick();
        ASSERT_EQ(chapterRows(*form), bookARows());
    }
};

TEST_F(ChapterListTest, ListsBookPageMatchesFirstThenTheCatalogueAndLeavesTheBusyState)
{
    serveBookA();
    start();
    // Rows of an earlier book, one of them selected: all replaced, nothing selected after.
    form->ListView2->appendRow({QStringLiteral("旧章节"), {QStringLiteral("http://old/1.html")}});
    form->ListView2->selectRow(0);
    select(addBook(base() + QStringLiteral("/book/a.html")));

    // What the one pump of pending events sees: the busy state already entered.
    std::optional<BusyView> seenByPump;
    // A queued call on the application object runs when posted events are next processed, which
    // here happens inside the command. It takes its snapshot there; if the command never pumped,
    // the optional would stay empty and the assertion below would fail.
    QMetaObject::invokeMethod(
        qApp, [&] { seenByPump = busyView(*form); }, Qt::QueuedConnection);

    form->ListView1DblClick();

    ASSERT_TRUE(seenByPump.has_value());
    EXPECT_FALSE(seenByPump->list1Enabled);
    EXPECT_FALSE(seenByPump->list2Enabled);
    EXPECT_FALSE(seenByPump->buttonEnabled);
    EXPECT_TRUE(seenByPump->panel2Shown);
    EXPECT_FALSE(seenByPump->panel1Shown);
    EXPECT_EQ(seenByPump->toolState, busyText);

    EXPECT_EQ(chapterRows(*form), bookARows());
    EXPECT_EQ(form->wanzhengdizhi, base() + QStringLiteral("/html/1/"));
    // Exactly two requests, the book page first, because the catalogue's address is only known
    // from it.
    EXPECT_EQ(log.received(), (std::vector<std::string>{"/book/a.html", "/html/1/index.html"}));
    // Both the form's own idea of the selected chapter and the view's selection must be empty,
    // although row 0 was selected before. The book row keeps its selection.
    EXPECT_EQ(form->selectedChapterRow(), std::nullopt);
    EXPECT_TRUE(form->ListView2->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_EQ(form->selectedBookRow(), 0);

    const BusyView after = busyView(*form);
    EXPECT_TRUE(after.list1Enabled);
    EXPECT_TRUE(after.list2Enabled);
    EXPECT_TRUE(after.buttonEnabled);
    EXPECT_FALSE(after.panel2Shown);
    EXPECT_EQ(after.toolState, QStringLiteral("搜索完成"));
    // One chapter from the book page and three from the catalogue.
    EXPECT_EQ(form->panelText(StatusPanel::ChapterCount), QStringLiteral("4篇"));
    EXPECT_TRUE(messages.messages.isEmpty());
}

TEST_F(ChapterListTest, NoMatchEmptiesTheListAndCountsZero)
{
    serveBookA();
    serve(QStringLiteral("/book/empty.html"), bookPageLinking(base() + QStringLiteral("/html/2/index.html")));
    serve(QStringLiteral("/html/2/index.html"), sitepages::cataloguePage({}));
    start();
    // Fills the list with four rows first, so that the empty list afterwards proves they were
    // removed. A page without chapters is a success that replaces the rows, unlike a failed
    // request, which keeps them.
    loadBookA();
    select(addBook(base() + QStringLiteral("/book/empty.html")));
    form->ListView1DblClick();
    EXPECT_TRUE(chapterRows(*form).empty());
    EXPECT_EQ(form->panelText(StatusPanel::ChapterCount), QStringLiteral("0篇"));
    EXPECT_EQ(form->panelText(StatusPanel::ToolState), QStringLiteral("搜索完成"));
}

// The last ten characters of the catalogue address are dropped whatever they are.
TEST_F(ChapterListTest, ChapterAddressesAreTheCatalogueAddressLessTenCharactersPlusTheFileName)
{
    const QString catalogue = QStringLiteral("/list?id=12345678"); // drops "d=12345678"
    serve(QStringLiteral("/book/q.html"), bookPageLinking(base() + catalogue));
    // The server matches a route against the path without its query, so "/list" answers
    // "/list?id=12345678". The log keeps the query, as the last check shows.
    serve(QStringLiteral("/list"), sitepages::cataloguePage({{QStringLiteral("7.html"), QStringLiteral("第七章")}}));
    start();
    select(addBook(base() + QStringLiteral("/book/q.html")));
    form->ListView1DblClick();
    EXPECT_EQ(form->wanzhengdizhi, base() + QStringLiteral("/list?i"));
    EXPECT_EQ(chapterRows(*form), (Rows{{QStringLiteral("第七章"), base() + QStringLiteral("/list?i7.html")}}));
    EXPECT_EQ(log.received(), (std::vector<std::string>{"/book/q.html", "/list?id=12345678"}));
}

TEST_F(ChapterListTest, NoSelectedBookRowChangesNothing)
{
    serveBookA();
    start();
    loadBookA();
    // Clearing the selection leaves the view's current index in place, so that is reset too and no
    // trace of a chosen row remains.
    form->ListView1->clearSelection();
    form->ListView1->setCurrentIndex(QModelIndex());
    // A text the program does not set itself: if it is still there at the end, the command
    // returned before it touched the status bar.
    form->setPanelText(StatusPanel::ToolState, QStringLiteral("之前"));
    // Drops the two requests made by loadBookA().
    log.clear();

    form->ListView1DblClick();

    EXPECT_EQ(chapterRows(*form), bookARows());
    EXPECT_TRUE(log.received().empty());
    EXPECT_TRUE(messages.messages.isEmpty());
    const BusyView view = busyView(*form);
    EXPECT_TRUE(view.list1Enabled && view.list2Enabled && view.buttonEnabled);
    EXPECT_FALSE(view.panel2Shown);
    EXPECT_EQ(view.toolState, QStringLiteral("之前"));
}

// A search run by the pump of pending events may empty the result list: nothing is requested
// and the busy state is left.
TEST_F(ChapterListTest, SelectionGoneDuringThePumpRequestsNothing)
{
    serveBookA();
    start();
    select(addBook(base() + QStringLiteral("/book/a.html")));
    // Empties the book list in the middle of the command, after it has entered the busy state but
    // before its first request. The command must look at the selection again after the pump.
    QMetaObject::invokeMethod(
        qApp, [&] { form->ListView1->clear(); }, Qt::QueuedConnection);
    form->ListView1DblClick();
    EXPECT_TRUE(log.received().empty());
    EXPECT_TRUE(chapterRows(*form).empty());
    const BusyView view = busyView(*form);
    EXPECT_TRUE(view.list1Enabled && view.list2Enabled && view.buttonEnabled);
    EXPECT_FALSE(view.panel2Shown);
}

// The cases are created before any server runs, so the addresses hold placeholders that expand()
// fills in during the test.
struct FailureCase {
    const char *name;
    // Book page address of the failing book; "{base}" and "{closed}" are replaced.
    const char *bookAddress;
    // The catalogue address of the book page served at /fail/book.html ("{base}" and "{closed}"
    // are replaced); empty: a book page without the link; nullptr: no page there.
    const char *catalogue;
    // Expected wanzhengdizhi afterwards; "{old}" is book a's prefix.
    const char *prefixAfter;
    // A piece the error message holds.
    const char *messagePart;
};

class ChapterListFailureTest : public ChapterListTest, public ::testing::WithParamInterface<FailureCase> {
protected:
    // Turns the placeholders into real addresses: "{old}" becomes the base address followed by
    // "/html/1/", the prefix that loadBookA() leaves behind. Text without placeholders passes
    // through unchanged.
    QString expand(const char *text, int closed) const
    {
        QString result = QString::fromUtf8(text);
        result.replace(QStringLiteral("{base}"), base());
        result.replace(QStringLiteral("{closed}"), QString::number(closed));
        result.replace(QStringLiteral("{old}"), base() + QStringLiteral("/html/1/"));
        return result;
    }
};

TEST_P(ChapterListFailureTest, LeavesTheBusyStateAndKeepsThePreviousRows)
{
    const FailureCase &c = GetParam();
    const int closed = closedPort();
    serveBookA();
    // Chapter 101 is served only so that an old row can be opened at the end of the test.
    serve(QStringLiteral("/html/1/101.html"), sitepages::chapterPage(QStringLiteral("正文")));
    serveStatus(QStringLiteral("/missing/book.html"), 404);
    serveStatus(QStringLiteral("/broken/index.html"), 500);
    // Tells three cases apart: a null pointer registers no page, a text without characters serves
    // a book page with the default catalogue field, and any other text is expanded and linked.
    if (c.catalogue) {
        sitepages::Book failing;
        if (*c.catalogue)
            failing.catalogue = expand(c.catalogue, closed);
        serve(QStringLiteral("/fail/book.html"), sitepages::bookPage(failing));
    }
    start();
    loadBookA();
    const QString countBefore = form->panelText(StatusPanel::ChapterCount);

    select(addBook(expand(c.bookAddress, closed)));
    platform::guarded([&] { form->ListView1DblClick(); });

    // An ASSERT, because the lines below read the first message. Exactly one is expected: a
    // failure is reported once, not once for each step that it stops.
    ASSERT_EQ(messages.messages.size(), 1);
    EXPECT_FALSE(messages.messages.front().isEmpty());
    EXPECT_TRUE(messages.messages.front().contains(QString::fromUtf8(c.messagePart)))
        << messages.messages.front().toStdString();
    // The prefix is set between the two requests. If the book page fails, the old one stays; if
    // the catalogue fails, the new one is already in place although the rows are still the old
    // book's.
    EXPECT_EQ(form->wanzhengdizhi, expand(c.prefixAfter, closed));
    EXPECT_EQ(chapterRows(*form), bookARows());
    EXPECT_EQ(form->panelText(StatusPanel::ChapterCount), countBefore);

    const BusyView view = busyView(*form);
    EXPECT_TRUE(view.list1Enabled);
    EXPECT_TRUE(view.list2Enabled);
    EXPECT_TRUE(view.buttonEnabled);
    EXPECT_FALSE(view.panel2Shown);
    EXPECT_NE(view.toolState, busyText);

    // The old rows still open their own chapters.
    log.clear();
    // Row 0 is 9.html, for which no page is served, so row 1 is taken. It must open from its own
    // stored address: building it from the prefix, which may have changed by now, would ask for
    // the wrong page.
    form->ListView2->selectRow(1);
    form->ListView2DblClick();
    EXPECT_EQ(log.received(), std::vector<std::string>{"/html/1/101.html"});
    EXPECT_EQ(messages.messages.size(), 1);
}

// The first two cases fail at the book page and therefore expect "{old}"; the others get the book
// page and fail at the catalogue. "{base}/broken/index.html" less its ten last characters gives
// "{base}/broken/".
INSTANTIATE_TEST_SUITE_P(
    FirstOrSecondGet, ChapterListFailureTest,
    ::testing::Values(
        FailureCase{"BookPageStatus", "{base}/missing/book.html", nullptr, "{old}", "404"},
        FailureCase{"BookPageRefused", "http://127.0.0.1:{closed}/book.html", nullptr, "{old}", ""},
        FailureCase{"CatalogueStatus", "{base}/fail/book.html", "{base}/broken/index.html", "{base}/broken/", "500"},
        FailureCase{"CatalogueRefused", "{base}/fail/book.html", "http://127.0.0.1:{closed}/html/9/index.html",
                    "http://127.0.0.1:{closed}/html/9/", ""},
        // No catalogue link: an empty address, which the second GET refuses.
        FailureCase{"NoCatalogueLink", "{base}/fail/book.html", "", "", ""},
        // Ten characters or fewer leave an empty prefix; eleven leave one character. The
        // client refuses the scheme without any network traffic.
        FailureCase{"TenCharacterAddress", "{base}/fail/book.html", "ftp://a/bc", "", ""},
        FailureCase{"NineCharacterAddress", "{base}/fail/book.html", "ftp://a/b", "", ""},
        FailureCase{"ElevenCharacterAddress", "{base}/fail/book.html", "ftp://a/bcd", "f", ""}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

// --- Introduction and download ----------------------------------------------------------

using Command = void (TForm1::*)();

// The parameter is a member function of the form, so one test body covers both commands.
class BookCommandRefusalTest : public BookPagesTest, public ::testing::WithParamInterface<Command> { };

TEST_P(BookCommandRefusalTest, WithoutASelectedRowRefusesWithoutARequest)
{
    // The page exists although nobody should ask for it: a command that went on without a
    // selection would get an answer and show up in the log.
    serve(QStringLiteral("/book/a.html"), sitepages::bookPage({}));
    start();
    addBook(base() + QStringLiteral("/book/a.html"));
    form->ListView1->clearSelection();
    (form.get()->*GetParam())();
    EXPECT_EQ(messages.messages, QStringList{QStringLiteral("请至少选择一个项目")});
    EXPECT_TRUE(log.received().empty());
    EXPECT_TRUE(urls.urls.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(IntroductionAndDownload, BookCommandRefusalTest,
                         ::testing::Values(&TForm1::N31Click, &TForm1::N37Click));

// The last field is the exact message expected for the page, as UTF-8.
struct IntroductionCase {
    const char *name;
    QString page;
    const char *introduction;
};

class IntroductionTest : public BookPagesTest, public ::testing::WithParamInterface<IntroductionCase> { };

TEST_P(IntroductionTest, ShowsTheTextBetweenTheMarkersAfterReplacingNbsp)
{
    serve(QStringLiteral("/book/a.html"), GetParam().page);
    start();
    select(addBook(base() + QStringLiteral("/book/a.html")));
    // Unlike the chapter list, this command does not enter the busy state, so the text set here
    // must survive and Panel2 stay hidden.
    form->setPanelText(StatusPanel::ToolState, QStringLiteral("之前"));
    form->N31Click();
    EXPECT_EQ(messages.messages, QStringList{QString::fromUtf8(GetParam().introduction)});
    EXPECT_EQ(log.received(), std::vector<std::string>{"/book/a.html"});
    EXPECT_EQ(form->panelText(StatusPanel::ToolState), QStringLiteral("之前"));
    EXPECT_TRUE(form->Panel2->isHidden());
}

// In "&&nbsp;nbsp;x" the match starts at the second &, which gives "& nbsp;x". In the third page
// the link's blanks are written as &nbsp;, so it only becomes the end marker after the
// replacement, and the text after it is cut off.
INSTANTIATE_TEST_SUITE_P(
    Pages, IntroductionTest,
    ::testing::Values(
        IntroductionCase{"EachNbspOneBlankRestUnchanged",
                         sitepages::introduction(QStringLiteral(
                             "&nbsp;&nbsp;&nbsp;&nbsp;少年&nbsp;出门。<br />\r\n第二段&amp;&lt;b&gt;&NBSP;")),
                         "    少年 出门。<br />\r\n第二段&amp;&lt;b&gt;&NBSP;"},
        IntroductionCase{"OnePassFromTheStart", sitepages::introduction(QStringLiteral("&&nbsp;nbsp;x")), "& nbsp;x"},
        // The right marker comes into being by the replacement.
        IntroductionCase{"MarkersSearchedInReplacedText",
                         sitepages::introduction(QStringLiteral("简介<a&nbsp;target=\"_blank\"&nbsp;href=\"/a\">尾")),
                         "简介"},
        IntroductionCase{"RightMarkerBeforeLeftGivesEmpty",
                         QStringLiteral("<a target=\"_blank\" href=\"/\">首页</a>")
                             + sitepages::introduction(QStringLiteral("简介")),
                         ""},
        IntroductionCase{"NoMarkersGivesEmpty", sitepages::bookPage({}), ""}),
    [](const ::testing::TestParamInfo<IntroductionCase> &info) { return std::string(info.param.name); });

// The real message box: the introduction's tags and entities are shown as the page has them,
// not rendered.
TEST_F(BookPagesTest, IntroductionBoxShowsTagsAndEntitiesAsText)
{
    const QString introduction = QStringLiteral("  少年出门。<br />第二段&amp;<b>完</b>");
    serve(QStringLiteral("/book/a.html"), sitepages::bookPage({.introduction = introduction}));
    start();
    select(addBook(base() + QStringLiteral("/book/a.html")));
    const MessageRecorder realBoxes{MessageRecorder::RealBoxes()}; // real message boxes from here on

    // Both stay empty if no label with this text turns up, and the comparisons at the end then
    // fail.
    std::optional<QString> shown;
    std::optional<bool> plain;
    QTimer poll;
    // N31Click() does not return while its modal box is open, so the box has to be examined from a
    // timer, which the box's own event loop keeps serving.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        for (const QLabel *label : box->findChildren<QLabel *>()) {
            if (label->text() == introduction) {
                shown = label->text();
                // An AutoText label counts as plain only if Qt would not take its text for rich
                // text. This text has tags, so the second branch guards against a box left on Qt's
                // default format.
                plain = label->textFormat() == Qt::PlainText
                        || (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text()));
            }
        }
        // Closes the box, which lets N31Click() return; without it the test would hang.
        box->accept();
    });
    poll.start(10);
    form->N31Click();
    poll.stop();

    EXPECT_EQ(shown, introduction);
    EXPECT_EQ(plain, true);
}

TEST_F(BookPagesTest, IntroductionRequestFailureShowsTheErrorOnly)
{
    serveStatus(QStringLiteral("/book/a.html"), 404);
    start();
    select(addBook(base() + QStringLiteral("/book/a.html")));
    // Run through guarded, since the failed request leaves the command as an error; the one
    // message expected below must name the status.
    platform::guarded([&] { form->N31Click(); });
    ASSERT_EQ(messages.messages.size(), 1);
    EXPECT_TRUE(messages.messages.front().contains(QStringLiteral("404")));
}

struct DownloadCase {
    const char *name;
    const char *link;   // nullptr: a page without the TXT link's markers
    const char *bookId; // as the browser is given it
};

class DownloadTest : public BookPagesTest, public ::testing::WithParamInterface<DownloadCase> { };

// The command reads the book page, takes the id from its TXT link and forms a new address with it.
// The link's own path is not used: "/down.php?id=" leads to txtarticle.php as well.
TEST_P(DownloadTest, HandsTheTxtAddressToTheBrowser)
{
    const DownloadCase &c = GetParam();
    sitepages::Book book;
    if (c.link)
        book.txt = QString::fromUtf8(c.link);
    serve(QStringLiteral("/book/a.html"), sitepages::bookPage(book));
    start();
    select(addBook(base() + QStringLiteral("/book/a.html")));
    form->N37Click();
    EXPECT_EQ(urls.urls, QStringList{base() + QStringLiteral("/modules/article/txtarticle.php?id=")
                                     + QString::fromUtf8(c.bookId)});
    // The program downloads nothing itself.
    EXPECT_EQ(log.received(), std::vector<std::string>{"/book/a.html"});
    EXPECT_TRUE(messages.messages.isEmpty());
}

// Without a browser the user is told the download's address, to open it by hand.
TEST_F(BookPagesTest, DownloadWithoutABrowserNamesTheAddress)
{
    sitepages::Book book;
    book.txt = QStringLiteral("/modules/article/packdown.php?id=4321");
    serve(QStringLiteral("/book/a.html"), sitepages::bookPage(book));
    start();
    select(addBook(base() + QStringLiteral("/book/a.html")));
    // Makes the recorder report that no browser could be opened; the address is still recorded, so
    // the test sees both the attempt and the message.
    urls.opens = false;
    form->N37->trigger();
    const QString address = base() + QStringLiteral("/modules/article/txtarticle.php?id=4321");
    EXPECT_EQ(urls.urls, QStringList{address});
    EXPECT_EQ(messages.messages, QStringList{platform::browserFailureMessage(address)});
}

// The desktop's opener (xdg-open, here a script first on the PATH that keeps its arguments) is
// given the address as the command formed it, as one argument.
TEST_F(BookPagesTest, DownloadGivesTheDesktopsOpenerTheAddressUnchanged)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString kept = bin.filePath(QStringLiteral("arguments"));
    QFile opener(bin.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    // The script writes the argument count and then each argument on a line of its own. It writes
    // to a temporary name and renames it at the end, so once the kept file exists it is complete.
    opener.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"" + QFile::encodeName(kept)
                 + "\"\n");
    // Must be closed before it is run: the text has to be written out, and Linux refuses to
    // execute a file that is still open for writing.
    opener.close();
    ASSERT_TRUE(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    // Restores PATH on every way out, including a failed ASSERT. It is declared after path and
    // bin, so it runs while both still exist.
    const auto restorePath = qScopeGuard([&path] { qputenv("PATH", path); });

    sitepages::Book book;
    book.txt = QStringLiteral("/down.php?id=a b%zz中|");
    serve(QStringLiteral("/book/a.html"), sitepages::bookPage(book));
    start();
    select(addBook(base() + QStringLiteral("/book/a.html")));
    {
        // Lets the real opener run for this one click only; the block's end takes the replacement
        // away again.
        UrlRecorder realBrowser(UrlRecorder::RealBrowser{});
        form->N37Click();
    }
    // The opener is a process of its own, so its file appears some time after N37Click() has
    // returned.
    ASSERT_TRUE(QTest::qWaitFor([&kept] { return QFile::exists(kept); }, 10000));
    QFile arguments(kept);
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    // The leading 1 is the argument count: the blank in the id has not split the address. Only "中"
    // was escaped, as its GBK bytes D6 D0, while the blank, "%zz" and "|" were left alone.
    EXPECT_EQ(QString::fromUtf8(arguments.readAll()),
              QStringLiteral("1\n") + base() + QStringLiteral("/modules/article/txtarticle.php?id=a b%zz%D6%D0|\n"));
    EXPECT_TRUE(messages.messages.isEmpty());
}

// The id is whatever follows the first equals sign, so "type=txt&id=77&fmt=gbk" gives
// "txt&id=77&fmt=gbk" and not 77. Without an equals sign the whole link is taken.
INSTANTIATE_TEST_SUITE_P(
    Links, DownloadTest,
    ::testing::Values(DownloadCase{"OneEquals", "/modules/article/packdown.php?id=4321", "4321"},
                      DownloadCase{"SeveralEquals", "/down.php?type=txt&id=77&fmt=gbk", "txt&id=77&fmt=gbk"},
                      DownloadCase{"NoEquals", "4321", "4321"}, DownloadCase{"EqualsLast", "/down.php?id=", ""},
                      DownloadCase{"NoLink", nullptr, ""},
                      // as the request line carries it: GBK bytes escaped, nothing else changed
                      DownloadCase{"OddCharacters", "/down.php?id=a b%zz中|", "a b%zz%D6%D0|"}),
    [](const ::testing::TestParamInfo<DownloadCase> &info) { return std::string(info.param.name); });

// --- End to end against the demo site --------------------------------------------------

class DemoSiteBookTest : public WithMainWindow<SiteTest<SuiteDemoSite>> {
protected:
    // These tests drive the main window alone and call it form.
    std::unique_ptr<TForm1> &form = form1;

    // One site serves all tests of a suite. The parameterised class derived from this one forms a
    // suite of its own and so starts and stops the site once more.
    static void SetUpTestSuite() { SuiteDemoSite::start(); }
    static void TearDownTestSuite() { SuiteDemoSite::stop(); }
    void SetUp() override
    {
        // A fatal failure in the base SetUp() ends only that function; the macro makes this one
        // stop too, before it uses a site or window that is not there.
        ASSERT_NO_FATAL_FAILURE(WithMainWindow::SetUp());
        ASSERT_TRUE(site.isRunning());
        openMainWindow();
    }
    void selectBook(int id)
    {
        const int row = form->addBookRow(QStringLiteral("1"), {site->base() + QStringLiteral("/book/%1.html").arg(id)});
        form->ListView1->selectRow(row);
    }
};

// The titles are in page order: the one at index k belongs to the file numbered k + 1, and their
// number is the expected count.
struct DemoBook {
    int id;
    std::vector<const char *> titles;
};

class DemoSiteChapterListTest : public DemoSiteBookTest, public ::testing::WithParamInterface<DemoBook> { };

TEST_P(DemoSiteChapterListTest, ListsTheBooksChaptersWithTheirAddresses)
{
    const DemoBook &book = GetParam();
    selectBook(book.id);
    form->ListView1DblClick();

    // The folder is numbered by the book, the files by the chapter: the first chapter of book 2 is
    // ".../html/0/2/1.html".
    const QString folder = site->base() + QStringLiteral("/files/article/html/0/%1/").arg(book.id);
    Rows expected;
    for (size_t k = 0; k < book.titles.size(); ++k)
        expected.emplace_back(QString::fromUtf8(book.titles[k]), folder + QStringLiteral("%1.html").arg(k + 1));
    EXPECT_EQ(chapterRows(*form), expected);
    EXPECT_EQ(form->wanzhengdizhi, folder);
    EXPECT_EQ(form->panelText(StatusPanel::ChapterCount), QStringLiteral("%1篇").arg(book.titles.size()));
    EXPECT_EQ(form->panelText(StatusPanel::ToolState), QStringLiteral("搜索完成"));
    EXPECT_TRUE(messages.messages.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Books, DemoSiteChapterListTest,
                         ::testing::Values(
                             // An entity in a title stays as the page has it.
                             DemoBook{1, {"第一章 观星台", "第二章 会说话的符纸", "第三章 风&amp;雨"}},
                             // A title across a line break keeps it.
                             DemoBook{2, {"第一章 灯城", "第二章 灯下\n旧约", "第三章 下凡"}}));

TEST_F(DemoSiteBookTest, IntroductionShowsTheBooksIntroduction)
{
    selectBook(1);
    form->N31Click();
    // The <br /> tags are part of the message. The expected text is one string without line
    // breaks, since the adjacent literals are joined.
    EXPECT_EQ(messages.messages, QStringList{QStringLiteral(
                                     "    少年陆衡在观星台上拾到一枚会发光的符纸，从此被卷进一场横跨星海的旧约。<br />"
                                     "    符可画山河，亦可画人心。<br />")});
}

TEST_F(DemoSiteBookTest, DownloadOpensTheTxtAddress)
{
    selectBook(3);
    form->N37Click();
    EXPECT_EQ(urls.urls, QStringList{site->base() + QStringLiteral("/modules/article/txtarticle.php?id=3")});
    EXPECT_TRUE(messages.messages.isEmpty());
}

// The window's own wiring: a double-click on the row and the two menu items.
TEST_F(DemoSiteBookTest, DoubleClickAndMenuItemsRunTheCommands)
{
    selectBook(1);
    // The window is shown so that the row has a place on the screen to click at.
    form->show();
    // An item view receives its mouse events on the viewport, and the row's rectangle is used in
    // the viewport's coordinates.
    QWidget *viewport = form->ListView1->viewport();
    const QPoint centre = form->ListView1->rowRect(0).center();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, centre);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, centre);
    EXPECT_EQ(form->ListView2->rowCount(), 3);

    form->N31->trigger();
    form->N37->trigger();
    // One message from the introduction and one address from the download: each menu item ran its
    // own command once, and the double-click before them reported nothing.
    EXPECT_EQ(messages.messages.size(), 1);
    EXPECT_EQ(urls.urls, QStringList{site->base() + QStringLiteral("/modules/article/txtarticle.php?id=1")});
}

} // namespace
