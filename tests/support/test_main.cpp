// main() of every test executable: a QApplication on the offscreen platform, QStandardPaths in
// test mode and HOME and the XDG folders inside a temporary folder, so no test touches a real
// desktop, start menu or settings; after every test, a check that it gave back what it changed.
#include "process_state_check.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/tolvane-test-home-XXXXXX"));
    const QByteArray homePath = home.path().toUtf8();
    qputenv("HOME", homePath);
    qputenv("XDG_RUNTIME_DIR", homePath);
    qputenv("XDG_CONFIG_HOME", homePath + "/.config");
    qputenv("XDG_DATA_HOME", homePath + "/.local/share");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ProcessStateCheck);
    return RUN_ALL_TESTS();
}
