// The main window as it starts, its search box, banner link, popup menu and the wiring of its
// events to the handlers.
#include "Unit1.h"
#include "Unit2.h"
#include "markers.h"
#include "platform/programfolder.h"
#include "printers.h"
#include "shown_text.h"
#include "store_favourites.h"
#include "test_server.h"
#include "ui_texts.h"
#include "window_fixtures.h"

#include <QApplication>
#include <QCursor>
#include <QFocusEvent>
#include <QHeaderView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The text the search box holds while the user has typed nothing. The tests compare it whole, so
// the hint with one space added already counts as the user's own text and is left in place.
const QString hint = QStringLiteral("请输入关键字");

// Serves an empty page for any GET and opens the main window before each test, so a test can act
// on the controls and then read which pages were asked for, which messages were shown and which
// links were opened. form is a reference to the fixture's own pointer, so a test that calls
// form.reset() and openMainWindow() goes on with the new window under the same name.
class MainWindowTest : public WithMainWindow<SiteTest<TestServer>> {
protected:
    // These tests drive the main window alone and call it form.
    std::unique_ptr<TForm1> &form = form1;

    void SetUp() override
    {
        // A failed ASSERT in the base's SetUp only returns from that function. The macro passes
        // the failure on, so no window is opened on a half-prepared fixture.
        ASSERT_NO_FATAL_FAILURE(WithMainWindow::SetUp());
        // The route is added before the server starts, so no request can come in without an
        // answer. The pattern matches any path, which lets tests check the address asked for
        // without preparing a page for it.
        site.server().Get(".*", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("<html></html>", "text/html");
        });
        site.start();
        openMainWindow();
    }

    // Hands the event straight to the search box, so the test picks the focus reason and needs no
    // active window. sendEvent runs the handlers before it returns, which is why the event can
    // live on the stack and the text can be checked at once.
    void sendFocus(QEvent::Type type, Qt::FocusReason reason)
    {
        QFocusEvent event(type, reason);
        QApplication::sendEvent(form->Edit1, &event);
    }
};

TEST_F(MainWindowTest, WindowIsFixedWithoutMaximiseButton)
{
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Tolvane小说阅读器Ver2.0"));
    EXPECT_EQ(form->size(), QSize(824, 583));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form->windowIcon().isNull());
    EXPECT_EQ(form->font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(form->font().pixelSize(), 11);
    // The global pointer must name the very window the fixture owns, not just some window of the
    // same class.
    EXPECT_EQ(Form1, form.get());
}

TEST_F(MainWindowTest, ControlsLieAtTheirBounds)
{
    // Each rectangle is x, y, width and height in the coordinates of the widget's parent: Label1
    // at 8, 10 is measured from the corner of GroupBox2, not of the window. The status bar's 562 +
    // 21 gives 583, the window's full height.
    const std::pair<QWidget *, QRect> bounds[] = {
        {form->Image1, {8, 8, 817, 145}},        {form->Label3, {688, 120, 128, 26}},
        {form->GroupBox2, {8, 152, 585, 39}},    {form->Label1, {8, 10, 137, 31}},
        {form->Edit1, {80, 7, 321, 26}},         {form->Button1, {409, 7, 65, 25}},
        {form->Label2, {478, 12, 102, 24}},      {form->GroupBox1, {8, 199, 585, 357}},
        {form->ListView1, {3, 3, 579, 351}},     {form->Panel1, {176, 144, 201, 33}},
        {form->GroupBox3, {599, 152, 217, 404}}, {form->ListView2, {3, 3, 211, 398}},
        {form->Panel2, {19, 191, 174, 33}},      {form->StatusBar1, {0, 562, 824, 21}},
    };
    for (const auto &[widget, rect] : bounds) {
        SCOPED_TRACE(widget->metaObject()->className());
        EXPECT_EQ(widget->geometry(), rect);
    }
    EXPECT_EQ(form->Label1->parentWidget(), form->GroupBox2);
    EXPECT_EQ(form->Panel1->parentWidget(), form->GroupBox1);
    EXPECT_EQ(form->Panel2->parentWidget(), form->GroupBox3);
    EXPECT_EQ(form->Image1->pixmap().size(), QSize(810, 140));
    // Label3 has no text of its own. It is a clickable area on the banner: its x from 688 to 815
    // and y from 120 to 145 lie within Image1's rectangle, and the hand cursor is the sign that it
    // can be clicked.
    EXPECT_EQ(form->Label3->text(), QString());
    EXPECT_EQ(form->Label3->cursor().shape(), Qt::PointingHandCursor);
    for (QWidget *bold : {static_cast<QWidget *>(form->Label1), static_cast<QWidget *>(form->Edit1)}) {
        EXPECT_TRUE(bold->font().bold());
        EXPECT_EQ(bold->font().pixelSize(), 15);
    }
    EXPECT_EQ(form->Edit1->palette().color(QPalette::Text), QColor(Qt::blue));
    EXPECT_EQ(form->Label1->palette().color(QPalette::WindowText), QColor(Qt::blue));
    for (QLabel *panel : {form->Panel1, form->Panel2}) {
        EXPECT_EQ(panel->text(), QStringLiteral("请稍等,正在载入……"));
        // isVisible() is false for any child of a window that is not shown yet, so it would prove
        // nothing here. isVisibleTo() tells whether the panel would appear once the form is shown.
        EXPECT_FALSE(panel->isVisibleTo(form.get()));
        EXPECT_EQ(panel->palette().color(QPalette::Window), QColor(0xc0, 0xc0, 0xc0));
    }
}

