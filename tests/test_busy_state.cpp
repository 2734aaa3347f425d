// The busy state of each command that fills a list, watched on the main window's widgets as the
// command runs: every change it makes, in the order it makes it, against the command's order.
#include "Unit1.h"
#include "busy_state.h"
#include "printers.h"
#include "scripted_site.h"
#include "site_pages.h"
#include "ui_texts.h"
#include "window_fixtures.h"

#include <QEvent>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <span>
#include <vector>

namespace {

using sitepages::bookPage;
using sitepages::cataloguePage;
using sitepages::categoryRow;
using sitepages::listingPage;
using sitepages::pagination;
using sitepages::searchRow;

// Fills the eight row fields in the order the row patterns number them, so the position decides
// what a text means. Rows made with one base differ in the title alone; a count on a panel
// therefore tells how many rows a page held, not which ones.
QStringList bookFields(const QString &base, const QString &title)
{
    return {base + QStringLiteral("/book/1.html"),
            title,
            base + QStringLiteral("/read/1/9.html"),
            QStringLiteral("第九章"),
            QStringLiteral("作者"),
            QStringLiteral("30K"),
            QStringLiteral("24-05-01"),
            QStringLiteral("连载")};
}

// A book page with its catalogue link: the page of a single book found by the search.
QString bookPageWithCatalogue(const QString &title, const QString &catalogue)
{
    sitepages::Book book;
    book.title = title;
    book.latestAddress = QStringLiteral("/read/12/7.html");
    book.catalogue = catalogue;
    return bookPage(book);
}

// Writes down, in order, what happens to the widgets the busy state changes: the loading panels
// shown and hidden, the lists and the search button enabled and disabled (each announced by an
// event as it happens), the one handling of pending events, and the texts of the status panels.
// A label announces no new text, so the texts are compared at each of the other changes: texts
// set with nothing else in between are written down together, as one change.
class ChangeLog : public QObject {
public:
    // The texts read here are the baseline, so whatever the panels were given earlier leaves no
    // entry. The log hears the widgets for as long as it lives: Qt drops an event filter when the
    // filtering object is destroyed.
    explicit ChangeLog(TForm1 &form)
        : panels(form.StatusBar1->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)), texts(panelTexts())
    {
        // The map serves both to install the filter and to name the sender later. eventFilter()
        // looks names up with at(), which throws on a missing key, so a widget may be watched only
        // if it is listed here.
        names = {{form.Panel1, QStringLiteral("Panel1")},
                 {form.Panel2, QStringLiteral("Panel2")},
                 {form.ListView1, QStringLiteral("ListView1")},
                 {form.ListView2, QStringLiteral("ListView2")},
                 {form.Button1, QStringLiteral("Button1")}};
        for (const auto &[widget, name] : names)
            widget->installEventFilter(this);
        // The command handles the pending events once.
        QTimer::singleShot(0, this, [this] { note(QStringLiteral("handle events")); });
    }

    // The closing noteTexts() catches texts set after the last widget event, which nothing else
    // would write down. The count "panel 1 1篇" at the end of the single book search gets into the
    // list this way.
    QStringList changes()
    {
        noteTexts();
        return m_changes;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QString &name = names.at(watched);
        switch (event->type()) {
        case QEvent::Show:
            note(QStringLiteral("show ") + name);
            break;
        case QEvent::Hide:
            note(QStringLiteral("hide ") + name);
            break;
        case QEvent::EnabledChange:
            // Qt sends EnabledChange once the state has changed, so isEnabled() already gives the
            // new state and tells enabling from disabling.
            note((static_cast<QWidget *>(watched)->isEnabled() ? QStringLiteral("enable ") : QStringLiteral("disable "))
                 + name);
            break;
        default:
            break;
        }
        // False passes the event on to the widget, so being watched does not alter how the window
        // behaves.
        return false;
    }

private:
    QStringList panelTexts() const
    {
        QStringList all;
        for (const QLabel *panel : panels)
            all << panel->text();
        return all;
    }
    // Compares each panel with its last known text and joins the differences into one entry, by
    // panel number and not by the order of setting: "texts: panel 1 2篇, panel 5 搜索完成". A panel set
    // to the text it already has leaves no trace.
    void noteTexts()
    {
        const QStringList now = panelTexts();
        QStringList changed;
        for (int panel = 0; panel < now.size(); ++panel) {
            if (now[panel] != texts[panel])
                changed << QStringLiteral("panel %1 %2").arg(panel).arg(now[panel]);
        }
        // Moves the baseline forward, so that one change is not written down again at the next
        // event.
        texts = now;
        if (!changed.isEmpty())
            m_changes << QStringLiteral("texts: ") + changed.join(QStringLiteral(", "));
    }
    // Pending texts go in first, since they were set before the change being noted. Swapping the
    // two steps would put the busy text after the handling of events instead of before it.
    void note(const QString &change)
    {
        noteTexts();
        m_changes << change;
    }

