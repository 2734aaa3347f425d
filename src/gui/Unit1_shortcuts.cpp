// The shortcuts to the program on the desktop and in the application menu, made when the main
// window is shown and the menu entry is missing.
#include "Unit1.h"
#include "platform/programfolder.h"
#include "platform/shortcuts.h"

#include <QFileInfo>

namespace {

const QString &entryName()
{
    static const QString name = QStringLiteral("Tolvane小说阅读器V2.0.desktop");
    return name;
}

const QString &menuFolderName()
{
    static const QString name = QStringLiteral("Tolvane软件工作室");
    return name;
}

// The link lives for the whole run, as prepared when the main window was created.
platform::ShellLink &shellLink()
{
    static platform::ShellLink link = platform::programLink();
    return link;
}

} // namespace

void TForm1::prepareShellLink() { shellLink() = platform::programLink(); }

void TForm1::FormShow()
{
    // The menu entry alone decides; the desktop entry is never looked for.
    QString programs = platform::programsFolder();
    if (!programs.isEmpty()) {
        const QFileInfo menuEntry(programs + QLatin1Char('/') + menuFolderName() + QLatin1Char('/') + entryName());
        if (menuEntry.exists() && !menuEntry.isDir())
            return;
    }

    const QString desktop = platform::desktopFolder();
    if (!desktop.isEmpty())
        shellLink().save(desktop + QLatin1Char('/') + entryName());

    programs = platform::programsFolder();
    if (programs.isEmpty())
        return;
    const QString menuFolder = programs + QLatin1Char('/') + menuFolderName();
    if (!QFileInfo(menuFolder).isDir()) {
        // A fresh account may have no applications folder yet.
        platform::createUserFolder(programs);
        platform::createFolder(menuFolder);
    }
    // The menu of an installed copy lists the entry its install put in place; the user's entry
    // stays out of the menu and still marks the shortcuts as made.
    shellLink().save(menuFolder + QLatin1Char('/') + entryName(), platform::isInstalledCopy()
                                                                      ? platform::ShellLink::InMenu::Hidden
                                                                      : platform::ShellLink::InMenu::Listed);
}
