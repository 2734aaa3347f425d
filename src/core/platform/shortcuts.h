#pragma once
// Shortcuts to the program as desktop entries (freedesktop.org .desktop files) in the user's
// desktop folder and application menu.
#include <QString>

namespace platform {

// What a shortcut points at: the program file and the folder it runs in.
struct ShellLink {
    QString targetPath;
    QString workingFolder;
    // An icon of the icon theme by name; without one the program's own picture is placed in the
    // user's icon folder and named by its path.
    QString iconName;

    enum class InMenu { Listed, Hidden };

    // Writes the link as a desktop entry to file, replacing a file of that name. The entry's
    // name is the file name without ".desktop"; a Hidden entry is left out of application menus.
    // The entry names the program file in TryExec, so that launchers hide it once the file is gone.
    // Returns false when it cannot be written.
    bool save(const QString &file, InMenu inMenu = InMenu::Listed) const;
};

// The link to this program: its file, and the program folder. An installed copy names the icon
// its install put in the icon theme.
ShellLink programLink();

// The desktop folder, without a trailing "/"; empty when it does not exist (a machine without a
// desktop has none).
QString desktopFolder();
// The application menu's folder of entries, without a trailing "/", whether or not it exists yet
// (a fresh account often has none); empty when the system names none.
QString programsFolder();

// Creates one folder level. Throws platform::Error with the system's text for the failure.
void createFolder(const QString &path);

} // namespace platform
