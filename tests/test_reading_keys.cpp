// The reader's page takes the reading keys: it holds the focus when a chapter opens, Up and Down
// never walk the focus along the command row, Tab still does, and Esc closes the reader.
#include "Unit1.h"
#include "Unit2.h"
#include "chapter_list_reader.h"
#include "platform/codepage.h"
#include "store_settings.h"
#include "window_helpers.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The tests open rows up to 3 and move on from row 2, so a next chapter has to exist.
constexpr int chapterCount = 5;
QString chapterTitle(int row) { return QStringLiteral("第%1章").arg(row + 1); }

// A chapter of many screens: numbered lines, one to a line break.
QString longChapterText(int row, int lines = 400)
{
    // 400 numbered lines make the page far taller than the window, so several page steps never
    // reach the end by accident.
    QString text;
    for (int line = 0; line < lines; ++line)
        text += QStringLiteral("第%1章第%2行&nbsp;山高水长。<br />").arg(row + 1).arg(line + 1);
    return text;
}

// Each test gets a book of five long chapters and opens one itself, so the focus it checks is the
// one that opening gave.
class ReadingKeysTest : public ChapterListReaderTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ChapterListReaderTest::SetUp());
        // The lambda is needed because default arguments are lost when a function is passed as a
        // callable, and longChapterText takes two parameters.
        openBookOfChapters(chapterCount, chapterTitle, [](int row) { return longChapterText(row); });
    }

    int scrolled() const { return form2->WebBrowser1->verticalScrollBar()->value(); }
};

TEST_F(ReadingKeysTest, TheOpenedChapterHoldsTheFocus)
{
    openChapter(2);
    // focusWidget() is null while none of the program's windows is active, so without activation
    // the focus checks would fail for no fault of the reader.
    if (!activateReader())
        GTEST_SKIP() << "the platform gives no window activation";
    EXPECT_EQ(QApplication::focusWidget(), form2->WebBrowser1);
    // Also after a chapter button took the focus by a click.
    form2->Button3->setFocus(Qt::MouseFocusReason);
    // click() presses the button without moving the focus, which is why the line above sets it
    // first, as a real mouse click would.
    form2->Button3->click();
    settle();
    EXPECT_EQ(selectedRow(form1->ListView2), 3);
    EXPECT_EQ(QApplication::focusWidget(), form2->WebBrowser1);
}