TEST_F(MainWindowTest, StartStateOfListsPanelsAndFlags)
{
    const QStringList captions{QStringLiteral("编号"),     QString(),
                               QStringLiteral("标题"),     QString(),
                               QStringLiteral("最新章节"), QStringLiteral("作者"),
                               QStringLiteral("字数"),     QStringLiteral("更新"),
                               QStringLiteral("状态")};
    // A width of 0 stands for a hidden column, and the loop below derives the hidden state from
    // it. Columns 1 and 3 are the hidden ones and have no caption; they carry the book's and the
    // latest chapter's address.
    const int widths[] = {40, 0, 150, 0, 100, 90, 50, 70, 40};
    // A fatal check, because the loop reads nine columns by index and would go past the end of a
    // shorter list.
    ASSERT_EQ(form->ListView1->columnCount(), 9);
    for (int c = 0; c < 9; ++c) {
        EXPECT_EQ(form->ListView1->columnCaption(c), captions[c]);
        EXPECT_EQ(form->ListView1->columnWidth(c), widths[c]) << c;
        EXPECT_EQ(form->ListView1->isColumnHidden(c), widths[c] == 0) << c;
    }
    EXPECT_EQ(form->ListView1->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(form->ListView1->selectionBehavior(), QAbstractItemView::SelectRows);
    ASSERT_EQ(form->ListView2->columnCount(), 2);
    EXPECT_EQ(form->ListView2->columnCaption(0), QStringLiteral("章节标题"));
    EXPECT_EQ(form->ListView2->columnCaption(1), QStringLiteral("1"));
    EXPECT_EQ(form->ListView2->columnWidth(0), 190);
    EXPECT_TRUE(form->ListView2->isColumnHidden(1));
    EXPECT_EQ(form->ListView2->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(form->ListView2->rowCount(), 0);

    // The panels come in pairs, a caption and then its value: panel 0 says what is counted and
    // panel 1 holds the count. The loop turns 0 to 5 into StatusPanel, so the enum has to keep
    // this order.
    const QStringList texts{QStringLiteral("共搜索到:"),   QStringLiteral("0篇"),
                            QStringLiteral("当前总章节:"), QString(),
                            QStringLiteral("工具状态:"),   QString()};
    for (int p = 0; p < 6; ++p)
        EXPECT_EQ(form->panelText(StatusPanel(p)), texts[p]) << p;
    EXPECT_EQ(form->Label2->text(), QStringLiteral("当前页数:0/0"));
    EXPECT_EQ(form->Edit1->text(), hint);
    EXPECT_EQ(form->Button1->text(), QStringLiteral("搜索"));
    EXPECT_FALSE(form->N1->isChecked());
    EXPECT_FALSE(form->N12->isChecked());
    // The favourites are shown at start.
    EXPECT_TRUE(form->N34->isChecked());
    // The page state is kept as text and is empty until a page has been read. A command that needs
    // a number from it therefore fails at this stage, which
    // FailingCommandShowsItsErrorThroughTheGuard makes use of.
    for (const QString *field : {&form->fenyejici, &form->dangqianfenye, &form->dangqianyemian, &form->wanzhengdizhi})
        EXPECT_EQ(*field, QString());
}

// The stored favourites are listed at start, yet panel 1 and the page label keep their texts.
TEST_F(MainWindowTest, StartsWithTheFavouritesListed)
{
    // The favourites are listed while a window opens, so the window from SetUp is dropped first,
    // the entry is stored, and a new window is opened to read it.
    form.reset();
    const QStringList fields{QStringLiteral("http://site.example/book/1.html"),
                             QStringLiteral("书名"),
                             QStringLiteral("http://site.example/read/1/9.html"),
                             QStringLiteral("第九章"),
                             QStringLiteral("作者"),
                             QStringLiteral("9000"),
                             QStringLiteral("2024-01-01"),
                             QStringLiteral("连载中")};
    // The eight fields line up with columns 1 to 8 of the result list: the book's address goes to
    // hidden column 1, the title to column 2, the status to column 8. Column 0 is the row's number
    // and is not part of the stored value.
    store::writeFavourite(1, store::favouriteValue(fields));
    openMainWindow();

    ASSERT_EQ(form->ListView1->rowCount(), 1);
    EXPECT_EQ(form->ListView1->text(0, BookColumn::DisplayNumber), QStringLiteral("1"));
    EXPECT_EQ(form->ListView1->fields(0), fields);
    EXPECT_TRUE(form->N34->isChecked());
    EXPECT_FALSE(form->N1->isChecked());
    EXPECT_FALSE(form->N12->isChecked());
    EXPECT_EQ(form->panelText(StatusPanel::FoundCount), QStringLiteral("0篇"));
    EXPECT_EQ(form->Label2->text(), QStringLiteral("当前页数:0/0"));
    EXPECT_EQ(form->Edit1->text(), hint);
    // Listing the favourites needs the store alone; opening the window must not ask the site for
    // anything.
    EXPECT_TRUE(site.requests().empty());
}

// Texts taken from pages are shown as they are, neither bold nor decoded: the page label with a
// page total read from a page, and every status-bar panel.
TEST_F(MainWindowTest, PageTextsInLabelsAreShownAsTheyAre)
{
    // Taking direct children only keeps labels nested deeper out of the list, so index p is panel
    // p.
    const auto panels = form->StatusBar1->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(panels.size(), 6);
    // The three totals cover a tag, an entity and a tag with an attribute. Each must come out
    // character for character.
    for (const QString &total :
         {QStringLiteral("<b>5</b>"), QStringLiteral("5&lt;"), QStringLiteral("<font color=red>5</font>")}) {
        // The total is whatever stands between the two markers. With no page chosen before, the
        // current page becomes 1, so the first round shows 1/<b>5</b> after the caption.
        form->getMessage(markers::pageCountLeft() + total + markers::pageCountRight());
        EXPECT_EQ(form->Label2->text(), QStringLiteral("当前页数:1/") + total);
        // Qt would guess rich text from the tags and draw "<b>5</b>" as a bold 5.
        EXPECT_EQ(form->Label2->textFormat(), Qt::PlainText);
        for (int p = 0; p < 6; ++p) {
            form->setPanelText(StatusPanel(p), total);
            EXPECT_EQ(panels[p]->text(), total);
            EXPECT_EQ(panels[p]->textFormat(), Qt::PlainText) << p;
        }
    }
}

// No label of either window reads its text as HTML.
TEST_F(MainWindowTest, EveryLabelOfBothWindowsIsPlainText)
{
    // A QLabel starts out with AutoText, which guesses the format from the text. A label added to
    // either window without an explicit plain format therefore fails here, even if its present
    // text looks harmless.
    const auto reader = makeReaderWindow(*form, ReaderActivation::AsInTheProgram);
    for (const QWidget *window : {static_cast<QWidget *>(form.get()), static_cast<QWidget *>(reader.get())}) {
        const auto labels = window->findChildren<QLabel *>();
        ASSERT_FALSE(labels.isEmpty());
        for (const QLabel *label : labels) {
            SCOPED_TRACE(label->text().toStdString());
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
}

// Panels 0 to 4 keep their widths; the last one is at least as wide as given and reaches the
// window's right edge, so the busy text shows whole.
TEST_F(MainWindowTest, StatusPanelsHaveFixedWidthsAndTheLastReachesTheRightEdge)
{
    // The first five widths add up to 700 of the window's 824 pixels, so the last panel can grow
    // well beyond its minimum of 50.
    const int widths[] = {60, 300, 80, 200, 60, 50};
    const auto panels = form->StatusBar1->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(panels.size(), 6);
    for (int p = 0; p < 5; ++p) {
        EXPECT_EQ(panels[p]->minimumWidth(), widths[p]);
        EXPECT_EQ(panels[p]->maximumWidth(), widths[p]);
    }
    EXPECT_EQ(panels[5]->minimumWidth(), widths[5]);

    // The panels get their final positions from the layout when the window is shown, so the
    // measurements below have to wait for that. The minimum and maximum widths above hold without
    // it.
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QLabel *const last = panels[int(StatusPanel::ToolState)];
    const QRect bounds(last->mapTo(form.get(), QPoint(0, 0)), last->size());
    // QRect::right() is the last pixel inside the rectangle, left + width - 1. In a window 824
    // pixels wide the edge is therefore 823.
    EXPECT_EQ(bounds.right(), form->width() - 1);
    // The right-hand side is the last pixel of panel 4, its left edge plus 60 - 1. Starting beyond
    // it means that the two panels do not overlap.
    EXPECT_GT(bounds.left(), panels[4]->mapTo(form.get(), QPoint(0, 0)).x() + widths[4] - 1);
    for (const QString &text : {ui::busyText(), ui::doneText()}) {
        form->setPanelText(StatusPanel::ToolState, text);
        // Compares the room inside the label's frame with the drawn width of the text, so neither
        // text is cut off.
        EXPECT_GE(last->contentsRect().width(), last->fontMetrics().horizontalAdvance(text)) << text.toStdString();
    }
}

TEST_F(MainWindowTest, ResultListHasFocusAndTabOrderRunsThroughTheControls)
{
    // Asked of the form, focusWidget() names the child that gets the keyboard once the window is
    // active, so the check works on a window that was never shown.
    EXPECT_EQ(form->focusWidget(), form->ListView1);
    const QList<QWidget *> order{form->ListView1, form->Edit1, form->Button1, form->ListView2};
    QList<QWidget *> seen;
    QWidget *w = form->ListView1;
    // The focus chain is a ring through all the window's widgets, including some that Tab never
    // stops at. The loop notes the four controls in the order it meets them and ends when it is
    // back at the result list.
    do {
        if (order.contains(w) && !seen.contains(w))
            seen << w;
        w = w->nextInFocusChain();
    } while (w != form->ListView1);
    EXPECT_EQ(seen, order);
}

TEST_F(MainWindowTest, PopupMenuItemsInOrder)
{
    // An empty text marks a separator. The loop below checks isSeparator() against it, so this
    // list and topItems must stay the same length and in step.
    const QStringList top{QStringLiteral("书籍分类"),
                          QStringLiteral("排 行 榜"),
                          QString(),
                          QStringLiteral("首  页"),
                          QStringLiteral("上一页"),
                          QStringLiteral("下一页"),
                          QStringLiteral("尾  页"),
                          QString(),
                          QStringLiteral("查看介绍"),
                          QString(),
                          QStringLiteral("收藏此书"),
                          QStringLiteral("删除收藏"),
                          QStringLiteral("我的收藏"),
                          QString(),
                          QStringLiteral("下载此书")};
    const QList<QAction *> topItems{form->N1,  form->N12, form->N25, form->N26, form->N27,
                                    form->N28, form->N29, form->N30, form->N31, form->N35,
                                    form->N32, form->N33, form->N34, form->N36, form->N37};
    // Comparing the whole list also catches an item that was added, lost or moved. The N numbers
    // do not follow the menu's order: N35 stands between N31 and N32.
    EXPECT_EQ(form->PopupMenu1->actions(), topItems);
    for (int i = 0; i < topItems.size(); ++i) {
        EXPECT_EQ(topItems[i]->text(), top[i]) << i;
        EXPECT_EQ(topItems[i]->isSeparator(), top[i].isEmpty()) << i;
        EXPECT_TRUE(topItems[i]->isEnabled());
    }
    EXPECT_EQ(form->N1->menu(), form->N1Menu);
    EXPECT_EQ(form->N12->menu(), form->N12Menu);
    // Qt ignores setChecked() on an action that is not checkable, so without this flag the marks
    // could never be set.
    for (QAction *flag : {form->N1, form->N12, form->N34})
        EXPECT_TRUE(flag->isCheckable());

    const QStringList categories{QStringLiteral("玄幻|魔法"), QStringLiteral("武侠|修真"), QStringLiteral("现代|都市"),
                                 QStringLiteral("历史|军事"), QStringLiteral("浪漫|言情"), QStringLiteral("网游|竞技"),
                                 QStringLiteral("科幻|灵异"), QStringLiteral("美文|同人"), QStringLiteral("其他|类型"),
                                 QStringLiteral("完成|作品")};
    const QList<QAction *> categoryItems{form->N2, form->N3, form->N4, form->N5,  form->N6,
                                         form->N7, form->N8, form->N9, form->N10, form->N11};
    EXPECT_EQ(form->N1Menu->actions(), categoryItems);
    for (int i = 0; i < categoryItems.size(); ++i)
        EXPECT_EQ(categoryItems[i]->text(), categories[i]);

    const QStringList rankings{QStringLiteral("总排行榜"), QStringLiteral("总推荐榜"), QStringLiteral("月排行榜"),
                               QStringLiteral("月推荐榜"), QStringLiteral("周排行榜"), QStringLiteral("周推荐榜"),
                               QStringLiteral("最新入库"), QStringLiteral("最近更新"), QStringLiteral("原创更新"),
                               QStringLiteral("转载更新"), QStringLiteral("总收藏榜"), QStringLiteral("字数排行")};
    const QList<QAction *> rankingItems{form->N13, form->N14, form->N15, form->N16, form->N17, form->N18,
                                        form->N19, form->N20, form->N21, form->N22, form->N23, form->N24};
    EXPECT_EQ(form->N12Menu->actions(), rankingItems);
    for (int i = 0; i < rankingItems.size(); ++i)
        EXPECT_EQ(rankingItems[i]->text(), rankings[i]);
}

// Triggering a checkable action flips its mark before its handler runs. The mark is set at start,
// so a bare flip would clear it on the first trigger and set it again on the second; checking
// after each one shows that the handler puts it right.
TEST_F(MainWindowTest, ChoosingMyFavouritesDoesNotToggleItsMarkByItself)
{
    form->N34->trigger();
    EXPECT_TRUE(form->N34->isChecked());
    form->N34->trigger();
    EXPECT_TRUE(form->N34->isChecked());
}

// Focus moves into and out of the box; moves between windows do not count.
TEST_F(MainWindowTest, HintTextOnEnteringAndLeavingTheBox)
{
    // Each row gives the text before, the event with its reason, and the text expected after.
    // ActiveWindowFocusReason is what Qt sends when the user switches windows; those rows must
    // leave the text alone, be it the hint or an empty box. Two spaces are not empty, so they do
    // not bring the hint back.
    struct Case {
        QString before;
        QEvent::Type event;
        Qt::FocusReason reason;
        QString after;
    } cases[] = {
        {hint, QEvent::FocusIn, Qt::MouseFocusReason, QString()},
        {hint, QEvent::FocusIn, Qt::TabFocusReason, QString()},
        {hint, QEvent::FocusIn, Qt::ActiveWindowFocusReason, hint},
        {hint + QStringLiteral(" "), QEvent::FocusIn, Qt::MouseFocusReason, hint + QStringLiteral(" ")},
        {QStringLiteral("斗罗"), QEvent::FocusIn, Qt::MouseFocusReason, QStringLiteral("斗罗")},
        {QString(), QEvent::FocusOut, Qt::TabFocusReason, hint},
        {QString(), QEvent::FocusOut, Qt::ActiveWindowFocusReason, QString()},
        {QStringLiteral("  "), QEvent::FocusOut, Qt::TabFocusReason, QStringLiteral("  ")},
        {QStringLiteral("斗罗"), QEvent::FocusOut, Qt::MouseFocusReason, QStringLiteral("斗罗")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before.toStdString() + " " + std::to_string(int(c.reason)));
        form->Edit1->setText(c.before);
        sendFocus(c.event, c.reason);
        EXPECT_EQ(form->Edit1->text(), c.after);
    }
}

// Enter with any modifiers searches, also while the search button is disabled.
TEST_F(MainWindowTest, EnterInTheBoxSearchesEvenWhileTheButtonIsDisabled)
{
    const Qt::KeyboardModifiers modifiers[] = {Qt::NoModifier, Qt::ShiftModifier,
                                               Qt::ControlModifier | Qt::AltModifier};
    // Counts across both loops, since the server keeps all requests: two keys with three modifier
    // sets end at 6.
    int expected = 0;
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        for (Qt::KeyboardModifiers mod : modifiers) {
            // A finished search enables the button again, so it has to be disabled anew in each
            // round for the key to meet a disabled button.
            form->Button1->setEnabled(false);
            form->Edit1->setText(QStringLiteral("ab"));
            QTest::keyClick(form->Edit1, key, mod);
            ++expected;
            // The count is read right after the key press because the search runs to its end
            // inside the key's handler. The button and the status text checked next are the marks
            // of that end.
            ASSERT_EQ(int(site.requests().size()), expected);
            EXPECT_TRUE(form->Button1->isEnabled());
            EXPECT_EQ(form->panelText(StatusPanel::ToolState), QStringLiteral("搜索完成"));
        }
    }
    // A position of 0 means that the target begins with the search address, whatever parameters
    // follow.
    EXPECT_EQ(site.requests().back().target.find("/modules/article/search.php?"), 0u);
    // Other keys reach the box and search nothing.
    form->Edit1->clear();
    QTest::keyClicks(form->Edit1, QStringLiteral("xy"));
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("xy"));
    EXPECT_EQ(int(site.requests().size()), expected);
    EXPECT_TRUE(messages.messages.isEmpty());
}

// The search button with the focus is clicked by Return, keypad Enter and Space: Tab from the
// search box to the button, press the key, the search runs.
TEST_F(MainWindowTest, TheFocusedSearchButtonIsClickedByReturnEnterAndSpace)
{
    form->show();
    form->activateWindow();
    // Without an active window QApplication::focusWidget() is null, and the key presses below
    // would have no receiver. Platforms that cannot activate a window skip the test instead of
    // failing it.
    if (!QTest::qWaitForWindowActive(form.get()))
        GTEST_SKIP() << "the platform gives no window activation";
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Enter, Qt::KeypadModifier}, {Qt::Key_Space, Qt::NoModifier}};
    std::size_t searches = 0;
    for (const auto &[key, modifiers] : keys) {
        SCOPED_TRACE(key);
        form->Edit1->setFocus(Qt::MouseFocusReason);
        form->Edit1->setText(QStringLiteral("ab"));
        // Tab goes through Qt's own focus handling, so this step also depends on the button
        // following the search box in the tab order.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), form->Button1);
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        // The expected count is raised inside the check, which evaluates it once: each key must
        // cause exactly one more request, not two from press and release.
        ASSERT_EQ(site.requests().size(), ++searches);
        // The closing & proves that the key is exactly ab and not the start of a longer word.
        EXPECT_NE(site.requests().back().target.find("searchkey=ab&"), std::string::npos);
        EXPECT_EQ(form->panelText(StatusPanel::ToolState), QStringLiteral("搜索完成"));
    }
    EXPECT_TRUE(messages.messages.isEmpty());
}

