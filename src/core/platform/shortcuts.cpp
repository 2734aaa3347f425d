#include "platform/shortcuts.h"

#include "platform/error.h"
#include "platform/programfolder.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace platform {

namespace {

// A string value of a desktop entry: backslash, line breaks, tab and a leading blank escaped.
QString escapeValue(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char(' ') && i == 0)
            out += QStringLiteral("\\s");
        else
            out += c;
    }
    return out;
}

// The program as the one argument of Exec=: quoted, with the characters that are special inside
// quotes escaped, and "%" doubled so that it is not taken for a field code.
QString execValue(const QString &program)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return escapeValue(quoted);
}

// The program's icon as a file a desktop entry can name; empty when it cannot be placed.
QString iconFile()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return QString();
    // The largest picture of the icon, so that launchers that draw it large, or at twice the
    // pixels, need not scale it up.
    const QString folder = data + QStringLiteral("/icons/hicolor/256x256/apps");
    QString file = folder + QStringLiteral("/tolvane-reader.png");
    if (QFileInfo::exists(file))
        return file;
    QFile icon(QStringLiteral(":/icon-256.png"));
    if (!icon.open(QIODevice::ReadOnly))
        return QString();
    try {
        createUserFolder(folder);
    } catch (const Error &) {
        return QString();
    }
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(icon.readAll()) < 0 || !out.commit())
        return QString();
    return file;
}

} // namespace

bool ShellLink::save(const QString &file, InMenu inMenu) const
{
    QString name = QFileInfo(file).fileName();
    if (name.endsWith(QStringLiteral(".desktop")))
        name.chop(8);
    // Version 1.4 of the desktop entry format: every key written here is older, and Debian 12's
    // desktop-file-validate knows no later version.
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Version=1.4\n");
    text += QStringLiteral("Name=") + escapeValue(name) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + execValue(targetPath) + QLatin1Char('\n');
    // Launchers hide the entry once the program file is gone (a removed or moved copy).
    text += QStringLiteral("TryExec=") + escapeValue(targetPath) + QLatin1Char('\n');
    text += QStringLiteral("Path=") + escapeValue(workingFolder) + QLatin1Char('\n');
    const QString icon = iconName.isEmpty() ? iconFile() : iconName;
    if (!icon.isEmpty())
        text += QStringLiteral("Icon=") + escapeValue(icon) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    if (inMenu == InMenu::Hidden)
        text += QStringLiteral("NoDisplay=true\n");

    QSaveFile out(file);
    const QByteArray bytes = text.toUtf8();
    // A flush that fails (full disk) goes unnoticed by commit(): a half entry is never put in place.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.flush()) {
        out.cancelWriting();
        return false;
    }
    if (!out.commit())
        return false;
    // Desktops start only launchers that are marked executable.
    QFile::setPermissions(file, QFile::permissions(file) | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    return true;
}

ShellLink programLink()
{
    return ShellLink{programFile(), programFolder(), isInstalledCopy() ? installedId() : QString()};
}

QString desktopFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return QString();
    return folder;
}

QString programsFolder() { return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation); }

void createFolder(const QString &path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0)
        throw Error(QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace platform
