// The shared test support itself: guards that give back what they change, recorders that nest,
// and printers that show Qt values readably.
#include "platform/messages.h"
#include "platform/programfolder.h"
#include "printers.h"
#include "program_folder_override.h"
#include "recorders.h"
#include "seam_check.h"
#include "seam_guard.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// Tests the helpers that other tests rely on to replace program folders, message boxes, dialogs
// and opened addresses. Guards are created in nested scopes, used there, and the earlier value is
// checked once each scope has closed. SeamCheck is run around deliberate faults, and its list of
// problems is compared with the expected one. The printers are checked by the text they give.
// ownFolder supplies the folder expected when no guard is alive, with the closing slash that
// platform::programFolder() also returns.
QString ownFolder() { return QCoreApplication::applicationDirPath() + QLatin1Char('/'); }

TEST(ProgramFolderOverride, NestedGuardsGiveBackTheFolderBeforeThem)
{
    // The starting point has to be right, or the comparisons after the guards would prove nothing.
    ASSERT_EQ(platform::programFolder(), ownFolder());
    {
        // Given without a closing slash and returned with one; the inner guard below is given one
        // and gets no second.
        const ProgramFolderOverride outer(QStringLiteral("/tmp/outer"));
        EXPECT_EQ(platform::programFolder(), QStringLiteral("/tmp/outer/"));
        {
            const ProgramFolderOverride inner(QStringLiteral("/tmp/inner/"));
            EXPECT_EQ(platform::programFolder(), QStringLiteral("/tmp/inner/"));
        }
        EXPECT_EQ(platform::programFolder(), QStringLiteral("/tmp/outer/"));
        {
            // A guard back to the program's own folder, inside another guard.
            const ProgramFolderOverride own{QString()};
            // A null string selects the program's own folder; it is not taken as an empty path.
            EXPECT_EQ(platform::programFolder(), ownFolder());
        }
        EXPECT_EQ(platform::programFolder(), QStringLiteral("/tmp/outer/"));
    }
    EXPECT_EQ(platform::programFolder(), ownFolder());
}

TEST(ProgramFolderOverride, TemporaryFolderIsTheProgramFolderWhileItExists)
{
    // Kept outside the scope so that the folder can be looked for after its guard has removed it.
    QString path;
    {
        const TemporaryProgramFolder folder;
        ASSERT_TRUE(folder.isValid());
        path = folder.path();
        EXPECT_EQ(platform::programFolder(), path + QLatin1Char('/'));
        EXPECT_TRUE(QDir(path).exists());
    }
    EXPECT_EQ(platform::programFolder(), ownFolder());
    EXPECT_FALSE(QDir(path).exists());
}

TEST(ProgramFileOverride, GivesBackTheFileBeforeIt)
{
    const QString own = platform::programFile();
    {
        const ProgramFileOverride outer(QStringLiteral("/tmp/outer/tolvane-reader"));
        {
            const ProgramFileOverride inner(QStringLiteral("/tmp/inner/tolvane-reader"));
            // A file path comes back exactly as given, with no slash added as for the folder.
            EXPECT_EQ(platform::programFile(), QStringLiteral("/tmp/inner/tolvane-reader"));
        }
        EXPECT_EQ(platform::programFile(), QStringLiteral("/tmp/outer/tolvane-reader"));
    }
    EXPECT_EQ(platform::programFile(), own);
}

TEST(SeamGuard, ListsTheGuardsAliveInOrder)
{
    // Guards made outside this test may already be alive, so the lists are compared relative to
    // this one.
    const QStringList before = SeamGuard::live();
    {
        const MessageRecorder messages;
        const ColourDialogAnswers answers([](const QColor &) { return std::optional<QColor>(); });
        const ProgramFolderOverride folder(QStringLiteral("/tmp/guarded"));
        const QStringList guards{QStringLiteral("message box"), QStringLiteral("colour dialog"),
                                 QStringLiteral("program folder")};
        // The order is that of construction, so the newest guard stands last.
        EXPECT_EQ(SeamGuard::live(), before + guards);
    }
    EXPECT_EQ(SeamGuard::live(), before);
}

TEST(Recorders, ColourAnswersNestAndHandTheDialogBack)
{
    // Both answerers write here by reference, so it is declared before them and outlives them.
    QStringList asked;
    {
        const ColourDialogAnswers outer([&](const QColor &initial) {
            asked << QStringLiteral("outer ") + initial.name();
            return std::optional<QColor>(QColor(0x12, 0x34, 0x56));
        });
        {
            const ColourDialogAnswers inner([&](const QColor &initial) {
                asked << QStringLiteral("inner ") + initial.name();
                // No colour stands for a cancelled dialog: Execute() returns false and the dialog
                // keeps its initial black.
                return std::optional<QColor>();
            });
            platform::ColorDialog dialog;
            EXPECT_FALSE(dialog.Execute());
            EXPECT_EQ(dialog.Color, QColor(Qt::black));
        }
        // A new dialog, so the outer answerer is also offered #000000.
        platform::ColorDialog dialog;
        EXPECT_TRUE(dialog.Execute());
        EXPECT_EQ(dialog.Color, QColor(0x12, 0x34, 0x56));
    }
    // One entry each: while the inner answerer is alive the outer one is not asked as well.
    EXPECT_EQ(asked, (QStringList{QStringLiteral("inner #000000"), QStringLiteral("outer #000000")}));
}

// The check after every test, run here around what a careless test would do. The check of this
// test itself then finds every seam given back (or this test fails).
struct SeamFault {
    const char *name;
    std::function<void()> fault;
    // The complete list that SeamCheck::end() has to give; empty when nothing was left behind.
    QStringList problems;
};