TEST_F(MainWindowTest, BannerLinkOpensTheSiteInTheBrowser)
{
    QTest::mouseClick(form->Label3, Qt::LeftButton);
    EXPECT_EQ(urls.urls, QStringList{site.base()});
    // The earlier click stays recorded, so a size still at 1 means that the right button opened
    // nothing.
    QTest::mouseClick(form->Label3, Qt::RightButton);
    EXPECT_EQ(urls.urls.size(), 1);
}

// Without a browser the user is told the address, to open it by hand.
TEST_F(MainWindowTest, BannerLinkWithoutABrowserNamesTheAddress)
{
    // Makes the recorder report that no browser could be opened. The address is still noted, which
    // shows that opening was tried before the message came.
    urls.opens = false;
    QTest::mouseClick(form->Label3, Qt::LeftButton);
    EXPECT_EQ(urls.urls, QStringList{site.base()});
    ASSERT_EQ(messages.messages.size(), 1);
    EXPECT_EQ(messages.messages.front(), platform::browserFailureMessage(site.base()));
    // The line above compares the message with the function that makes it and would hold for any
    // wording. This one makes sure that the address is really in it.
    EXPECT_TRUE(messages.messages.front().contains(site.base()));
}

TEST_F(MainWindowTest, PopupOpensOnlyOnARightPressInTheResultList)
{
    form->show();
    // An item view gets its mouse events through its viewport, so the clicks are sent there and
    // not to the list itself.
    QTest::mouseClick(form->ListView1->viewport(), Qt::LeftButton);
    EXPECT_FALSE(form->PopupMenu1->isVisible());
    QTest::mouseClick(form->ListView2->viewport(), Qt::RightButton);
    EXPECT_FALSE(form->PopupMenu1->isVisible());
    // On empty space of the result list.
    QTest::mousePress(form->ListView1->viewport(), Qt::RightButton, {}, QPoint(200, 300));
    EXPECT_TRUE(form->PopupMenu1->isVisible());
    form->PopupMenu1->hide();
    // Calls the handler directly with the middle button, to show that the handler itself tells the
    // buttons apart.
    form->ListView1MouseDown(Qt::MiddleButton, QPoint());
    EXPECT_FALSE(form->PopupMenu1->isVisible());
}

