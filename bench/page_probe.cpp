// Linked beside the reader's own main() for bench_pages: writes what the reader does with a
// chapter page to the file named by TOLVANE_PAGE_PROBE, one line an event, each with the time of
// CLOCK_MONOTONIC in microseconds first:
//   shown MAIN_WINDOW_ID          the main window was first exposed
//   chapter                       a double-click reached the chapter list
//   hotkey                        a hotkey (the Right key) reached the reader window
//   key                           a key reached the reader window
//   paint COMPLETE TEXT_ALONE     a paint of the page ended (whether the page is all in, as text)
//   complete COMPLETE             the page came to be all in, or began to come in
//   stall MILLISECONDS            the event loop came back after that long away
// The program is otherwise the reader as it ships: its event loop, its windows, Qt's layout.
#include "Unit1.h"
#include "Unit2.h"
#include "platform/hotkeys.h"
#include "platform/webview.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <ctime>

namespace {

long long nowMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

class PageProbe : public QObject {
public:
    PageProbe(QObject *parent, std::FILE *log) : QObject(parent), m_log(log)
    {
        // The heartbeat: a timer due every 10 ms that comes late shows the loop was away.
        m_beat.setInterval(10);
        connect(&m_beat, &QTimer::timeout, this, [this] {
            const long long now = nowMicroseconds();
            if (m_lastBeat > 0 && now - m_lastBeat > 50000)
                write("stall " + QByteArray::number((now - m_lastBeat) / 1000));
            m_lastBeat = now;
            if (Form2 && Form2->WebBrowser1->pageComplete() != m_complete) {
                m_complete = !m_complete;
                write("complete " + QByteArray::number(int(m_complete)));
            }
        });
        m_beat.start();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Expose && !m_shown && Form1 && watched == Form1->windowHandle()
            && Form1->windowHandle()->isExposed()) {
            m_shown = true;
            write("shown " + QByteArray::number(static_cast<qulonglong>(Form1->winId())));
        }
        if (type == QEvent::MouseButtonDblClick && Form1 && watched == Form1->ListView2->viewport())
            write("chapter");
        if (type == platform::HotKeyEvent::eventType() && Form2 && watched == Form2)
            write("hotkey");
        if (Form2) {
            platform::WebView *view = Form2->WebBrowser1;
            // Where the window system hands the key to the window.
            if (type == QEvent::KeyPress && watched == Form2->windowHandle())
                write("key");
            if (type == QEvent::Paint && watched == view->viewport())
                // Queued: the paint ends before this runs.
                QMetaObject::invokeMethod(
                    this,
                    [this, view] {
                        write("paint " + QByteArray::number(int(view->pageComplete())) + ' '
                              + QByteArray::number(int(view->textAlone())));
                    },
                    Qt::QueuedConnection);
        }
        return false;
    }

private:
    void write(const QByteArray &what)
    {
        std::fprintf(m_log, "%lld %s\n", nowMicroseconds(), what.constData());
        std::fflush(m_log);
    }

    std::FILE *m_log;
    QTimer m_beat;
    long long m_lastBeat = 0;
    bool m_shown = false;
    bool m_complete = true;
};

void installProbe()
{
    const QByteArray path = qgetenv("TOLVANE_PAGE_PROBE");
    std::FILE *log = path.isEmpty() ? nullptr : std::fopen(path.constData(), "w");
    if (!log)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    app->installEventFilter(new PageProbe(app, log));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
