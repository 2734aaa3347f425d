#pragma once
// The save-file dialog: Qt's own, never the desktop's native one (that would be another
// application to Qt, and the reader would cover itself while the user picks a name). A test
// answers it instead of opening it.
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace platform {

struct SaveFileQuestion {
    QString caption;
    QString proposedPath;  // the folder the dialog opens in and the name it proposes
    QString filter;        // "文本文件 (*.txt)"
    QString defaultSuffix; // added to a name typed without one ("txt")
};

// The path the user chose (the dialog asks before an existing file is replaced), or nothing when
// the dialog was cancelled.
std::optional<QString> askSaveFileName(QWidget *owner, const SaveFileQuestion &question);

// Answers every askSaveFileName instead of the dialog while set: the chosen path or nothing for
// cancel. An empty function restores the dialog.
using SaveFileAnswerer = std::function<std::optional<QString>(const SaveFileQuestion &question)>;
void setSaveFileAnswerer(SaveFileAnswerer answerer);

} // namespace platform
