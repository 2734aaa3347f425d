#pragma once
// Shortcuts to the program as desktop entries (freedesktop.org .desktop files) in the user's
// desktop folder and application menu.
#include <QString>

namespace platform {

// What a shortcut points at: the program file and the folder it runs in.
struct ShellLink {
    QString targetPath;
    QString workingFolder;

    // Writes the link as a desktop entry to file, replacing a file of that name. The entry's
    // name is the file name without ".desktop". Returns false when it cannot be written.
    bool save(const QString &file) const;
};

// The link to this program: its file, and its folder with a trailing "/".
ShellLink programLink();

// The special folders, without a trailing "/"; empty when the folder does not exist.
QString desktopFolder();
QString programsFolder(); // the application menu's folder of entries

// Creates one folder level. Throws platform::Error with the system's text for the failure.
void createFolder(const QString &path);

} // namespace platform
