// The shared test support itself: guards that give back what they change, recorders that nest,
// and printers that show Qt values readably.
#include "platform/messages.h"
#include "platform/programfolder.h"
#include "printers.h"
#include "program_folder_override.h"
#include "recorders.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

QString ownFolder() { return QCoreApplication::applicationDirPath() + QLatin1Char('/'); }

TEST(ProgramFolderOverride, NestedGuardsGiveBackTheFolderBeforeThem)
{
    ASSERT_EQ(platform::programFolder(), ownFolder());
    {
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
            EXPECT_EQ(platform::programFolder(), ownFolder());
        }
        EXPECT_EQ(platform::programFolder(), QStringLiteral("/tmp/outer/"));
    }
    EXPECT_EQ(platform::programFolder(), ownFolder());
}

TEST(ProgramFolderOverride, TemporaryFolderIsTheProgramFolderWhileItExists)
{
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

TEST(Recorders, AnInnerRecorderHandsTheSeamBackToTheOuterOne)
{
    // Should a message reach the real box after all, it is closed, so that the test fails
    // instead of waiting for a user.
    bool realBoxShown = false;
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
        EXPECT_EQ(innerMessages.messages, QStringList{QStringLiteral("two")});
        EXPECT_EQ(innerUrls.urls, QStringList{QStringLiteral("http://127.0.0.1:9/2")});
    }
    platform::showMessage(QStringLiteral("three"));
    platform::shellOpen(QStringLiteral("http://127.0.0.1:9/3"));
    EXPECT_EQ(outerMessages.messages, (QStringList{QStringLiteral("one"), QStringLiteral("three")}));
    EXPECT_EQ(outerUrls.urls,
              (QStringList{QStringLiteral("http://127.0.0.1:9/1"), QStringLiteral("http://127.0.0.1:9/3")}));
    EXPECT_FALSE(realBoxShown);
}

TEST(Printers, ShowQtValuesReadably)
{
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
