#pragma once
// The page file: the chapter page as the main window writes it and the reader window shows it.
#include "platform/programfolder.h"

#include <QString>

namespace pagefile {

// The folder that holds it, inside the program folder.
inline QString folder() { return platform::programFolder() + QStringLiteral("temp"); }
inline QString path() { return folder() + QStringLiteral("/temp.html"); }

} // namespace pagefile
