/*
 * Redirects the home and XDG variables to a temporary folder and falls back to the offscreen
 * platform.
 */
#include "test_environment.h"

#include <QByteArray>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

void prepareTestEnvironment()
{
    // Static, so the folder lasts until the process exits and is removed then.
    static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/tolvane-test-home-XXXXXX"));
    const QByteArray homePath = home.path().toUtf8();
    qputenv("HOME", homePath);
    qputenv("XDG_RUNTIME_DIR", homePath);
    qputenv("XDG_CONFIG_HOME", homePath + "/.config");
    qputenv("XDG_DATA_HOME", homePath + "/.local/share");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
}
