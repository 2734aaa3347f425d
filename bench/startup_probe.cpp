// Linked beside the reader's own main(): when the main window has been exposed and painted for
// the first time, writes "shown" to standard output and ends the process at once. The start-up
// benchmark times process start to that line.
#include "Unit1.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>
#include <unistd.h>

namespace {

class ExposeProbe : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && !m_seen && Form1 && watched == Form1->windowHandle()
            && Form1->windowHandle()->isExposed()) {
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
    bool m_seen = false;
};

void installProbe() { QCoreApplication::instance()->installEventFilter(new ExposeProbe(QCoreApplication::instance())); }

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
