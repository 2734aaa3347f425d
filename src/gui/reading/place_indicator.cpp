/*
 * Shows a short text over the page's corner and lets it fade. showPlace starts the rest timer,
 * whose end starts the fade on the opacity effect; a further call in either phase begins again at
 * full strength. After the fade the label stays shown at opacity 0 and lets the mouse through.
 */
#include "reading/place_indicator.h"

#include <QEvent>
#include <cmath>

namespace reading {

QString placeIndicatorText(int chapter, int chapters, int scrolled, int scrollRange)
{
    // A chapter that fits the view has no scroll range and counts as read: 100. Otherwise 1 of 3
    // gives 33.
    const int percent = scrollRange <= 0 ? 100 : int(std::lround(100.0 * scrolled / scrollRange));
    return QStringLiteral("%1 / %2  %3%").arg(chapter).arg(chapters).arg(percent);
}

PlaceIndicator::PlaceIndicator(QWidget *page)
    : QLabel(page), m_effect(new QGraphicsOpacityEffect(this)), m_fade(m_effect, "opacity")
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextFormat(Qt::PlainText);
    setMargin(4);
    setAutoFillBackground(true);
    QPalette quiet = palette();
    quiet.setColor(QPalette::Window, QColor(0, 0, 0, 140));
    quiet.setColor(QPalette::WindowText, Qt::white);
    setPalette(quiet);
    setGraphicsEffect(m_effect);
    m_fade.setDuration(fadeMs);
    m_fade.setEndValue(0.0);
    m_rest.setSingleShot(true);
    m_rest.setInterval(shownMs);
    connect(&m_rest, &QTimer::timeout, this, [this] {
        m_fade.setStartValue(m_effect->opacity());
        m_fade.start();
    });
    page->installEventFilter(this);
    hide();
}

void PlaceIndicator::showPlace(const QString &text)
{
    // Stopped first, as a running fade would overwrite the opacity set next.
    m_fade.stop();
    m_effect->setOpacity(1.0);
    setText(text);
    adjustSize();
    place();
    show();
    raise();
    m_rest.start();
}

void PlaceIndicator::place()
{
    // Clear of the vertical scroll bar.
    constexpr int edge = 24;
    move(std::max(0, parentWidget()->width() - width() - edge), 4);
}

bool PlaceIndicator::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QLabel::eventFilter(watched, event);
}

} // namespace reading