// The menu's top-left corner lies at the cursor, for a press on a row as on empty space.
TEST_F(MainWindowTest, PopupOpensAtTheCursor)
{
    form->show();
    form->addBookRow(QStringLiteral("1"), QStringList(8, QStringLiteral("书")));
    const QPoint onRow = form->ListView1->rowRect(0).center();
    // Each pair holds the place of the press and a different place for the cursor. A menu placed
    // by the event's position would miss the expected corner, so the test tells the two sources
    // apart.
    const std::pair<QPoint, QPoint> cases[] = {
        {onRow, QPoint(40, 50)},
        {QPoint(200, 300), QPoint(120, 30)},
    };
    for (const auto &[press, cursor] : cases) {
        QCursor::setPos(cursor);
        if (QCursor::pos() != cursor)
            GTEST_SKIP() << "the platform does not move the cursor";
        QTest::mousePress(form->ListView1->viewport(), Qt::RightButton, {}, press);
        ASSERT_TRUE(form->PopupMenu1->isVisible());
        EXPECT_EQ(form->PopupMenu1->pos(), cursor);
        form->PopupMenu1->hide();
    }
}

// Only a double-click of the left button opens a book or a chapter.
TEST_F(MainWindowTest, DoubleClickOfOtherButtonsOpensNothing)
{
    form->show();
    const int book =
        form->addBookRow(QStringLiteral("1"), {site.base() + QStringLiteral("/book/1.html"), QStringLiteral("书")});
    // Both lists get a selected row with an address, so a double-click taken by mistake would have
    // something to open and would show up as a request.
    form->ListView1->selectRow(book);
    form->ListView2->appendRow({QStringLiteral("第一章"), {site.base() + QStringLiteral("/read/1.html")}});
    form->ListView2->selectRow(0);

    for (RowList *list : {form->ListView1, form->ListView2}) {
        for (Qt::MouseButton button : {Qt::MiddleButton, Qt::RightButton}) {
            const QPoint at = list->rowRect(0).center();
            // The event is built by hand so that the double-click arrives alone.
            // QTest::mouseDClick would send presses as well, and a right press in the result list
            // opens the popup menu.
            QMouseEvent dblClick(QEvent::MouseButtonDblClick, at, list->viewport()->mapToGlobal(at), button, button,
                                 Qt::NoModifier);
            QApplication::sendEvent(list->viewport(), &dblClick);
            form->PopupMenu1->hide();
        }
    }
    EXPECT_TRUE(site.requests().empty());
    EXPECT_TRUE(messages.messages.isEmpty());

    // The left button opens the book: its page is asked for.
    const QPoint at = form->ListView1->rowRect(book).center();
    QMouseEvent dblClick(QEvent::MouseButtonDblClick, at, form->ListView1->viewport()->mapToGlobal(at), Qt::LeftButton,
                         Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form->ListView1->viewport(), &dblClick);
    ASSERT_FALSE(site.requests().empty());
    // The first request is the one that matters, as opening a book may ask for more pages after
    // it. The target holds the path without the server's address.
    EXPECT_EQ(site.requests().front().target, "/book/1.html");
}

