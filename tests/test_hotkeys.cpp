// The arrow-key hotkeys: the atom table, registration on the application's activation, the
// focus-lost cover, and Left and Right taken application-wide and delivered as chapter moves.
#include "Unit1.h"
#include "Unit2.h"
#include "platform/codepage.h"
#include "platform/hotkeys.h"
#include "printers.h"
#include "site_pages.h"
#include "target_log.h"
#include "test_server.h"
#include "window_fixtures.h"
#include "window_helpers.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

namespace {

// Drives the hotkey code from the bottom up: first the atom table alone, then the registration
// table with plain objects as owners, then the real reader and main windows. The window tests
// share a fixture whose local server logs every chapter request, so a key press is judged by the
// selected row, the logged path and the panels together. Activation has to come before an arrow
// key counts as a hotkey, and deactivation gives keys and atoms back. The atom table is shared by
// the whole process, so the tests release what they add.
const QString leftName = QStringLiteral("HotKeyMsg1");
const QString rightName = QStringLiteral("HotKeyMsg2");

// The atom a name has now (without keeping a reference).
quint16 atomOf(const QString &name)
{
    // Adding a name that is already in the table returns its atom and raises the count by one; the
    // delete takes that one back, so the count is the same before and after the call.
    const quint16 atom = platform::globalAddAtom(name);
    platform::globalDeleteAtom(atom);
    return atom;
}

TEST(Atoms, NamesShareOneReferenceCountedAtom)
{
    const QString name = QStringLiteral("SomeAtomName");
    const quint16 atom = platform::globalAddAtom(name);
    // String atoms begin at 0xC000, the base that the window test below subtracts to get from an
    // atom to a hotkey id.
    EXPECT_GE(atom, 0xC000);
    // Names are compared without regard to case, so this second add raises the count to 2 instead
    // of making a new atom.
    EXPECT_EQ(platform::globalAddAtom(QStringLiteral("someatomNAME")), atom);
    EXPECT_EQ(platform::atomReferences(name), 2);
    const quint16 other = platform::globalAddAtom(QStringLiteral("AnotherName"));
    EXPECT_NE(other, atom);

    // A successful release returns 0, even while references remain; a failed one returns the atom
    // itself, as the third release shows.
    EXPECT_EQ(platform::globalDeleteAtom(atom), 0);
    EXPECT_EQ(platform::atomReferences(name), 1);
    EXPECT_EQ(platform::globalDeleteAtom(atom), 0);
    EXPECT_EQ(platform::atomReferences(name), 0);
    EXPECT_EQ(platform::globalDeleteAtom(atom), atom); // no reference left to release
    // A freed atom is given out again.
    EXPECT_EQ(platform::globalAddAtom(QStringLiteral("ThirdName")), atom);
    // The reused atom now stands for ThirdName. Both remaining atoms are released so that later
    // tests find none of these names in the table.
    platform::globalDeleteAtom(atom);
    platform::globalDeleteAtom(other);

    // 0 means that no atom was made: an empty name is refused, and so is one of 256 characters, as
    // Windows allows 255.
    EXPECT_EQ(platform::globalAddAtom(QString()), 0);
    EXPECT_EQ(platform::globalAddAtom(QString(256, QLatin1Char('a'))), 0);
}

TEST(HotKeys, OneIdPerOwnerAndOneOwnerPerKey)
{
    // Ids are counted per owner, while a key together with its modifiers belongs to one owner in
    // the whole table. Shift+Left therefore does not collide with plain Left.
    QObject first, second;
    EXPECT_TRUE(platform::registerHotKey(&first, 7, 0, platform::vkLeft));
    EXPECT_FALSE(platform::registerHotKey(&first, 7, 0, platform::vkRight)); // id taken
    EXPECT_FALSE(platform::registerHotKey(&second, 1, 0, platform::vkLeft)); // key taken
    EXPECT_TRUE(platform::registerHotKey(&second, 1, platform::modShift, platform::vkLeft));
    EXPECT_FALSE(platform::registerHotKey(&second, 2, 0, 0x7B)); // a key this layer lacks
    EXPECT_TRUE(platform::unregisterHotKey(&first, 7));
    EXPECT_FALSE(platform::unregisterHotKey(&first, 7));
    // Plain Left is free since the first owner let go of it, and id 2 is free because the refused
    // registration above left nothing behind.
    EXPECT_TRUE(platform::registerHotKey(&second, 2, 0, platform::vkLeft));
    EXPECT_TRUE(platform::unregisterHotKey(&second, 1));
    EXPECT_TRUE(platform::unregisterHotKey(&second, 2));
}

// The reader window follows the application's state changes, whichever window is active.
TEST(Activation, FollowsTheApplicationsState)
{
    // The expected counts are relative to this one, since the table outlives single tests.
    const int before = platform::atomReferences(leftName);
    {
        const auto reader = makeReaderWindow(ReaderActivation::AsInTheProgram);
        // The repeated Active row must not add a second reference, and Hidden after Inactive must
        // not release twice. The last row leaves the window active, so that its destruction has
        // something to give back.
        const struct {
            Qt::ApplicationState state;
            int references;
            bool registered;
        } changes[] = {{Qt::ApplicationActive, 1, true},    {Qt::ApplicationActive, 1, true},
                       {Qt::ApplicationInactive, 0, false}, {Qt::ApplicationHidden, 0, false},
                       {Qt::ApplicationActive, 1, true},    {Qt::ApplicationSuspended, 0, false},
                       {Qt::ApplicationActive, 1, true}};
        for (const auto &change : changes) {
            SCOPED_TRACE(int(change.state));
            // The signal is emitted by hand, so the test does not depend on a window system
            // changing the focus.
            emit qApp->applicationStateChanged(change.state);
            EXPECT_EQ(platform::atomReferences(leftName), before + change.references);
            EXPECT_EQ(platform::atomReferences(rightName), before + change.references);
            EXPECT_EQ(platform::isHotKeyRegistered(reader.get(), reader->HotID), change.registered);
            EXPECT_EQ(platform::isHotKeyRegistered(reader.get(), reader->HotID2), change.registered);
            // The cover is hidden exactly while the hotkeys are registered.
            EXPECT_EQ(reader->Panel1->isHidden(), change.registered);
        }
    } // closed while active: nothing of it stays in the table
    EXPECT_EQ(platform::atomReferences(leftName), before);
    EXPECT_EQ(platform::atomReferences(rightName), before);
}

// Sets up both windows with one book of three chapters on the local server. Rows count from 0 and
// titles from 1, so row 1 is 第2章 at /c/1.html.
class HotKeyTest : public WithReader<SiteTest<TestServer>> {
protected:
    static constexpr int chapterCount = 3;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(WithReader::SetUp());
        for (int row = 0; row < chapterCount; ++row) {
            const std::string body =
                codepage::toAnsi(sitepages::chapterPage(QStringLiteral("第%1章正文").arg(row + 1))).toStdString();
            // The path is a regular expression, hence the escaped dot. The body is captured by
            // value because it is gone after this round of the loop, long before a request
            // arrives.
            site.server().Get("/c/" + std::to_string(row) + "\\.html",
                              [this, body](const httplib::Request &request, httplib::Response &response) {
                                  log.record(request);
                                  response.set_content(body, "text/html");
                              });
        }
        site.start();
        openWindows();
        form1->show();
        form1->addBookRow(QStringLiteral("1"), {site.base(), QStringLiteral("书名"), QString(), QString(), QString(),
                                                QString(), QString(), QString()});
        form1->ListView1->selectRow(0);
        for (int row = 0; row < chapterCount; ++row)
            form1->ListView2->appendRow(
                {QStringLiteral("第%1章").arg(row + 1), {site.base() + QStringLiteral("/c/%1.html").arg(row)}});
        // The middle chapter leaves room for one move in either direction.
        selectChapter(1);
    }

