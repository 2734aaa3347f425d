/*
 * Reports the program's folder and file from Qt's application paths unless a non-empty override is
 * stored; setting an empty one brings Qt's path back.
 */
#include "platform/programfolder.h"

#include <QCoreApplication>
#include <QDir>

namespace platform {

namespace {
QString &overrideFolder()
{
    static QString folder;
    return folder;
}

QString &overrideFile()
{
    static QString file;
    return file;
}
} // namespace

QString programFolder()
{
    QString folder = overrideFolder().isEmpty() ? QCoreApplication::applicationDirPath()
                                                : overrideFolder();
    // Qt gives "/opt/x" without the slash, so it becomes "/opt/x/"; a root folder "/" stays
    // single.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

void setProgramFolder(const QString &folder) { overrideFolder() = folder; }

QString programFile()
{
    return overrideFile().isEmpty() ? QCoreApplication::applicationFilePath() : overrideFile();
}

void setProgramFile(const QString &file) { overrideFile() = file; }

} // namespace platform