// A handler that fails shows its message; the program runs on.
TEST_F(MainWindowTest, FailingCommandShowsItsErrorThroughTheGuard)
{
    // No page has been read yet, so the command tries to turn an empty string into a number. The
    // current page has been set to 1 before that and keeps the value after the failure.
    form->N26->trigger();
    EXPECT_EQ(messages.messages, QStringList{QStringLiteral("'' is not a valid integer value")});
    EXPECT_EQ(form->dangqianfenye, QStringLiteral("1"));
}

// A command that disables the focused result list leaves the search box alone.
TEST_F(MainWindowTest, DisablingTheFocusedListDoesNotEnterTheSearchBox)
{
    form->show();
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form.get()))
        GTEST_SKIP() << "the platform gives no window activation";
    form->ListView1->setFocus();
    ASSERT_TRUE(form->ListView1->hasFocus());
    // Qt passes the focus on along the tab order when the focused widget is disabled, and the
    // search box comes right after the result list. Entering it that way would wipe the hint, as a
    // Tab does.
    form->ListView1->setEnabled(false);
    EXPECT_FALSE(form->Edit1->hasFocus());
    EXPECT_EQ(form->Edit1->text(), hint);
    form->ListView1->setEnabled(true);
}

// Texts of any length reach the page label and the panels only as far as they can show; the
// page total itself is kept whole.
TEST_F(MainWindowTest, LabelsHoldABoundedText)
{
    const QString total(10'000'000, QLatin1Char('9'));
    form->getMessage(markers::pageCountLeft() + total + markers::pageCountRight());
    // The bound applies to what is displayed, not to the value: all ten million digits stay in the
    // field.
    EXPECT_EQ(form->fenyejici, total);
    EXPECT_LE(form->Label2->text().size(), ui::shownTextLimit);
    EXPECT_TRUE(form->Label2->text().startsWith(QStringLiteral("当前页数:1/999")));

    const QString title(1'000'000, QChar(0x4e66)); // 书
    form->setPanelText(StatusPanel::ChapterCount, title);
    EXPECT_LE(form->panelText(StatusPanel::ChapterCount).size(), ui::shownTextLimit);
    // The shown text must be a plain beginning of the title, with no mark added where it is cut.
    EXPECT_TRUE(title.startsWith(form->panelText(StatusPanel::ChapterCount)));
}