    // Must stay declared before texts: members are initialised in order of declaration, and the
    // initialiser of texts calls panelTexts(), which walks this list.
    const QList<QLabel *> panels;
    QStringList texts;
    std::map<QObject *, QString> names;
    QStringList m_changes;
};

// These three strings stand above the lists that copy them, because objects of one file are
// initialised from top to bottom. The busy and done entries fit only where panel 5 alone has
// changed since the entry before.
const QString busy = QStringLiteral("texts: panel 5 ") + ui::busyText();
const QString done = QStringLiteral("texts: panel 5 ") + ui::doneText();
// Written by the zero timer that ChangeLog starts in its constructor. It fires when the command
// lets pending events run, so its place in the list is the moment of that handling; being single
// shot, it leaves one entry at most.
const QString pump = QStringLiteral("handle events");

class BusyStateOrderTest : public WithMainWindow<SiteTest<ScriptedSite>> {
protected:
    // A reference to the pointer, not a copy: it is bound before SetUp() runs and still gives the
    // window that form1 holds later.
    std::unique_ptr<TForm1> &form = form1;

    void SetUp() override
    {
        // A fatal failure inside the base SetUp() leaves only that function. The macro makes this
        // one return as well, before it touches a window that may not exist.
        ASSERT_NO_FATAL_FAILURE(WithMainWindow::SetUp());
        openMainWindow();
        // Qt sends a child its Show event only when its window is visible too. Without this call
        // the loading panels would leave no show or hide entries.
        form->show();
        const QString base = site.base();
        // Two rows, hence the count 2篇 that SearchWithAResultPage expects.
        site.set("/modules/article/search.php?button=+%BF%EC%CB%D9%CB%D1%CB%F7+&searchkey=many&searchtype=articlename",
                 {200,
                  listingPage(searchRow(bookFields(base, QStringLiteral("甲")))
                              + searchRow(bookFields(base, QStringLiteral("乙")))),
                  {}});
        site.set(
            "/modules/article/search.php?button=+%BF%EC%CB%D9%CB%D1%CB%F7+&searchkey=one&searchtype=articlename",
            {200, bookPageWithCatalogue(QStringLiteral("春江花月"), base + QStringLiteral("/read/12/index.html")), {}});
        // One row, and a pager whose prefix "/list/1_" gives "/list/1_2.html" for page 2. That
        // page has three rows, so the counts 1篇 and 3篇 tell the two pages apart.
        site.set("/modules/article/index.php?class=1&page=1",
                 {200,
                  listingPage(categoryRow(bookFields(base, QStringLiteral("丙"))),
                              pagination(base, QStringLiteral("3"), QStringLiteral("/list/1_"))),
                  {}});
        site.set("/list/1_2.html", {200,
                                    listingPage(categoryRow(bookFields(base, QStringLiteral("丁")))
                                                + categoryRow(bookFields(base, QStringLiteral("戊")))
                                                + categoryRow(bookFields(base, QStringLiteral("己")))),
                                    {}});
        // The address in the first field of bookFields(). Its catalogue link leads to the page
        // below, whose two chapters give the 2篇 on panel 3.
        site.set("/book/1.html",
                 {200, bookPageWithCatalogue(QStringLiteral("书"), base + QStringLiteral("/c/index.html")), {}});
        site.set("/c/index.html", {200,
                                   cataloguePage({{QStringLiteral("1.html"), QStringLiteral("第一章")},
                                                  {QStringLiteral("2.html"), QStringLiteral("第二章")}}),
                                   {}});
    }

    // The changes a command makes, after the count panels were given a text no count has.
    QStringList changesOf(const std::function<void()> &command)
    {
        // A count equal to the one already shown would leave no entry, so both panels first get a
        // text that differs from it. This has to come before the log is made, or the dashes would
        // be recorded as changes.
        form->setPanelText(StatusPanel::FoundCount, QStringLiteral("-"));
        form->setPanelText(StatusPanel::ChapterCount, QStringLiteral("-"));
        ChangeLog log(*form);
        command();
        return log.changes();
    }
};

// The lists and the button are disabled before events are handled; in a listing they are disabled
// after it.
const QStringList searchEntering = {QStringLiteral("show Panel1"),
                                    QStringLiteral("disable ListView1"),
                                    QStringLiteral("disable ListView2"),
                                    QStringLiteral("disable Button1"),
                                    busy,
                                    pump};
const QStringList listingEntering = {QStringLiteral("show Panel1"),
                                     busy,
                                     pump,
                                     QStringLiteral("disable ListView1"),
                                     QStringLiteral("disable ListView2"),
                                     QStringLiteral("disable Button1")};
// Holds no texts: in a listing they come last, and the count differs from page to page, so each
// test adds its own entry.
const QStringList listingLeaving = {QStringLiteral("hide Panel1"), QStringLiteral("enable ListView1"),
                                    QStringLiteral("enable ListView2"), QStringLiteral("enable Button1")};

