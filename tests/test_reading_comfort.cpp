// The reader's reading comfort, key by key through the real view: the page's menu and the key
// list, the find bar, night mode, the reading settings, the chapter picker, full screen and the
// remembered window, the place indicator.
#include "Unit1.h"
#include "Unit2.h"
#include "chapter_list_reader.h"
#include "platform/codepage.h"
#include "platform/inifile.h"
#include "reading/chapter_picker.h"
#include "reading/page_look.h"
#include "reading/place_indicator.h"
#include "reading/text_find.h"
#include "store_settings.h"
#include "window_helpers.h"

#include <QApplication>
#include <QFile>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextFrame>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Decodes a literal as UTF-8, so the Chinese and full-width texts can be written directly in the
// tests.
QString u(const char *text) { return QString::fromUtf8(text); }

// Several expectations rest on this count: the picker's half is 15 rows, its last row is 29, and
// the place indicator reads "5 / 30".
constexpr int chapterCount = 30;
// Rows count from 0 and the numbers in titles from 1. Even rows end in Moon and odd rows in 风雨, so
// row 0 is "第1章 Moon" and row 29 is "第30章 风雨".
QString chapterTitle(int row) { return u("第%1章 %2").arg(row + 1).arg(row % 2 ? u("风雨") : u("Moon")); }

// Many screens; the words to find stand at known lines.
QString chapterText(int row)
{
    QString text;
    for (int line = 1; line <= 300; ++line) {
        text += u("第%1章第%2行山高水长。").arg(row + 1).arg(line);
        // The word is written in full-width capitals while the find test types "hello", so a match
        // proves the folding. The three lines lie far apart, so walking the matches has to scroll
        // the page.
        if (line == 10 || line == 150 || line == 290)
            text += u("他说：ＨＥＬＬＯ，世界。");
        text += u("<br />");
    }
    return text;
}

// Every test starts with a book of thirty long chapters loaded and no chapter open yet; each test
// opens the row it needs.
class ReadingComfortTest : public ChapterListReaderTest {
protected:
    void SetUp() override
    {
        // A fatal failure in the base SetUp returns only from that function. The wrapper stops
        // here too, before the book is opened on windows that may not exist.
        ASSERT_NO_FATAL_FAILURE(ChapterListReaderTest::SetUp());
        openBookOfChapters(chapterCount, chapterTitle, chapterText);
    }

    // Reads the settings file itself rather than the settings class, so a test sees what was
    // really written. The bytes are decoded from the ANSI code page because the keys are Chinese.
    // A file that can't be opened gives an empty string, which fails any check for a key.
    QString configText() const
    {
        QFile file(store::settingsPath());
        return file.open(QIODevice::ReadOnly) ? codepage::fromAnsi(file.readAll()) : QString();
    }

    // Takes a find match as an index into the plain text, which ties the bar's positions to the
    // characters the page really holds.
    QString shownText(int position, int length) const
    {
        return form2->WebBrowser1->document()->toPlainText().mid(position, length);
    }
};

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body:
// inside a helper it would leave only the helper. The caller's semicolon ends the statement.
#define ACTIVATE_OR_SKIP()                                                                                   \
    if (!activateReader())                                                                                   \
    GTEST_SKIP() << "the platform gives no window activation"

// --- The menu and the keys ------------------------------------------------------------------

