#pragma once
// Where the program's files live. A copy the user unpacked into a folder of their own keeps them
// beside the program file; an installed copy, or one in a folder other users can write to, keeps
// them in the user's data folder.
#include <QString>

namespace platform {

// The id the install gives the desktop entry, the icon and the metainfo.
QString installedId(); // "io.github.tolvane.Reader"

// Full path of the program file (for desktop entries). A test can place the program elsewhere.
QString programFile();
void setProgramFile(const QString &file);

// An installed copy: the program file lies in <prefix>/bin and the install's desktop entry lies in
// <prefix>/share/applications/<installedId>.desktop.
bool isInstalledCopy();

// The folder Config.ini, shoucang.ini and the folder "temp" lie in, with a trailing "/": the
// folder of the program file when this is not an installed copy, the user can write to it and no
// other user can (a portable copy, the build folder: the user owns the folder, and neither its
// group nor others may write to it); otherwise the user's data folder for the program
// (QStandardPaths::AppLocalDataLocation), made on first use. A test points it at a temporary
// folder.
QString programFolder();
void setProgramFolder(const QString &folder);

// Makes a folder and its missing parents, each with mode 0700 as the freedesktop base-directory
// rules ask for folders made in the user's data folder. An existing folder is left as it is.
// Throws platform::Error with the system's text for the failure.
void createUserFolder(const QString &path);

} // namespace platform