TEST_F(BusyStateOrderTest, SearchWithAResultPage)
{
    form->Edit1->setText(QStringLiteral("many"));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. Count and done text are set with no widget event between them and so share one
    // entry.
    EXPECT_EQ(changesOf([&] { form->Button1Click(); }),
              (searchEntering
               + QStringList{QStringLiteral("texts: panel 1 2篇, panel 5 搜索完成"), QStringLiteral("hide Panel1"),
                             QStringLiteral("enable ListView1"), QStringLiteral("enable ListView2"),
                             QStringLiteral("enable Button1")}));
}

TEST_F(BusyStateOrderTest, SearchWithASingleBookPage)
{
    form->Edit1->setText(QStringLiteral("one"));
    // Here the done text lies between enabling the button and hiding the panel, and the count
    // comes after the hiding, so the two texts make separate entries.
    EXPECT_EQ(changesOf([&] { form->Button1Click(); }),
              (searchEntering
               + QStringList{QStringLiteral("enable ListView1"), QStringLiteral("enable ListView2"),
                             QStringLiteral("enable Button1"), done, QStringLiteral("hide Panel1"),
                             QStringLiteral("texts: panel 1 1篇")}));
}

TEST_F(BusyStateOrderTest, ListingAndItsPaging)
{
    EXPECT_EQ(changesOf([&] { form->N2Click(); }),
              (listingEntering + listingLeaving + QStringList{QStringLiteral("texts: panel 1 1篇, panel 5 搜索完成")}));
    // Runs on the window the first command left behind, so the two calls cannot change places. The
    // 3篇 comes from the page at "/list/1_2.html".
    EXPECT_EQ(changesOf([&] { form->N28Click(); }),
              (listingEntering + listingLeaving + QStringList{QStringLiteral("texts: panel 1 3篇, panel 5 搜索完成")}));
}

TEST_F(BusyStateOrderTest, ChapterList)
{
    // The row is added directly, so no search runs beforehand and the log holds the chapter
    // command alone.
    form->ListView1->selectRow(form->addBookRow(QStringLiteral("1"), bookFields(site.base(), QStringLiteral("书"))));
    EXPECT_EQ(changesOf([&] { form->ListView1DblClick(); }),
              (QStringList{QStringLiteral("disable ListView1"), QStringLiteral("disable ListView2"),
                           QStringLiteral("show Panel2"), QStringLiteral("disable Button1"), busy, pump,
                           QStringLiteral("enable ListView1"), QStringLiteral("enable ListView2"),
                           QStringLiteral("hide Panel2"), QStringLiteral("enable Button1"),
                           QStringLiteral("texts: panel 3 2篇, panel 5 搜索完成")}));
}

// The whole order of each command, texts included: above, texts set one after the other are seen
// together.
TEST(BusyStateOrders, EachCommandEntersAndLeavesInItsOwnOrder)
{
    using enum BusyStep;
    // std::span has no operator==, so the order is copied into a vector that EXPECT_EQ can compare
    // and print.
    const auto steps = [](std::span<const BusyStep> order) {
        return std::vector<BusyStep>(order.begin(), order.end());
    };
    // Pause changes none of the watched widgets, so its place is checked here and not by the
    // change logs.
    const struct {
        BusyEntering order;
        std::vector<BusyStep> steps;
    } entering[] = {
        {BusyEntering::Search, {ShowLoadingPanel, DisableLists, DisableSearchButton, ShowBusyText, PaintNow}},
        {BusyEntering::Listing, {ShowLoadingPanel, ShowBusyText, PaintNow, Pause, DisableLists, DisableSearchButton}},
        {BusyEntering::ChapterList, {DisableLists, ShowLoadingPanel, DisableSearchButton, ShowBusyText, PaintNow}},
    };
    for (const auto &c : entering)
        EXPECT_EQ(steps(enteringSteps(c.order)), c.steps) << int(c.order);
    // The order of neighbouring texts shows here. A chapter list sets the done text before the
    // count, yet its log entry names panel 3 before panel 5, because entries go by panel number.
    const struct {
        BusyLeaving order;
        std::vector<BusyStep> steps;
    } leaving[] = {
        {BusyLeaving::SearchSingleBook,
         {EnableLists, EnableSearchButton, ShowDoneText, HideLoadingPanel, ShowRowCount}},
        {BusyLeaving::SearchResultPage,
         {ShowRowCount, ShowDoneText, HideLoadingPanel, EnableLists, EnableSearchButton}},
        {BusyLeaving::Listing, {HideLoadingPanel, EnableLists, EnableSearchButton, ShowRowCount, ShowDoneText}},
        {BusyLeaving::ChapterList, {EnableLists, HideLoadingPanel, EnableSearchButton, ShowDoneText, ShowRowCount}},
    };
    for (const auto &c : leaving)
        EXPECT_EQ(steps(leavingSteps(c.order)), c.steps) << int(c.order);
}

} // namespace
