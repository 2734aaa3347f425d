#pragma once
// Linked into a program whose start-up is timed: when the window it names has been exposed and
// painted for the first time, writes "shown" to standard output and ends the process at once.
// bench_startup times process start to that line.
#include <QCoreApplication>
#include <QEvent>
#include <QWindow>
#include <functional>
#include <unistd.h>

class ExposeProbe : public QObject {
public:
    // window gives the window waited for, or nullptr while it is not made yet.
    ExposeProbe(std::function<QWindow *()> window, QObject *parent) : QObject(parent), m_window(std::move(window)) { }

    // Installed on the application, before main() makes its windows.
    static void install(std::function<QWindow *()> window)
    {
        QCoreApplication *app = QCoreApplication::instance();
        app->installEventFilter(new ExposeProbe(std::move(window), app));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Expose || m_seen)
            return false;
        QWindow *window = m_window();
        if (window && watched == window && window->isExposed()) {
            m_seen = true;
            // Queued: the expose is handled (and the window painted) before this runs.
            QMetaObject::invokeMethod(
                this,
                [] {
                    static const char line[] = "shown\n";
                    [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, line, sizeof line - 1);
                    ::_exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<QWindow *()> m_window;
    bool m_seen = false;
};
