#include "platform/colordialog.h"

#include <QColorDialog>

namespace platform {

namespace {
ColorDialog::Answerer &answerer()
{
    static ColorDialog::Answerer current;
    return current;
}
} // namespace

bool ColorDialog::Execute()
{
    std::optional<QColor> chosen;
    if (answerer()) {
        chosen = answerer()(Color);
    } else {
        // Qt's own dialog on every desktop: a desktop's native one (GTK's under a GTK theme) is
        // another application to Qt, so the reader would cover itself and drop its arrow keys
        // while the user picks a colour.
        const QColor colour = QColorDialog::getColor(Color, m_owner, QString(), QColorDialog::DontUseNativeDialog);
        if (colour.isValid())
            chosen = colour;
    }
    if (!chosen)
        return false;
    Color = *chosen;
    return true;
}

void ColorDialog::setAnswerer(Answerer newAnswerer) { answerer() = std::move(newAnswerer); }

} // namespace platform
