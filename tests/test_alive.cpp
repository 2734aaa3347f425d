// The windows while a GET waits for the site: the window system's events arrive as the platform
// plugin delivers them (queued, from another thread), while the site holds its answer. Paints
// happen inside the GET; keys, clicks and close requests wait for it and come after it, in order;
// the program's timers do not fire inside it.
#include "Unit1.h"
#include "printers.h"
#include "raw_http_server.h"
#include "window_fixtures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QMetaEnum>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>

#include <atomic>
#include <functional>
#include <memory>

namespace {

using Async = QWindowSystemInterface::AsynchronousDelivery;

// A site that, on each request, runs what the test asks for (on the server's thread) before it
// answers: the site stalls while the test acts.
class StallingSite {
public:
    QString base() const { return m_server.base(); }
    std::function<void()> whileStalled;

private:
    RawHttpServer m_server{[this](const QByteArray &) {
        if (whileStalled)
            whileStalled();
        return RawHttpServer::page("the answer");
    }};
};

// Waits on the site's thread until the test's condition holds, the GET still waiting; gives up
// after a while so that a fault shows as a failed expectation, not a hung test.
bool waitFor(const std::function<bool()> &condition)
{
    QDeadlineTimer deadline(10'000);
    while (!condition() && !deadline.hasExpired())
        QThread::msleep(5);
    return condition();
}

// What reaches the main window and its platform window, in order, each marked with whether the
// GET was still running then: keys, clicks, and close requests (at the platform window, as the
// window system makes them, and at the main window, which then closes).
class EventLog : public QObject {
public:
    explicit EventLog(QWidget &window) : m_widget(&window), m_window(window.windowHandle())
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    std::atomic<bool> duringGet{false};
    std::atomic<int> paintsDuringGet{0};
    std::atomic<int> exposesDuringGet{0};
    QStringList seen;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QString when = duringGet ? QStringLiteral("in the GET: ") : QStringLiteral("after it: ");
        switch (event->type()) {
        case QEvent::Expose:
            if (watched == m_window && duringGet)
                ++exposesDuringGet;
            break;
        case QEvent::Paint:
            if (watched == m_widget && duringGet)
                ++paintsDuringGet;
            break;
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            if (watched == m_window)
                seen.append(when + QString::fromLatin1(QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type())));
            break;
        case QEvent::Close:
            if (watched == m_window)
                seen.append(when + QStringLiteral("close requested"));
            else if (watched == m_widget)
                seen.append(when + QStringLiteral("main window closing"));
            break;
        default:
            break;
        }
        return false;
    }

private:
    QPointer<QWidget> m_widget;
    QPointer<QWindow> m_window;
};

class GetPumpTest : public WithMainWindow<SiteTest<StallingSite>> {
protected:
    void SetUp() override
    {
        WithMainWindow::SetUp();
        openMainWindow();
        form1->show();
        QCoreApplication::processEvents();
        ASSERT_TRUE(form1->windowHandle() && form1->windowHandle()->isExposed());
    }

    // The GET the window's commands make, with the log marking its span.
    void get(EventLog &log)
    {
        site::ResponseBuffer buffer;
        log.duringGet = true;
        form1->IdHTTP1.get(siteBase() + QStringLiteral("/page.html"), buffer);
        log.duringGet = false;
        EXPECT_EQ(buffer.bytes(), "the answer");
    }

    // The window system resizes the window (by a pixel, back and forth) and asks for the new area
    // to be shown: the window repaints it.
    void resizeAndExpose()
    {
        QWindow *window = form1->windowHandle();
        m_grown = !m_grown;
        const QRect geometry(window->geometry().topLeft(), form1->size() + (m_grown ? QSize(1, 1) : QSize(-1, -1)));
        QWindowSystemInterface::handleGeometryChange<Async>(window, geometry);
        QWindowSystemInterface::handleExposeEvent<Async>(window, QRect(QPoint(), geometry.size()));
    }

private:
    bool m_grown = false;
};

TEST_F(GetPumpTest, PaintsInsideTheGetAndLeavesInputTimersAndClosingUntilAfterIt)
{
    EventLog log(*form1);
    QWindow *window = form1->windowHandle();
    bool timerFiredDuringGet = false;
    bool timerFired = false;
    // A timer, not a queued call (a single shot of 0 ms would be one).
    QTimer::singleShot(1, form1.get(), [&] {
        timerFired = true;
        timerFiredDuringGet = log.duringGet;
    });
    // What the window system sends while the site holds its answer (queued now, as the platform
    // plugin queues them; the program sees them only once the GET is running): a new size to
    // paint, a key, a click, a close request, and a new size again.
    resizeAndExpose();
    QWindowSystemInterface::handleKeyEvent<Async>(window, QEvent::KeyPress, Qt::Key_A, Qt::NoModifier,
                                                  QStringLiteral("a"));
    const QPointF point(400, 300);
    QWindowSystemInterface::handleMouseEvent<Async>(window, point, form1->mapToGlobal(point), Qt::LeftButton,
                                                    Qt::LeftButton, QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent<Async>(window, point, form1->mapToGlobal(point), Qt::NoButton,
                                                    Qt::LeftButton, QEvent::MouseButtonRelease);
    QWindowSystemInterface::handleCloseEvent<Async>(window);
    resizeAndExpose();
    // The site answers once the GET has painted and shown both sizes: it went past the input
    // between them.
    std::atomic<bool> bothShown{false};
    site.whileStalled = [&] {
        bothShown = waitFor([&] { return log.paintsDuringGet >= 1 && log.exposesDuringGet >= 2; });
    };

    get(log);

    EXPECT_TRUE(bothShown) << "the window was not painted inside the GET";
    EXPECT_FALSE(timerFiredDuringGet);
    EXPECT_TRUE(form1->isVisible()) << "the window closed inside the GET";
    // The command over, the loop hands out what waited, in the order it came.
    QDeadlineTimer deadline(10'000);
    while (form1->isVisible() && !deadline.hasExpired()) {
        QWindowSystemInterface::flushWindowSystemEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_TRUE(timerFired);
    EXPECT_FALSE(form1->isVisible()) << "the close request held in the GET was not made again after it";
    const QStringList expected = {QStringLiteral("after it: KeyPress"), QStringLiteral("after it: MouseButtonPress"),
                                  QStringLiteral("after it: MouseButtonRelease"),
                                  QStringLiteral("after it: close requested"),
                                  QStringLiteral("after it: main window closing")};
    EXPECT_EQ(log.seen, expected);
}

} // namespace
