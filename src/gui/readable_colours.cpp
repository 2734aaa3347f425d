#include "readable_colours.h"

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <cmath>

namespace {

// The relative luminance of a colour (sRGB), from 0 (black) to 1 (white).
double luminance(const QColor &colour)
{
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

bool readableOn(const QColor &text, const QColor &background)
{
    return contrastRatio(text, background) >= readableContrast;
}

// The light colours of a classic light theme's controls: button face #F0F0F0, white
// fields and black text.
QPalette lightPalette() { return QPalette(QColor(0xf0, 0xf0, 0xf0)); }

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

ReadableColours::ReadableColours(QWidget *form, QGroupBox *searchBar, QLabel *blueLabel, QLineEdit *blueEdit,
                                 const QList<QLabel *> &silverPanels)
    : QObject(form),
      m_form(form),
      m_searchBar(searchBar),
      m_blueLabel(blueLabel),
      m_blueEdit(blueEdit),
      m_silverPanels(silverPanels),
      m_blue(blueEdit->palette().color(QPalette::Text)),
      m_silver(silverPanels.isEmpty() ? QColor() : silverPanels.first()->palette().color(QPalette::Window))
{
    apply();
    form->installEventFilter(this);
}

bool ReadableColours::eventFilter(QObject *watched, QEvent *event)
{
    // The desktop's palette changed (a switch between a light and a dark look).
    if (watched == m_form && event->type() == QEvent::PaletteChange)
        apply();
    return QObject::eventFilter(watched, event);
}

void ReadableColours::apply()
{
    const QPalette window = m_form->palette();
    // The label's text stands on the search bar, which shows the window's background: the whole
    // bar turns light where the blue does not read on that, so that its button and page label
    // stay of one look with it.
    const bool lightBar = !readableOn(m_blue, window.color(QPalette::Active, QPalette::Window));
    m_searchBar->setPalette(lightBar ? lightPalette() : QPalette());
    m_searchBar->setAutoFillBackground(lightBar);

    // The search box's own field: white where the blue does not read on the palette's.
    QPalette edit;
    edit.setColor(QPalette::WindowText, m_blue);
    edit.setColor(QPalette::Text, m_blue);
    const QPalette bar = lightBar ? lightPalette() : window;
    if (!readableOn(m_blue, bar.color(QPalette::Active, QPalette::Base)))
        edit.setColor(QPalette::Base, Qt::white);
    m_blueEdit->setPalette(edit);
    QPalette label;
    label.setColor(QPalette::WindowText, m_blue);
    label.setColor(QPalette::Text, m_blue);
    m_blueLabel->setPalette(label);

    // The loading panels' caption: black on the silver where the palette's text does not read.
    for (QLabel *panel : std::as_const(m_silverPanels)) {
        QPalette silver;
        silver.setColor(QPalette::Window, m_silver);
        if (!readableOn(window.color(QPalette::Active, QPalette::WindowText), m_silver))
            silver.setColor(QPalette::WindowText, Qt::black);
        panel->setPalette(silver);
    }
}
