/*
 * Takes a colour from the installed answerer, or else from Qt's dialog opened at Color, and
 * changes Color only when one was chosen.
 */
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
        const QColor colour = QColorDialog::getColor(Color, m_owner);
        // A cancelled dialog returns an invalid colour, which leaves chosen empty.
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