TEST_F(ReadingComfortTest, ThePagesMenuNamesEachItemsKey)
{
    openChapter(0);
    // The rows stand in the menu's order, because the loop below compares by index. An empty
    // QKeySequence means the item must have no key.
    const struct {
        QAction *action;
        const char *text;
        QKeySequence key;
    } items[] = {
        {form2->CopyAction, "复制", QKeySequence::Copy},
        {form2->FindAction, "查找", QKeySequence::Find},
        {form2->NightAction, "夜间模式", QKeySequence(u("Ctrl+D"))},
        {form2->SettingsAction, "阅读设置...", QKeySequence(u("Ctrl+,"))},
        {form2->ChaptersAction, "章节列表...", QKeySequence(u("Ctrl+G"))},
        {form2->FullScreenAction, "全屏", QKeySequence(u("F11"))},
        {form2->AutoScrollAction, "自动滚动", QKeySequence(u("Ctrl+Space"))},
        {form2->ReadAloudAction, "朗读", QKeySequence(u("Ctrl+R"))},
        {form2->SpeechSettingsAction, "朗读设置...", QKeySequence()},
        {form2->KeysAction, "快捷键", QKeySequence(u("F1"))},
    };
    QList<QAction *> shown;
    for (QAction *action : form2->PageMenu->actions()) {
        // Separators are left out, so regrouping the menu doesn't break the test while reordering
        // its items does.
        if (!action->isSeparator())
            shown << action;
    }
    // This must be fatal: the loop indexes the shown actions by the table's length and would run
    // past the end of a shorter menu.
    ASSERT_EQ(shown.size(), std::size(items));
    for (std::size_t i = 0; i < std::size(items); ++i) {
        SCOPED_TRACE(items[i].text);
        EXPECT_EQ(shown[i], items[i].action);
        EXPECT_EQ(shown[i]->text(), u(items[i].text));
        EXPECT_EQ(shown[i]->shortcut(), items[i].key);
    }
    // The right click opens it on the page.
    EXPECT_EQ(form2->WebBrowser1->contextMenuPolicy(), Qt::CustomContextMenu);
    // The window's own controls are as designed: nothing new among them.
    EXPECT_EQ(form2->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).size(), 13);
}

TEST_F(ReadingComfortTest, F1ListsTheReadersKeys)
{
    openChapter(0);
    ACTIVATE_OR_SKIP();
    press(Qt::Key_F1);
    // The fixture collects the message instead of leaving a box waiting for an answer. The check
    // is fatal because the next lines read entry 0.
    ASSERT_EQ(messages.messages.size(), 1);
    for (const char *key : {"PageDown", "Ctrl+F", "F3", "Ctrl+D", "Ctrl+,", "Ctrl+G", "F11", "Esc", "Ctrl+0"})
        EXPECT_TRUE(messages.messages[0].contains(u(key))) << key;
    // The single request is the chapter's own page; showing the key list fetches nothing.
    EXPECT_TRUE(log.received().size() == 1);
}