    void TearDown() override
    {
        form2.reset(); // its hotkeys go with it
        form1.reset();
    }

    void selectChapter(int row) { selectRow(form1->ListView2, row); }
    int selectedChapter() const { return selectedRow(form1->ListView2); }

    TargetLog log;
};

TEST_F(HotKeyTest, ActivationRegistersTheArrowsAndDeactivationWithdrawsThem)
{
    // Starting from the deactivated state makes the activation below a real change. The reader has
    // not been shown, so isVisibleTo asks whether the cover would be visible if the reader were.
    form2->ApplicationEvents1Deactivate();
    ASSERT_TRUE(form2->Panel1->isVisibleTo(form2.get()));
    form2->ApplicationEvents1Activate();
    // The two ids have different offsets: with atoms 0xC000 and 0xC001, HotID would be 0 and
    // HotID2 would be 2.
    EXPECT_EQ(form2->HotID, atomOf(leftName) - 0xC000);
    EXPECT_EQ(form2->HotID2, atomOf(rightName) - 0xBFFF);
    EXPECT_TRUE(platform::isHotKeyRegistered(form2.get(), form2->HotID));
    EXPECT_TRUE(platform::isHotKeyRegistered(form2.get(), form2->HotID2));
    EXPECT_EQ(platform::atomReferences(leftName), 1);
    EXPECT_EQ(platform::atomReferences(rightName), 1);
    EXPECT_TRUE(form2->Panel1->isHidden());

    // The new size shows that the cover is fitted when the focus is lost.
    form2->resize(700, 400);
    form2->ApplicationEvents1Deactivate();
    EXPECT_FALSE(platform::isHotKeyRegistered(form2.get(), form2->HotID));
    EXPECT_FALSE(platform::isHotKeyRegistered(form2.get(), form2->HotID2));
    EXPECT_EQ(platform::atomReferences(leftName), 0);
    EXPECT_EQ(platform::atomReferences(rightName), 0);
    // The cover lies over the whole client area, also on the hidden reader window.
    EXPECT_FALSE(form2->Panel1->isHidden());
    EXPECT_EQ(form2->Panel1->geometry(), QRect(0, 0, 700, 400));
    EXPECT_EQ(form2->Panel1->text(), QStringLiteral("失去焦点,热键自动屏蔽"));
}

