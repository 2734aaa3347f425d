#pragma once
// The time to the end of the next paint of a widget: the paint is seen as it starts, and a call
// queued then runs as soon as it has ended. Shared by the benchmarks that open windows.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QWidget>

class PaintClock : public QObject {
public:
    explicit PaintClock(QWidget *widget) : m_widget(widget) { widget->installEventFilter(this); }
    ~PaintClock() override { m_widget->removeEventFilter(this); }

    void start()
    {
        m_paintedAt = -1;
        m_armed = true;
        m_clock.start();
    }
    // Runs the event loop until the paint has ended; the seconds from start() to then.
    double secondsToPaint()
    {
        while (m_paintedAt < 0)
            QCoreApplication::processEvents();
        return double(m_paintedAt) / 1e9;
    }
    // The seconds from start() to now.
    double seconds() const { return double(m_clock.nsecsElapsed()) / 1e9; }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_armed) {
            m_armed = false;
            QMetaObject::invokeMethod(
                this, [this] { m_paintedAt = m_clock.nsecsElapsed(); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_widget;
    QElapsedTimer m_clock;
    qint64 m_paintedAt = -1;
    bool m_armed = false;
};
