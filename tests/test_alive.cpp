// The windows while a GET waits for the site: the window system's events arrive as the platform
// plugin delivers them (queued, from another thread), while the site holds its answer. Paints
// happen inside the GET; keys, clicks and close requests wait for it and come after it, in order;
// the program's timers do not fire inside it.
#include "Unit1.h"
#include "Unit2.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/webview.h"
#include "printers.h"
#include "raw_http_server.h"
#include "site_pages.h"
#include "store_readingpositions.h"
#include "test_server.h"
#include "window_fixtures.h"
#include "window_helpers.h"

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
#include <set>
#include <thread>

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

// --- Nothing of the program's own runs inside a command's GET ----------------------------------

// Whether the object is one of the windows or lies in one.
bool inWindows(const QObject *object, const std::vector<const QObject *> &windows)
{
    for (; object; object = object->parent())
        if (std::find(windows.begin(), windows.end(), object) != windows.end())
            return true;
    return false;
}

// The events of the kinds that are the program's own work or the user's, delivered to the
// windows' objects while a command runs.
class CommandEventLog : public QObject {
public:
    explicit CommandEventLog(std::vector<const QObject *> windows) : m_windows(std::move(windows))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool duringCommand = false;
    QStringList seen;
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        static const std::set<QEvent::Type> watchedTypes = {QEvent::Timer,
                                                            QEvent::MetaCall,
                                                            QEvent::KeyPress,
                                                            QEvent::KeyRelease,
                                                            QEvent::ShortcutOverride,
                                                            QEvent::MouseButtonPress,
                                                            QEvent::MouseButtonRelease,
                                                            QEvent::MouseButtonDblClick,
                                                            QEvent::Wheel,
                                                            QEvent::Close};
        if (!duringCommand || !inWindows(watched, m_windows))
            return false;
        if (event->type() == QEvent::Paint)
            ++paints;
        // Program events (a hotkey press, sent with its key) have types from QEvent::User on.
        if (watchedTypes.count(event->type()) || event->type() >= QEvent::User)
            seen.append(QStringLiteral("%1 to %2")
                            .arg(QString::fromLatin1(QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type())),
                                 QString::fromLatin1(watched->metaObject()->className())));
        return false;
    }

private:
    std::vector<const QObject *> m_windows;
};

class CommandTest : public WithReader<SiteTest<TestServer>> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(WithReader::SetUp());
        // A long chapter (its rest is laid in after its first screen) and the next one, which
        // the site holds for a while.
        QString longText;
        for (int line = 0; line < 3000; ++line)
            longText += QStringLiteral("第%1行 山高水长。<br />").arg(line);
        serve("/c/0\\.html", longText, std::chrono::milliseconds(0));
        // What reached yuedu.ini's writer while the second chapter was on its way.
        serve("/c/1\\.html", QStringLiteral("第二章正文"), std::chrono::milliseconds(400),
              [this] { handedOverDuringGet = store::readReadingPositions(); });
        site.start();
        openWindows();
        form1->show();
        form1->addBookRow(QStringLiteral("1"), {site.base() + QStringLiteral("/book.html"), QStringLiteral("书名"),
                                                QString(), QString(), QString(), QString(), QString(), QString()});
        selectRow(form1->ListView1, 0);
        for (int row = 0; row < 2; ++row)
            form1->ListView2->appendRow(
                {QStringLiteral("第%1章").arg(row + 1), {site.base() + QStringLiteral("/c/%1.html").arg(row)}});
    }

    void serve(const char *pattern, const QString &text, std::chrono::milliseconds stall,
               std::function<void()> beforeAnswer = {})
    {
        const std::string body = codepage::toAnsi(sitepages::chapterPage(text)).toStdString();
        site.server().Get(pattern, [body, stall, beforeAnswer](const httplib::Request &, httplib::Response &response) {
            std::this_thread::sleep_for(stall);
            if (beforeAnswer)
                beforeAnswer();
            response.set_content(body, "text/html");
        });
    }

    QList<store::ReadingPosition> handedOverDuringGet;
};

TEST_F(CommandTest, TheNextChapterRunsNoTimerQueuedCallOrInputOfTheProgramInsideItsGet)
{
    selectRow(form1->ListView2, 0);
    form1->ListView2DblClick();
    ASSERT_TRUE(form2->isVisible());
    // The first screen painted, the rest of the long page not yet laid in: that paint work is
    // still queued as the next chapter is asked for.
    form2->repaint();
    ASSERT_FALSE(form2->WebBrowser1->pageComplete());

    CommandEventLog log({form1.get(), form2.get()});
    QTimer::singleShot(1, form2.get(), [] {}); // a timer of the program's, due at once
    QWindow *window = form2->windowHandle();
    QWindowSystemInterface::handleKeyEvent<Async>(window, QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier,
                                                  QStringLiteral(" "));
    QWindowSystemInterface::handleExposeEvent<Async>(window, QRect(QPoint(), form2->size()));
    log.duringCommand = true;
    static_cast<ReaderHost &>(*form1).openChapter(paging::ChapterMove::Next);
    log.duringCommand = false;

    EXPECT_EQ(form2->windowTitle(), QStringLiteral("书名----第2章"));
    EXPECT_GT(log.paints, 0) << "nothing was painted while the site held the chapter";
    // Only the web view's laying-in of the long page, which is paint work, ran from the queue.
    const QStringList allowed = {QStringLiteral("MetaCall to platform::WebView")};
    QStringList others;
    for (const QString &event : std::as_const(log.seen))
        if (!allowed.contains(event))
            others.append(event);
    EXPECT_EQ(others, QStringList());
    // The first chapter's record, posted after its paint, waited for the command: it is handed
    // to yuedu.ini's writer after the GET, not inside it.
    EXPECT_EQ(handedOverDuringGet.size(), 0);
    settle();
    const QList<store::ReadingPosition> positions = store::readReadingPositions();
    ASSERT_EQ(positions.size(), 1);
    EXPECT_EQ(positions[0].title, QStringLiteral("第2章"));
}

// --- The client's side ----------------------------------------------------------------------

// A pump that tries to start a second GET on the same client from inside the first one.
class NestingPump : public site::WaitPump {
public:
    NestingPump(site::HttpClient &client, QString address) : m_client(client), m_address(std::move(address)) { }

    void pump() override
    {
        if (!error.isEmpty())
            return;
        site::ResponseBuffer buffer;
        try {
            m_client.get(m_address, buffer);
            error = QStringLiteral("(none)");
        } catch (const platform::Error &e) {
            error = e.message();
        }
        pumped = true;
    }

    QString error;
    std::atomic<bool> pumped{false};

private:
    site::HttpClient &m_client;
    QString m_address;
};

TEST(WaitPump, AGetStartedFromThePumpIsRefusedAndTheFirstGoesOn)
{
    site::HttpClient client;
    std::unique_ptr<NestingPump> pump;
    // The site holds the first GET until the pump has run.
    RawHttpServer server([&](const QByteArray &) {
        waitFor([&] { return pump->pumped.load(); });
        return RawHttpServer::page("first");
    });
    pump = std::make_unique<NestingPump>(client, server.base() + QStringLiteral("/second.html"));
    client.setWaitPump(pump.get());
    site::ResponseBuffer buffer;
    client.get(server.base() + QStringLiteral("/first.html"), buffer);

    EXPECT_EQ(buffer.bytes(), "first");
    EXPECT_EQ(pump->error, QStringLiteral("A request to the site is still running; another cannot start."));
    EXPECT_EQ(server.targets(), QList<QByteArray>{"/first.html"});
}

} // namespace