TEST(SeamCheck, NamesWhatATestLeftUnrecordedOrReplaced)
{
    // The rows named Unrecorded or Unanswered use a seam with no guard alive; those named LeftSet,
    // LeftReplaced or LeftInPlace replace one and do not give it back.
    const SeamFault faults[] = {
        {"Nothing", [] {}, {}},
        {"UnrecordedMessage",
         [] { platform::showMessage(QStringLiteral("请至少选择一个项目")); },
         {QStringLiteral("a message box the test did not record: 请至少选择一个项目")}},
        {"UnrecordedAddress",
         [] { platform::shellOpen(QStringLiteral("http://127.0.0.1:9/a.txt")); },
         {QStringLiteral("an address opened in the browser that the test did not record: http://127.0.0.1:9/a.txt")}},
        {"UnansweredColourDialog",
         [] {
             // The colour set before Execute() is the one the problem quotes: red, (0xff, 0, 0),
             // is named #ff0000.
             platform::ColorDialog dialog;
             dialog.Color = QColor(0xff, 0, 0);
             dialog.Execute();
         },
         {QStringLiteral("a colour dialog the test did not answer, opened on #ff0000")}},
        {"MessageSinkLeftReplaced",
         [] { platform::setMessageSink([](const QString &) {}); },
         {QStringLiteral("the test left the message box replaced without a guard")}},
        {"RealMessageBoxLeftInPlace",
         [] { platform::setMessageSink({}); },
         {QStringLiteral("the test left the message box replaced without a guard")}},
        {"ColourAnswerLeftSet",
         [] { platform::ColorDialog::setAnswerer([](const QColor &) { return std::optional<QColor>(); }); },
         {QStringLiteral("the test left the colour dialog's answer set without a guard")}},
        {"UnansweredSaveFileDialog",
         [] {
             platform::askSaveFileName(nullptr, {QStringLiteral("导出TXT"), QStringLiteral("/nowhere/书.txt"),
                                                 QString(), QStringLiteral("txt")});
         },
         {QStringLiteral("a save-file dialog the test did not answer, proposing /nowhere/书.txt")}},
        {"SaveFileAnswerLeftSet",
         [] {
             platform::setSaveFileAnswerer([](const platform::SaveFileQuestion &) { return std::optional<QString>(); });
         },
         {QStringLiteral("the test left the save-file dialog's answer set without a guard")}},
    };
    for (const SeamFault &f : faults) {
        SCOPED_TRACE(f.name);
        // A new check for each fault. The lists are compared whole, so a fault that lasted beyond
        // end() would show up as an additional problem in a later row.
        SeamCheck check;
        check.begin();
        f.fault();
        EXPECT_EQ(check.end(), f.problems);
    }
}

TEST(Recorders, AnInnerRecorderHandsTheSeamBackToTheOuterOne)
{
    // Should a message reach the real box after all, it is closed, so that the test fails
    // instead of waiting for a user.
    bool realBoxShown = false;
    // A modal box runs an event loop of its own, in which this timer still fires; code after
    // showMessage() would wait until the box closes.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            realBoxShown = true;
            box->accept();
        }
    });
    closer.start(10);

    MessageRecorder outerMessages;
    UrlRecorder outerUrls;
    platform::showMessage(QStringLiteral("one"));
    platform::shellOpen(QStringLiteral("http://127.0.0.1:9/1"));
    {
        MessageRecorder innerMessages;
        UrlRecorder innerUrls;
        platform::showMessage(QStringLiteral("two"));
        platform::shellOpen(QStringLiteral("http://127.0.0.1:9/2"));
        // Only what arrived while the inner recorders were alive; "one" stays with the outer one.
        EXPECT_EQ(innerMessages.messages, QStringList{QStringLiteral("two")});
        EXPECT_EQ(innerUrls.urls, QStringList{QStringLiteral("http://127.0.0.1:9/2")});
    }
    platform::showMessage(QStringLiteral("three"));
    platform::shellOpen(QStringLiteral("http://127.0.0.1:9/3"));
    // "two" is absent because an inner recorder keeps its messages and does not pass them on.
    EXPECT_EQ(outerMessages.messages, (QStringList{QStringLiteral("one"), QStringLiteral("three")}));
    EXPECT_EQ(outerUrls.urls,
              (QStringList{QStringLiteral("http://127.0.0.1:9/1"), QStringLiteral("http://127.0.0.1:9/3")}));
    EXPECT_FALSE(realBoxShown);
}

TEST(Printers, ShowQtValuesReadably)
{
    // Bytes that are not printable ASCII appear as \xNN, and quotes, backslashes and line ends are
    // escaped. In the literal, z ends the \x01 escape because it is no hexadecimal digit. A null
    // string in a list prints as an empty one.
    const std::pair<std::string, std::string> cases[] = {
        {::testing::PrintToString(QStringLiteral("书名 a")), "\"书名 a\""},
        {::testing::PrintToString(QByteArray("a\"\\\r\n\xB0\x01z")), "\"a\\\"\\\\\\r\\n\\xB0\\x01z\""},
        {::testing::PrintToString(QStringList{QStringLiteral("甲"), QString()}), "{ \"甲\", \"\" }"},
        {::testing::PrintToString(QPoint(3, -4)), "(3, -4)"},
        {::testing::PrintToString(QSize(824, 583)), "824x583"},
        {::testing::PrintToString(QRect(8, 10, 137, 31)), "(8, 10) 137x31"},
    };
    for (const auto &[printed, expected] : cases)
        EXPECT_EQ(printed, expected);
}

} // namespace
