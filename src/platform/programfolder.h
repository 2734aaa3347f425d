#pragma once
#include <QString>

namespace platform {

// The folder of the program file, with a trailing "/"; Config.ini, shoucang.ini and the folder
// "temp" lie in it. A test points it at a temporary folder.
QString programFolder();
void setProgramFolder(const QString &folder);
// Full path of the program file (for desktop entries). A test can place the program elsewhere.
QString programFile();
void setProgramFile(const QString &file);

} // namespace platform