TEST_F(ReadingKeysTest, TheReadingKeysScrollThePage)
{
    openChapter(2);
    if (!activateReader())
        GTEST_SKIP() << "the platform gives no window activation";
    log.clear();
    ASSERT_EQ(scrolled(), 0);
    // The step is read from the scroll bar rather than fixed, as it depends on the window's
    // height.
    const int page = form2->WebBrowser1->verticalScrollBar()->pageStep();
    press(Qt::Key_PageDown);
    EXPECT_EQ(scrolled(), page);
    press(Qt::Key_Space);
    // Space moves by the same step as PageDown, so the two together stand at two pages;
    // Shift+Space then takes one back.
    EXPECT_EQ(scrolled(), 2 * page);
    press(Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(scrolled(), page);
    press(Qt::Key_PageUp);
    EXPECT_EQ(scrolled(), 0);
    press(Qt::Key_Down);
    // The size of a line step isn't fixed here; it only has to move the page, and Up has to undo
    // it exactly.
    const int line = scrolled();
    EXPECT_GT(line, 0);
    press(Qt::Key_Up);
    EXPECT_EQ(scrolled(), 0);
    press(Qt::Key_End);
    EXPECT_EQ(scrolled(), form2->WebBrowser1->verticalScrollBar()->maximum());
    // Guards the test itself: on a short page, End and PageDown could stop at the same place.
    EXPECT_GT(scrolled(), 10 * page);
    press(Qt::Key_Home);
    EXPECT_EQ(scrolled(), 0);
    // None of them moved the chapter or the focus.
    EXPECT_TRUE(log.received().empty());
    EXPECT_EQ(selectedRow(form1->ListView2), 2);
    EXPECT_EQ(QApplication::focusWidget(), form2->WebBrowser1);
}

// A reader lost their place at chapter 5,000 that way: Down walked the buttons to 尾页, and Space
// clicked it.
TEST_F(ReadingKeysTest, UpAndDownNeverWalkTheCommandRow)
{
    openChapter(2);
    if (!activateReader())
        GTEST_SKIP() << "the platform gives no window activation";
    log.clear();
    // The casts give the list one element type, since buttons and the check box are different
    // classes.
    for (QWidget *control : {static_cast<QWidget *>(form2->Button1), static_cast<QWidget *>(form2->Button3),
                             static_cast<QWidget *>(form2->Button7), static_cast<QWidget *>(form2->CheckBox1)}) {
        // QWidget has no text(), so the caption that names the control in a failure is read as a
        // property.
        SCOPED_TRACE(control->property("text").toString().toStdString());
        control->setFocus(Qt::TabFocusReason);
        // Each control starts with the page at its top, so a scroll above 0 comes from its own six
        // Down presses, and six Up presses must bring it back to 0.
        form2->WebBrowser1->verticalScrollBar()->setValue(0);
        for (int i = 0; i < 6; ++i)
            press(Qt::Key_Down);
        EXPECT_EQ(QApplication::focusWidget(), control);
        // The page took them.
        EXPECT_GT(scrolled(), 0);
        for (int i = 0; i < 6; ++i)
            press(Qt::Key_Up);
        EXPECT_EQ(QApplication::focusWidget(), control);
        EXPECT_EQ(scrolled(), 0);
    }
    EXPECT_TRUE(log.received().empty());
    EXPECT_EQ(selectedRow(form1->ListView2), 2);
    // The check box was among the focused controls, and the arrows must not have toggled it.
    EXPECT_FALSE(form2->CheckBox1->isChecked());
}

TEST_F(ReadingKeysTest, SpaceAndDownAfterAChapterOpensStayInTheChapter)
{
    openChapter(2);
    if (!activateReader())
        GTEST_SKIP() << "the platform gives no window activation";
    log.clear();
    // Alternating the keys is the point: had Down moved the focus to a button, the Space after it
    // would click that button and fetch or change the chapter.
    for (int i = 0; i < 8; ++i) {
        press(Qt::Key_Down);
        press(Qt::Key_Space);
    }
    EXPECT_TRUE(log.received().empty());
    EXPECT_EQ(selectedRow(form1->ListView2), 2);
    EXPECT_GT(scrolled(), 0);
    EXPECT_EQ(form2->windowTitle(), QStringLiteral("书名甲----第3章"));
}

TEST_F(ReadingKeysTest, TabWalksTheOrderAndAButtonReachedByTabAnswersSpace)
{
    openChapter(2);
    if (!activateReader())
        GTEST_SKIP() << "the platform gives no window activation";
    // From the page: the zoom buttons follow it.
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form2->Button5);
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), form2->WebBrowser1);
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), form2->Button4);
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), form2->Button3);
    // Cleared just before Space, so the one request seen is the button's: from row 2 to the next
    // chapter, /c/3.html.
    log.clear();
    press(Qt::Key_Space);
    EXPECT_EQ(log.received(), std::vector<std::string>{"/c/3.html"});
    EXPECT_EQ(selectedRow(form1->ListView2), 3);
}

TEST_F(ReadingKeysTest, EscClosesTheReaderAsItsCloseButtonDoes)
{
    openChapter(1);
    if (!activateReader())
        GTEST_SKIP() << "the platform gives no window activation";
    // The main window is hidden while the reader is open, so its return below shows that Esc ran
    // the reader's whole closing.
    EXPECT_FALSE(form1->isVisible());
    press(Qt::Key_Escape);
    EXPECT_FALSE(form2->isVisible());
    EXPECT_TRUE(form1->isVisible());
    EXPECT_EQ(selectedRow(form1->ListView2), 1);
    // From a button too.
    openChapter(3);
    // Fatal rather than a skip: the platform has already given activation once in this test.
    ASSERT_TRUE(activateReader());
    form2->Button2->setFocus(Qt::TabFocusReason);
    log.clear();
    press(Qt::Key_Escape);
    EXPECT_FALSE(form2->isVisible());
    // The focused button must not act on Esc, and a request in the log would show that it had.
    EXPECT_TRUE(log.received().empty());
}

} // namespace