TEST_F(ReadingComfortTest, CtrlKeysAndCtrlWheelAreTheZoomCommands)
{
    openChapter(0);
    ACTIVATE_OR_SKIP();
    // One step is 0.1, from 1 to 1.1. The two Ctrl+Minus presses below then pass through 1 to 0.9,
    // so the last key, Ctrl+0, has a changed zoom to reset.
    press(Qt::Key_Equal, Qt::ControlModifier);
    // The stored zoom is text and is compared as such: a whole value is "1", not "1.0". The view's
    // own zoom is checked beside it, since either could change without the other.
    EXPECT_EQ(store::ReaderSettings().zoom(), u("1.1"));
    EXPECT_DOUBLE_EQ(form2->WebBrowser1->zoom(), 1.1);
    press(Qt::Key_Minus, Qt::ControlModifier);
    press(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(store::ReaderSettings().zoom(), u("0.9"));
    press(Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(store::ReaderSettings().zoom(), u("1"));
    EXPECT_DOUBLE_EQ(form2->WebBrowser1->zoom(), 1.0);

    QWidget *viewport = form2->WebBrowser1->viewport();
    const QPoint at = viewport->rect().center();
    // The wheel event is built by hand with an angle of 120, one notch of an ordinary mouse wheel,
    // and goes to the viewport, where a scroll area receives its wheel events. sendEvent returns
    // after it is handled, so the checks need no waiting.
    QWheelEvent up(at, viewport->mapToGlobal(at), {}, {0, 120}, Qt::NoButton, Qt::ControlModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &up);
    EXPECT_EQ(store::ReaderSettings().zoom(), u("1.1"));
    EXPECT_DOUBLE_EQ(form2->WebBrowser1->zoom(), 1.1);
    QWheelEvent down(at, viewport->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::ControlModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &down);
    EXPECT_EQ(store::ReaderSettings().zoom(), u("1"));
    // Without Ctrl, the wheel scrolls and zooms nothing.
    QWheelEvent plain(at, viewport->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &plain);
    EXPECT_EQ(store::ReaderSettings().zoom(), u("1"));
    // The page stood at its top, so a value above 0 shows that the plain wheel event was really
    // delivered and not merely ignored.
    EXPECT_GT(form2->WebBrowser1->verticalScrollBar()->value(), 0);
}

// --- Find -----------------------------------------------------------------------------------

TEST(TextFind, LatinWithoutCaseAndFullWidthAsHalfWidth)
{
    // Folding keeps one character for one, so an index in the folded text is also an index in the
    // page. The words start at 0, 6, 12, 18, 24, 30 and 36.
    const QString page = reading::foldedForFind(u("Hello ＨＥＬＬＯ héllo HÉLLO hello　world ｈｅｌｌｏ"));
    EXPECT_EQ(reading::findAll(page, reading::foldedForFind(u("hello"))), (QList<int>{0, 6, 24, 36}));
    // The accent still counts: É matches é at 12 and 18 but not the plain e of the other four
    // words.
    EXPECT_EQ(reading::findAll(page, reading::foldedForFind(u("HÉLLO"))), (QList<int>{12, 18}));
    // The match begins at the last letter of the fifth word, 24 + 4 = 28, and runs over the
    // ideographic space at 29, which folds to an ordinary one.
    EXPECT_EQ(reading::findAll(page, reading::foldedForFind(u("o w"))), (QList<int>{28}));
    // An empty search finds nothing, rather than matching at every position.
    EXPECT_TRUE(reading::findAll(page, QString()).isEmpty());
    EXPECT_EQ(reading::foldedForFind(u("山高水长")), u("山高水长"));
}

TEST_F(ReadingComfortTest, FindHighlightsEveryMatchAndWalksThem)
{
    openChapter(4);
    ACTIVATE_OR_SKIP();
    press(Qt::Key_F, Qt::ControlModifier);
    reading::FindBar *bar = form2->FindBar1;
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), bar->edit);
    // Over the page's bottom, not over the command row.
    EXPECT_EQ(bar->parentWidget(), form2->WebBrowser1);
    // QRect::bottom() is the last row inside the rectangle, y + height - 1, hence the 1 taken off
    // the height.
    EXPECT_EQ(bar->geometry().bottom(), form2->WebBrowser1->height() - 1);
    // The bar's coordinates are relative to the page, so they are mapped to the window before
    // being compared with the button's.
    EXPECT_LT(form2->WebBrowser1->mapTo(form2.get(), bar->geometry().bottomLeft()).y(), form2->Button1->y());

    QTest::keyClicks(bar->edit, u("hello"));
    settle();
    ASSERT_EQ(bar->matches().size(), 3);
    EXPECT_EQ(bar->count->text(), u("1/3"));
    for (int match : bar->matches())
        EXPECT_EQ(shownText(match, 5), u("ＨＥＬＬＯ"));
    // The first is on screen and highlighted; the others near the screen are too.
    const QRect first = form2->WebBrowser1->cursorRect();
    EXPECT_TRUE(form2->WebBrowser1->viewport()->rect().contains(first));
    EXPECT_GE(form2->WebBrowser1->extraSelections().size(), 1);

    press(Qt::Key_Return);
    EXPECT_EQ(bar->count->text(), u("2/3"));
    // Kept to compare with later: the second match is reached again from the third, and must then
    // stand at the same scroll position.
    const int second = form2->WebBrowser1->verticalScrollBar()->value();
    EXPECT_GT(second, 0);
    press(Qt::Key_F3);
    EXPECT_EQ(bar->count->text(), u("3/3"));
    // Next from the last match wraps to the first, and Shift+F3 below wraps back from the first to
    // the last.
    press(Qt::Key_F3);
    EXPECT_EQ(bar->count->text(), u("1/3"));
    press(Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(bar->count->text(), u("3/3"));
    press(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(bar->count->text(), u("2/3"));
    EXPECT_EQ(form2->WebBrowser1->verticalScrollBar()->value(), second);

    // Esc closes the bar and leaves the view at the match; the reader stays open.
    press(Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(form2->isVisible());
    EXPECT_EQ(form2->WebBrowser1->verticalScrollBar()->value(), second);
    EXPECT_TRUE(form2->WebBrowser1->extraSelections().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), form2->WebBrowser1);
    // The next chapter under the open bar: its matches are found, and it opens at its top.
    press(Qt::Key_F, Qt::ControlModifier);
    // The bar keeps its text while closed, so reopening it is enough to search the next chapter
    // without typing.
    ASSERT_EQ(bar->edit->text(), u("hello"));
    form2->Button3->click();
    settle();
    EXPECT_EQ(form2->WebBrowser1->verticalScrollBar()->value(), 0);
    // The three matches are counted but none is current, because going to one would scroll the new
    // chapter off its top. The next F3 therefore goes to match 1, not 2.
    EXPECT_EQ(bar->count->text(), u("0/3"));
    press(Qt::Key_F3);
    EXPECT_EQ(bar->count->text(), u("1/3"));
    // A text not on the page.
    bar->edit->setText(u("没有这句"));
    // The count is read without settling: changing the text searches at once.
    EXPECT_EQ(bar->count->text(), u("0/0"));
    // One request for each of the two chapters opened; finding works on the page already loaded.
    EXPECT_EQ(log.received().size(), 2u);
}

// --- Night mode -----------------------------------------------------------------------------

TEST_F(ReadingComfortTest, NightModeDarkensThePageShownAndIsRemembered)
{
    // Both colours are stored before the chapter opens, so the first colour read below is the
    // stored blue. They are six hex digits, red, green, blue, with no leading #.
    store::ReaderSettings().setFontColour(u("0000FF"));
    store::ReaderSettings().setBackgroundColour(u("FFFFCC"));
    openChapter(1);
    ACTIVATE_OR_SKIP();
    // The page file's bytes are kept from before night mode, to show later that only the shown
    // document is recoloured and not the file behind it.
    const QByteArray pageFile = [&] {
        QFile file(folder.path() + u("/temp/temp.html"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // Makes a new cursor at each call, so it reads the document as it is at that moment.
    // charFormat() describes the character before the cursor, so position 3 reads the third
    // character.
    const auto textColour = [&] {
        QTextCursor cursor(form2->WebBrowser1->document());
        cursor.setPosition(3);
        return cursor.charFormat().foreground().color();
    };
    EXPECT_EQ(textColour(), QColor(0x00, 0x00, 0xFF));
    press(Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(form2->NightAction->isChecked());
    EXPECT_EQ(textColour(), QColor(0xD0, 0xD0, 0xD0));
    // The window's controls darken with the page, through the reader's own palette.
    EXPECT_EQ(form2->palette().color(QPalette::Button), QColor(0x3A, 0x3A, 0x3E));
    EXPECT_EQ(form2->WebBrowser1->document()->rootFrame()->frameFormat().background().color(),
              QColor(0x16, 0x16, 0x18));
    EXPECT_TRUE(configText().contains(u("夜间模式=open")));
    // The stored colours and the page file stay.
    EXPECT_EQ(store::ReaderSettings().fontColour(), u("0000FF"));
    QFile file(folder.path() + u("/temp/temp.html"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), pageFile);
    // The next chapter comes dark too.
    form2->Button3->click();
    settle();
    EXPECT_EQ(textColour(), QColor(0xD0, 0xD0, 0xD0));
    // Again: the stored colours, at once.
    press(Qt::Key_D, Qt::ControlModifier);
    EXPECT_FALSE(form2->NightAction->isChecked());
    EXPECT_EQ(textColour(), QColor(0x00, 0x00, 0xFF));
    EXPECT_TRUE(configText().contains(u("夜间模式=close")));
    // Leaving night mode must drop the reader's palette entirely; a leftover colour would make it
    // differ from the default one.
    EXPECT_EQ(form2->palette(), QPalette());
}

// With no colours chosen, the page takes the desktop's palette: dark on a dark desktop.
TEST_F(ReadingComfortTest, WithoutChosenColoursThePageFollowsADarkDesktop)
{
    // The palette belongs to the whole application, so the old one is kept and put back right
    // after the picture is taken, before any check, lest later tests run dark.
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
    QApplication::setPalette(dark);
    openChapter(0);
    const QImage shown = form2->WebBrowser1->viewport()->grab().toImage();
    QApplication::setPalette(before);
    // The field is the desktop's dark base, and some of the text is light on it.
    EXPECT_EQ(shown.pixelColor(shown.width() - 3, shown.height() - 3), QColor(0x20, 0x20, 0x20));
    // Looks for one pixel with a lightness above 0xB0. The text colour has 0xE0 and the base 0x20,
    // so only a glyph's strokes can pass, and smoothed edges may fall below without harm.
    bool light = false;
    for (int y = 0; y < shown.height() && !light; ++y)
        for (int x = 0; x < shown.width() && !light; ++x)
            light = shown.pixelColor(x, y).lightness() > 0xB0;
    EXPECT_TRUE(light);
}

// --- Reading settings -----------------------------------------------------------------------

TEST_F(ReadingComfortTest, ReadingSettingsApplyAtOnceAndAreStored)
{
    openChapter(2);
    ACTIVATE_OR_SKIP();
    // A wide window is needed for the line limit to show: in a narrow one thirty characters could
    // fill the page and leave no margins to measure.
    form2->resize(1200, 600);
    settle();
    // value(0) gives an empty string when the list is empty, so a machine without fonts fails with
    // the message below instead of an index error.
    const QString family = reading::readingFamilies().value(0);
    ASSERT_FALSE(family.isEmpty()) << "no font is installed";
    bool ran = false;
    // Stands in for running the dialog: it sets the fields as a user would, and its result says
    // whether the dialog was accepted.
    form2->runSettingsDialog = [&](reading::ReadingSettingsDialog &dialog) {
        ran = true;
        EXPECT_EQ(dialog.windowTitle(), u("阅读设置"));
        // The entry is looked up by the family in its data, so the test doesn't depend on the
        // box's order or on the text it shows.
        dialog.family->setCurrentIndex(dialog.family->findData(family));
        dialog.lineSpacing->setValue(1.8);
        dialog.paragraphSpacing->setValue(12);
        dialog.lineCharacters->setValue(30);
        return true;
    };
    press(Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(ran);
    QTextDocument *page = form2->WebBrowser1->document();
    EXPECT_EQ(page->defaultFont().family(), family);
    const QTextBlockFormat block = page->begin().blockFormat();
    EXPECT_EQ(block.lineHeightType(), int(QTextBlockFormat::ProportionalHeight));
    // Proportional height is a percentage, so a spacing of 1.8 becomes 180.
    EXPECT_DOUBLE_EQ(block.lineHeight(), 180.0);
    // The column: at most thirty characters wide, in the middle.
    const QTextFrameFormat frame = page->rootFrame()->frameFormat();
    EXPECT_GT(frame.leftMargin(), 100);
    EXPECT_EQ(frame.leftMargin(), frame.rightMargin());
    const QString stored = configText();
    for (const QString &key : {u("阅读字体=") + family, u("行距=1.8"), u("段距=12"), u("最大行长=30")})
        EXPECT_TRUE(stored.contains(key)) << key.toStdString();
    // The next chapter keeps them.
    form2->Button3->click();
    settle();
    EXPECT_DOUBLE_EQ(form2->WebBrowser1->document()->begin().blockFormat().lineHeight(), 180.0);
    // Cancelled: nothing changes.
    form2->runSettingsDialog = [](reading::ReadingSettingsDialog &dialog) {
        // The field is changed before the refusal, so the test would notice a value applied
        // although the dialog was cancelled.
        dialog.lineSpacing->setValue(3.0);
        return false;
    };
    form2->openReadingSettings();
    EXPECT_TRUE(configText().contains(u("行距=1.8")));
}

TEST_F(ReadingComfortTest, WithEveryNewSettingOffConfigIniIsNotTouched)
{
    openChapter(2);
    form2->Button3->click();
    settle();
    form2->close();
    settle();
    // Opening, moving on and closing are all done with default settings, and none of them may
    // create the file.
    EXPECT_FALSE(QFile::exists(store::settingsPath()));
    // A look stored as it is (all off) writes nothing either.
    form2->applyPageLook(reading::PageLook{});
    EXPECT_FALSE(QFile::exists(store::settingsPath()));
}

// --- Chapter picker -------------------------------------------------------------------------

TEST(ChapterPickerFilter, ByTitleTextOrNumberNewestFirstByAToggle)
{
    // The titles are folded beforehand, as the filter expects them, while the typed text is passed
    // as it is: the full-width ｍｏｏｎ below finds the same rows.
    QStringList titles;
    for (int row = 0; row < 25; ++row)
        titles << reading::foldedForFind(chapterTitle(row));
    // Of rows 0 to 24 the even ones carry Moon, which makes 13.
    EXPECT_EQ(reading::filteredChapterRows(titles, u("MOON"), false).size(), 13);
    EXPECT_EQ(reading::filteredChapterRows(titles, u("ｍｏｏｎ"), false).size(), 13);
    // The digit is found anywhere in the number: chapters 2, 12 and 20 to 25, which are rows 1, 11
    // and 19 to 24.
    EXPECT_EQ(reading::filteredChapterRows(titles, u("2"), false), (QList<int>{1, 11, 19, 20, 21, 22, 23, 24}));
    // The characters around the digit make it exact: 第13章 doesn't contain 第3章.
    EXPECT_EQ(reading::filteredChapterRows(titles, u("第3章"), true), (QList<int>{2}));
    // An empty filter keeps every row, and newest first puts the last of the 25, row 24, at the
    // front.
    EXPECT_EQ(reading::filteredChapterRows(titles, QString(), true).first(), 24);
}

TEST_F(ReadingComfortTest, TheChapterPickerOpensTheChosenRowAsADoubleClick)
{
    openChapter(3);
    ACTIVATE_OR_SKIP();
    // Drops the request that opened row 3, so the log checked below holds only what the picker
    // caused.
    log.clear();
    bool ran = false;
    // Plays the user inside the picker. Its steps build on one another: the new filter text
    // replaces the old, while newest first stays on.
    form2->runChapterPicker = [&](reading::ChapterPicker &picker) {
        ran = true;
        EXPECT_EQ(picker.model->rowCount(), chapterCount);
        // The chapter shown is the current row, and the marked one is bold.
        EXPECT_EQ(picker.currentChapterRow(), 3);
        EXPECT_TRUE(picker.model->index(3).data(Qt::FontRole).value<QFont>().bold());
        picker.filter->setText(u("风雨"));
        EXPECT_EQ(picker.model->rowCount(), chapterCount / 2);
        picker.newestFirst->setChecked(true);
        // chapterRow() turns a row of the filtered, reversed list back into the chapter's row. Row
        // 29 is odd and so passes the 风雨 filter, and comes first.
        EXPECT_EQ(picker.model->chapterRow(0), chapterCount - 1);
        picker.filter->setText(u("17"));
        // Only chapter 17 has these digits in its title. It is row 16, and the request, selection
        // and mark checked below all use that row.
        EXPECT_EQ(picker.model->rowCount(), 1);
        QTest::keyClick(picker.filter, Qt::Key_Return);
        return picker.result() == QDialog::Accepted;
    };
    press(Qt::Key_G, Qt::ControlModifier);
    ASSERT_TRUE(ran);
    EXPECT_EQ(log.received(), std::vector<std::string>{"/c/16.html"});
    EXPECT_EQ(selectedRow(form1->ListView2), 16);
    EXPECT_EQ(form2->windowTitle(), u("书名甲----") + chapterTitle(16));
    EXPECT_EQ(markedRows(form1->ListView2), std::vector<int>{16});
}

// --- Full screen and the window -------------------------------------------------------------

TEST_F(ReadingComfortTest, F11TogglesFullScreenAndEscLeavesItFirst)
{
    openChapter(0);
    ACTIVATE_OR_SKIP();
    press(Qt::Key_F11);
    EXPECT_TRUE(form2->isFullScreen());
    EXPECT_TRUE(form2->FullScreenAction->isChecked());
    settle();
    // The window's layout (FormResize) follows.
    EXPECT_EQ(form2->WebBrowser1->geometry(), QRect(0, 0, form2->width(), form2->height() - 30));
    // The page ends 30 pixels above the window's bottom and the button starts 27 above it, leaving
    // a gap of 3.
    EXPECT_EQ(form2->Button1->y(), form2->height() - 27);
    press(Qt::Key_Escape);
    EXPECT_FALSE(form2->isFullScreen());
    EXPECT_TRUE(form2->isVisible());
    // The first Esc only left full screen; with that gone, the second closes the reader.
    press(Qt::Key_Escape);
    EXPECT_FALSE(form2->isVisible());
}

TEST_F(ReadingComfortTest, TheReaderOpensWhereTheUserLastLeftIt)
{
    openChapter(0);
    EXPECT_EQ(form2->size(), QSize(616, 344));
    // The untouched geometry, kept to make sure that the one given later differs from it.
    const QRect designed = form2->geometry();
    form2->close();
    settle();
    // Not moved or resized: nothing stored.
    EXPECT_FALSE(QFile::exists(store::settingsPath()));
    openChapter(0);
    const QRect room = form2->screen()->availableGeometry();
    const QRect given(room.x() + 20, room.y() + 30, room.width() - 100, room.height() - 90);
    // Sizes come from the screen, and one with 716 by 434 available would give exactly the
    // designed 616 by 344. The restored size would then prove nothing.
    ASSERT_NE(given.size(), designed.size());
    form2->setGeometry(given);
    form2->close();
    settle();
    EXPECT_TRUE(configText().contains(u("阅读窗口=")));

    // A new run.
    form2.reset();
    form1.reset();
    // The new main window starts with empty lists, so the book and the one chapter needed are
    // added by hand, without fetching a catalogue.
    openWindows();
    form1->show();
    form1->addBookRow(u("1"), {site.base() + u("/book.html"), u("书名甲"), QString(), QString(), QString(), QString(),
                               QString(), QString()});
    selectRow(form1->ListView1, 0);
    form1->ListView2->appendRow({chapterTitle(0), {site.base() + u("/c/0.html")}});
    openChapter(0);
    EXPECT_EQ(form2->geometry(), given);
    form2->close();

    // Never off-screen: a place no screen shows is not taken.
    platform::IniFile(store::settingsPath()).writeString(u("系统设置"), u("阅读窗口"), u("-5000,-5000,800,500"));
    form2.reset();
    // Each stored place is written after the previous reader has closed, so that close can't
    // overwrite it, and a new reader is made to open with it.
    form2 = makeReaderWindow(*form1);
    openChapter(0);
    EXPECT_EQ(form2->size(), QSize(616, 344));
    form2->close();

    // Larger than the screen, or hanging over its edge: brought onto it.
    platform::IniFile(store::settingsPath())
        .writeString(u("系统设置"), u("阅读窗口"),
                     u("%1,%2,5000,5000").arg(room.center().x() - 2500).arg(room.center().y() - 2500));
    form2.reset();
    form2 = makeReaderWindow(*form1);
    openChapter(0);
    // (The platform may put its frame's few pixels on top of the place given.)
    EXPECT_TRUE(room.adjusted(-8, -8, 8, 8).contains(form2->geometry()));
    // Of the 5000 by 5000 asked for, the window keeps what the screen has room for.
    EXPECT_EQ(form2->size(), room.size());
    form2->close();
    platform::IniFile(store::settingsPath())
        .writeString(u("系统设置"), u("阅读窗口"), u("%1,%2,300,200").arg(room.right() - 200).arg(room.top() + 10));
    form2.reset();
    form2 = makeReaderWindow(*form1);
    openChapter(0);
    // The stored window starts 200 pixels left of the last column and is 300 wide, so 99 columns
    // hang over the edge. It is moved left by 99 until its last column is room.right(); its top
    // and size stay.
    EXPECT_EQ(form2->geometry(), QRect(room.right() + 1 - 300, room.top() + 10, 300, 200));
}

// --- The place indicator --------------------------------------------------------------------

TEST_F(ReadingComfortTest, ThePlaceIndicatorShowsChapterAndPercentAndFades)
{
    // Position 50 of 200 is 25%. A page that needs no scrolling has a maximum of 0, which must not
    // be divided by and counts as read to the end, 100%.
    EXPECT_EQ(reading::placeIndicatorText(3, 30, 50, 200), u("3 / 30  25%"));
    EXPECT_EQ(reading::placeIndicatorText(1, 1, 0, 0), u("1 / 1  100%"));
    openChapter(4);
    // Off unless asked for.
    EXPECT_FALSE(form2->PlaceIndicator1->isVisible());
    reading::PageLook look;
    look.placeIndicator = true;
    form2->applyPageLook(look);
    QScrollBar *scroll = form2->WebBrowser1->verticalScrollBar();
    // The scroll itself brings the indicator up, at full opacity and without waiting for the event
    // loop.
    scroll->setValue(scroll->maximum() / 2);
    ASSERT_TRUE(form2->PlaceIndicator1->isVisible());
    EXPECT_EQ(form2->PlaceIndicator1->text(), u("5 / 30  50%"));
    EXPECT_EQ(form2->PlaceIndicator1->opacity(), 1.0);
    // Waits out the full showing and the fade, with 300 ms to spare for slow timers. The check
    // below allows a small remainder instead of exactly 0.
    QTest::qWait(reading::PlaceIndicator::shownMs + reading::PlaceIndicator::fadeMs + 300);
    EXPECT_LT(form2->PlaceIndicator1->opacity(), 0.05);
    // The caption stays as it always is.
    EXPECT_EQ(form2->windowTitle(), u("书名甲----") + chapterTitle(4));
    EXPECT_TRUE(configText().contains(u("位置提示=open")));
}

} // namespace
