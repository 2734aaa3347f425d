#pragma once
// The colour dialog of the reader: Execute() runs it, opening on Color; when the user confirms,
// Color becomes the chosen colour. Always Qt's own dialog, never the desktop's native one. A test
// presets the answer instead of opening the dialog.
#include <QColor>
#include <functional>
#include <optional>

class QWidget;

namespace platform {

class ColorDialog {
public:
    explicit ColorDialog(QWidget *owner = nullptr) : m_owner(owner) { }

    // True when the user confirmed; Color then holds the chosen colour. Cancel leaves it as it was.
    bool Execute();

    QColor Color = Qt::black;

    // Answers every Execute() instead of the dialog while set: given the colour the dialog would
    // open on, the chosen colour or nothing for cancel. An empty function restores the dialog.
    using Answerer = std::function<std::optional<QColor>(const QColor &initial)>;
    static void setAnswerer(Answerer answerer);

private:
    QWidget *m_owner;
};

} // namespace platform