TEST_F(HotKeyTest, NoReferenceRemainsAfterManySwitches)
{
    // A reference left behind in one round would make the count 2 in the next, and the assertion
    // stops there.
    for (int i = 0; i < 200; ++i) {
        form2->ApplicationEvents1Activate();
        ASSERT_EQ(platform::atomReferences(leftName), 1);
        ASSERT_EQ(platform::atomReferences(rightName), 1);
        ASSERT_TRUE(platform::isHotKeyRegistered(form2.get(), form2->HotID2));
        form2->ApplicationEvents1Deactivate();
    }
    EXPECT_EQ(platform::atomReferences(leftName), 0);
    EXPECT_EQ(platform::atomReferences(rightName), 0);
}

TEST_F(HotKeyTest, WhileActiveTheArrowsReachNoControl)
{
    form1->Edit1->setText(QStringLiteral("abcdef"));
    // From the middle of the text, an arrow that got through would move the cursor visibly, to 2.
    form1->Edit1->setCursorPosition(3);
    form2->ApplicationEvents1Activate();

    // The main window is showing: the selected chapter opens as by a double-click.
    QTest::keyClick(form1->Edit1, Qt::Key_Left);
    EXPECT_EQ(form1->Edit1->cursorPosition(), 3);
    settle();
    EXPECT_EQ(log.received(), std::vector<std::string>{"/c/1.html"});
    EXPECT_EQ(selectedChapter(), 1);
    EXPECT_TRUE(form2->isVisible());
    EXPECT_FALSE(form1->isVisible());
    EXPECT_TRUE(form2->Panel2->isHidden()); // the page has loaded

    // The reader is showing: Right and Left move through the chapters, whichever control has
    // the key, the keypad's arrows included.
    const struct {
        // Starting at row 1, the presses lead to 2, 2, 1, 0 and 0. At either end the selection
        // stays, but the chapter is requested again.
        QWidget *control;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int shown;
    } presses[] = {{form2->Button1, Qt::Key_Right, Qt::NoModifier, 2},
                   {form2->WebBrowser1, Qt::Key_Right, Qt::NoModifier, 2},
                   {form2->CheckBox1, Qt::Key_Left, Qt::NoModifier, 1},
                   {form1->ListView2, Qt::Key_Left, Qt::KeypadModifier, 0},
                   {form2->Button3, Qt::Key_Left, Qt::NoModifier, 0}};
    for (const auto &press : presses) {
        log.clear();
        QTest::keyClick(press.control, press.key, press.modifiers);
        settle();
        EXPECT_EQ(selectedChapter(), press.shown);
        EXPECT_EQ(log.received(), std::vector<std::string>{"/c/" + std::to_string(press.shown) + ".html"});
        EXPECT_EQ(form2->windowTitle(), QStringLiteral("书名----第%1章").arg(press.shown + 1));
    }

    // With a modifier the arrow is an ordinary key.
    log.clear();
    // The cursor goes from 3 to 2 here and to 1 after the deactivation, which proves that the edit
    // field received both keys.
    QTest::keyClick(form1->Edit1, Qt::Key_Left, Qt::ShiftModifier);
    settle();
    EXPECT_EQ(form1->Edit1->cursorPosition(), 2);
    EXPECT_TRUE(log.received().empty());

    // Another application is active: the arrows are free again.
    form2->ApplicationEvents1Deactivate();
    QTest::keyClick(form1->Edit1, Qt::Key_Left);
    settle();
    EXPECT_EQ(form1->Edit1->cursorPosition(), 1);
    EXPECT_TRUE(log.received().empty());
    EXPECT_TRUE(messages.messages.isEmpty());
}