// Every window carries the program's icon: the main window, the reader and the message boxes.
TEST_F(MainWindowTest, EveryWindowCarriesTheProgramsIcon)
{
    const auto reader = makeReaderWindow(*form, ReaderActivation::AsInTheProgram);
    const QIcon icon = QApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    const QImage picture(QStringLiteral(":/icon.png"));
    ASSERT_FALSE(picture.isNull());
    // A pixmap keeps its pixels premultiplied.
    EXPECT_EQ(icon.pixmap(picture.size()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
              picture.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    // A top-level widget without an icon of its own reports the application's icon. Equal cache
    // keys below mean that the windows share that icon, not merely one that looks alike.
    QWidget box; // a window of its own, as a message box is
    for (const QWidget *window : {static_cast<const QWidget *>(form.get()), static_cast<const QWidget *>(reader.get()),
                                  static_cast<const QWidget *>(&box)})
        EXPECT_EQ(window->windowIcon().cacheKey(), icon.cacheKey());
}

// The first key in a list without a current row picks a row counted from the first, as it does
// on the platform (Qt would make the first row current without selecting it, so a Down would
// select the second): at start with the favourites listed, and after a fill.
constexpr int keyTestRows = 60;

struct FirstKeyCase {
    // Becomes the last part of the test's name, so it has to be unique and made of letters and
    // digits.
    const char *name;
    Qt::Key key;
    int row; // -1: the row PageDown reaches from the first row
};

class FirstKeyTest : public MainWindowTest, public ::testing::WithParamInterface<FirstKeyCase> {
protected:
    static constexpr int rows = keyTestRows;

    // Gives -1 when nothing is selected, a value that no row can have.
    static int selectedRow(const RowList *list) { return list->selectedRow().value_or(-1); }

    // Presses the case's key in a list with the focus and no current row, and checks the row it
    // selects and that Down goes on from there.
    void checkFirstKey(RowList *list)
    {
        ASSERT_TRUE(list->hasFocus());
        ASSERT_EQ(selectedRow(list), -1);
        const FirstKeyCase &c = GetParam();
        QTest::keyClick(list, c.key);
        const int row = selectedRow(list);
        // How far PageDown goes depends on the list's height and the font, so no fixed row can be
        // given. The expected row is measured instead: select the first row, press PageDown and
        // compare. The selection is then set back to the row the first key gave, so that the Down
        // check starts there.
        if (c.row >= 0) {
            EXPECT_EQ(row, c.row);
        } else {
            list->selectRow(0);
            QTest::keyClick(list, Qt::Key_PageDown);
            EXPECT_EQ(row, selectedRow(list));
            EXPECT_GT(row, 0);
            list->selectRow(row);
        }
        // End selects row 59 of 60, and there is no row below it to go to, so that case skips this
        // step. After a first Down on row 0, the next Down must give row 1.
        if (row >= 0 && row + 1 < rows) {
            QTest::keyClick(list, Qt::Key_Down);
            EXPECT_EQ(selectedRow(list), row + 1);
        }
    }

    bool showActive()
    {
        form->show();
        form->activateWindow();
        return QTest::qWaitForWindowActive(form.get());
    }
};

TEST_P(FirstKeyTest, AtStartWithTheFavouritesListed)
{
    form.reset();
    // The store's keys count from 1. Only the address and the title are filled, but the value
    // still needs all eight fields.
    for (int key = 1; key <= rows; ++key) {
        store::writeFavourite(
            key, store::favouriteValue({QStringLiteral("http://s/b/%1.html").arg(key), QStringLiteral("书%1").arg(key),
                                        QString(), QString(), QString(), QString(), QString(), QString()}));
    }
    openMainWindow();
    ASSERT_EQ(form->ListView1->rowCount(), rows);
    if (!showActive())
        GTEST_SKIP() << "the platform gives no window activation";
    // The result list has the focus from the start, so unlike the tests below this one sets none.
    checkFirstKey(form->ListView1);
}

TEST_P(FirstKeyTest, AfterAFillOfEitherList)
{
    if (!showActive())
        GTEST_SKIP() << "the platform gives no window activation";
    for (RowList *list : {form->ListView1, form->ListView2}) {
        SCOPED_TRACE(list == form->ListView1 ? "result list" : "chapter list");
        list->selectRow(0);
        list->clear();
        for (int row = 0; row < rows; ++row)
            list->appendRow({QString::number(row + 1), {QStringLiteral("a%1").arg(row)}});
        // The rows are in place before the focus comes, because it is on gaining the focus that Qt
        // makes the first row of a filled list current without selecting it.
        list->setFocus(Qt::TabFocusReason);
        checkFirstKey(list);
    }
}

// In a list of one row every one of those keys selects it.
TEST_P(FirstKeyTest, InAListOfOneRow)
{
    if (!showActive())
        GTEST_SKIP() << "the platform gives no window activation";
    RowList *list = form->ListView2;
    list->appendRow({QStringLiteral("第一章"), {QStringLiteral("1.html")}});
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(list->hasFocus());
    ASSERT_EQ(selectedRow(list), -1);
    // checkFirstKey does not fit here: it expects End to reach row 59 and PageDown to go beyond
    // the first row. With one row, all five keys must end on row 0.
    QTest::keyClick(list, GetParam().key);
    EXPECT_EQ(selectedRow(list), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, FirstKeyTest,
                         ::testing::Values(FirstKeyCase{"Down", Qt::Key_Down, 0}, FirstKeyCase{"Up", Qt::Key_Up, 0},
                                           FirstKeyCase{"Home", Qt::Key_Home, 0},
                                           FirstKeyCase{"End", Qt::Key_End, keyTestRows - 1},
                                           FirstKeyCase{"PageDown", Qt::Key_PageDown, -1}),
                         [](const auto &info) { return std::string(info.param.name); });

// A message box is never larger than the screen: a long text scrolls inside it and is there
// whole; a short one shows in the plain box as before.
struct BoxCase {
    const char *name;
    QString text;
};

// Builds on the main window's fixture, so the boxes appear while the program's window exists, as
// they do in use.
class MessageBoxTest : public MainWindowTest, public ::testing::WithParamInterface<BoxCase> { };

TEST_P(MessageBoxTest, FitsTheScreenAndHoldsTheWholeText)
{
    const QString &text = GetParam().text;
    const MessageRecorder realBoxes{MessageRecorder::RealBoxes()}; // real message boxes from here on
    // A default QRect is not valid, so the check after the call can tell that the timer found no
    // box.
    QRect shown;
    QRect screen;
    QString held;
    bool plainBox = false;
    QString plainText;
    // showMessage returns only when the box is closed, so the code that inspects and closes it
    // must be queued beforehand. The timer fires once the box's own event loop runs. The results
    // go to the locals above, which outlive the call.
    QTimer::singleShot(0, qApp, [&] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box)
            return;
        // The frame counts the title bar and borders too, so the whole window is measured. It is
        // read before close(), after which the box may be gone.
        shown = box->frameGeometry();
        screen = box->screen()->availableGeometry();
        // The cast succeeds for the plain box alone; a long text is held by a text view instead,
        // which the loop below finds.
        if (auto *messageBox = qobject_cast<QMessageBox *>(box)) {
            plainBox = true;
            plainText = messageBox->text();
        }
        for (const QPlainTextEdit *view : box->findChildren<QPlainTextEdit *>())
            held = view->toPlainText();
        box->close();
    });
    platform::showMessage(text);
    ASSERT_TRUE(shown.isValid()) << "no box was shown";
    EXPECT_LE(shown.width(), screen.width());
    EXPECT_LE(shown.height(), screen.height());
    // A box can be small enough and still hang over an edge, so its position is checked as well as
    // its size.
    EXPECT_TRUE(screen.contains(shown)) << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                                        << shown.height();
    // Splits the cases by far: the short text has 9 characters, the next longer one 20,000.
    if (text.size() < 100) {
        EXPECT_TRUE(plainBox);
        EXPECT_EQ(plainText, text);
    } else {
        // Every character, in order; a very long line may be broken for the view.
        EXPECT_EQ(held.size(), text.size() + held.count(QLatin1Char('\n')) - text.count(QLatin1Char('\n')));
        // Breaking a long line adds newlines, so they are taken out of both sides before
        // comparing. The text of 20,000 lines leaves 60,000 characters on each side.
        EXPECT_EQ(QString(held).remove(QLatin1Char('\n')), QString(text).remove(QLatin1Char('\n')));
    }
}

// The long texts strain the box in different ways: one is a single line of a million characters,
// one is very tall with 20,000 short lines, and one offers no space at which to wrap.
INSTANTIATE_TEST_SUITE_P(Texts, MessageBoxTest,
                         ::testing::Values(BoxCase{"Short", QStringLiteral("请至少选择一个项目")},
                                           BoxCase{"MillionCharacterIntroduction", QString(1'000'000, QChar(0x8bf4))},
                                           BoxCase{"TwentyThousandLines", QStringLiteral("第一行\n").repeated(20'000)},
                                           BoxCase{"LongUnbrokenLine", QString(20'000, QLatin1Char('x'))}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
