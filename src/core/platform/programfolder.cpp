#include "platform/programfolder.h"

#include "platform/error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

QString withSlash(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// Whether this process may make files in the folder: the effective ids and capabilities decide,
// as they do for the writes themselves (root without the capability to override permissions
// cannot write to a read-only folder either).
bool canWriteTo(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    return ::faccessat(AT_FDCWD, path.constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

// The user's data folder for the program, made when missing. A folder that cannot be made shows
// itself at the first write there, which names the file.
QString userDataFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (folder.isEmpty())
        return folder;
    try {
        createUserFolder(folder);
    } catch (const Error &) {
    }
    return folder;
}

// Whether another user could place files in the folder or replace what is there (a "temp"
// link that sends the page file elsewhere): a folder others may write to (such as /tmp, 1777),
// or one another user owns. Group writing counts as others writing.
bool othersCanWriteTo(const QString &folder)
{
    struct stat info { };
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return true;
    return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 || info.st_uid != ::geteuid();
}

} // namespace

QString installedId() { return QStringLiteral("io.github.tolvane.Reader"); }

QString programFile() { return overrideFile().isEmpty() ? QCoreApplication::applicationFilePath() : overrideFile(); }

void setProgramFile(const QString &file) { overrideFile() = file; }

bool isInstalledCopy()
{
    const QString bin = QFileInfo(programFile()).absolutePath();
    return QFileInfo::exists(bin + QStringLiteral("/../share/applications/") + installedId()
                             + QStringLiteral(".desktop"));
}

QString programFolder()
{
    if (!overrideFolder().isEmpty())
        return withSlash(overrideFolder());
    const QString programDir = QFileInfo(programFile()).absolutePath();
    if (!isInstalledCopy() && canWriteTo(programDir) && !othersCanWriteTo(programDir))
        return withSlash(programDir);
    const QString data = userDataFolder();
    // Without a home there is no better place than the program's own folder.
    return withSlash(data.isEmpty() ? programDir : data);
}

void setProgramFolder(const QString &folder) { overrideFolder() = folder; }

void createUserFolder(const QString &path)
{
    const QString folder = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(folder).isDir())
        return;
    // The missing folders, outermost first.
    QStringList missing;
    for (QString at = folder; !QFileInfo::exists(at); at = QFileInfo(at).path()) {
        missing.prepend(at);
        if (at == QFileInfo(at).path())
            break;
    }
    for (const QString &each : missing) {
        if (::mkdir(QFile::encodeName(each).constData(), 0700) != 0 && errno != EEXIST)
            throw Error(QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (!QFileInfo(folder).isDir())
        throw Error(QString::fromLocal8Bit(std::strerror(ENOTDIR)));
}

} // namespace platform