TEST_F(HotKeyTest, TheMessageCallsTiaozhuanWithTwoAndThree)
{
    form2->ApplicationEvents1Activate();
    form1->ListView2DblClick(); // opens chapter 2 in the reader
    settle();
    const struct {
        int id; // 0: HotID, 1: HotID2, else an id of nobody
        int shown;
    } cases[] = {{1, 2}, {1, 2}, {0, 1}, {0, 0}, {0, 0}, {5, 0}};
    // The handler is called directly, without a key press. HotID2 moves forward and HotID back:
    // from row 1 the rows are 2, 2, 1, 0, 0, and the unknown id leaves 0.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        log.clear();
        const int id = c.id == 0 ? form2->HotID : c.id == 1 ? form2->HotID2 : 0x3000;
        form2->HotKeyMsg(platform::TWMHotKey{platform::wmHotKey, id});
        // The selection has moved before the event loop runs; the page itself arrives during
        // settle().
        EXPECT_EQ(selectedChapter(), c.shown);
        if (c.id > 1) {
            EXPECT_TRUE(log.received().empty());
            EXPECT_TRUE(form2->Panel2->isHidden());
        } else {
            EXPECT_EQ(log.received(), std::vector<std::string>{"/c/" + std::to_string(c.shown) + ".html"});
            EXPECT_TRUE(form2->Panel2->isVisible()); // until the page has loaded
        }
        settle();
        EXPECT_TRUE(form2->Panel2->isHidden());
    }
    form2->ApplicationEvents1Deactivate();
}

TEST_F(HotKeyTest, WithoutASelectedChapterTheLoadingPanelDoesNotStay)
{
    // With nothing selected there is no chapter to open, so the key must lead to no request and
    // must not switch from the main window to the reader.
    form1->ListView2->clearSelection();
    form2->ApplicationEvents1Activate();
    QTest::keyClick(form1->ListView2, Qt::Key_Right);
    settle();
    EXPECT_TRUE(log.received().empty());
    EXPECT_TRUE(form2->Panel2->isHidden());
    EXPECT_FALSE(form2->isVisible());
    EXPECT_TRUE(form1->isVisible());
    form2->ApplicationEvents1Deactivate();
}

} // namespace
