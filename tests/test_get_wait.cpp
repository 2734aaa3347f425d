// Keys while a command's GET waits for the site, as the window system delivers them (queued,
// from the platform plugin): an arrow-key hotkey press is held like every other key and handled
// after the command, in its place among the other input; Esc, the one key looked at during the
// wait, ends the GET at once, and the command ends as after a failure, without a message.
#include "Unit1.h"
#include "Unit2.h"
#include "busy_check.h"
#include "file_bytes.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/quit_signals.h"
#include "printers.h"
#include "raw_http_server.h"
#include "site_pages.h"
#include "store_readingpositions.h"
#include "test_server.h"
#include "window_fixtures.h"
#include "window_helpers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QInputDevice>
#include <QKeyEvent>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Async = QWindowSystemInterface::AsynchronousDelivery;

QString chapterTitle(int row) { return QStringLiteral("第%1章").arg(row + 1); }
QString chapterText(int row) { return QStringLiteral("第%1章正文").arg(row + 1); }

// Waits on the server's thread until the condition holds, at most a few seconds: a fault shows as
// a failed expectation, not as a hung test.
void waitFor(const std::function<bool()> &condition)
{
    QDeadlineTimer deadline(5'000);
    while (!condition() && !deadline.hasExpired())
        QThread::msleep(5);
}

// Runs the event loop until the condition holds (at most ten seconds).
bool runUntil(const std::function<bool()> &condition)
{
    QDeadlineTimer deadline(10'000);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

// A key pressed and let go, queued as the platform plugin queues it (any thread may queue).
void queueKey(QWindow *window, Qt::Key key, const QString &text = QString(), bool autoRepeat = false)
{
    QWindowSystemInterface::handleKeyEvent<Async>(window, QEvent::KeyPress, key, Qt::NoModifier, text, autoRepeat);
    QWindowSystemInterface::handleKeyEvent<Async>(window, QEvent::KeyRelease, key, Qt::NoModifier, text, autoRepeat);
}

// The keys pressed that reach the windows' controls (at the window-system window they come to).
class KeyLog : public QObject {
public:
    KeyLog() { QCoreApplication::instance()->installEventFilter(this); }
    std::vector<int> pressed;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && watched->isWindowType())
            pressed.push_back(static_cast<QKeyEvent *>(event)->key());
        return false;
    }
};

class GetWaitTest : public WithReader<SiteTest<TestServer>> {
protected:
    static constexpr int chapterCount = 12;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(WithReader::SetUp());
        // The keyboard the queued keys come from is made on first use: on this thread, not the
        // site's, which queues keys too.
        QInputDevice::primaryKeyboard();
        site.server().Get("/c/([0-9]+)\\.html", [this](const httplib::Request &request, httplib::Response &response) {
            const int row = std::stoi(request.matches[1].str());
            whileAsked(request.target);
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
            response.set_content(codepage::toAnsi(sitepages::chapterPage(chapterText(row))).toStdString(),
                                 "text/html");
        });
        site.server().Get("/book\\.html", [this](const httplib::Request &request, httplib::Response &response) {
            whileAsked(request.target);
            response.set_content(codepage::toAnsi(sitepages::catalogueLink(site.base() + QStringLiteral("/index.html"),
                                                                           QStringLiteral("书名")))
                                     .toStdString(),
                                 "text/html");
        });
        site.server().Get("/modules/article/search\\.php",
                          [this](const httplib::Request &request, httplib::Response &response) {
                              whileAsked(request.target);
                              response.set_content("<html></html>", "text/html");
                          });
        site.start();
        openWindows();
        form1->show();
        form1->addBookRow(QStringLiteral("1"), {site.base() + QStringLiteral("/book.html"), QStringLiteral("书名"),
                                                QString(), QString(), QString(), QString(), QString(), QString()});
        selectRow(form1->ListView1, 0);
        for (int row = 0; row < chapterCount; ++row)
            form1->ListView2->appendRow({chapterTitle(row), {chapterAddress(row)}});
    }

    void TearDown() override
    {
        release = true;
        form2->ApplicationEvents1Deactivate();
        form2.reset();
        form1.reset();
    }

    QString chapterAddress(int row) const { return site.base() + QStringLiteral("/c/%1.html").arg(row); }
    QString pagePath() const { return folder.filePath(QStringLiteral("temp/temp.html")); }

    // The reader shows the first chapter, the arrow keys are the reader's, the site's log is
    // empty.
    void openFirstChapter()
    {
        selectRow(form1->ListView2, 0);
        form1->ListView2DblClick();
        settle();
        ASSERT_TRUE(form2->isVisible());
        form2->ApplicationEvents1Activate();
        site.clearRequests();
    }

    std::vector<std::string> targets() const
    {
        std::vector<std::string> result;
        for (const RecordedRequest &request : site.requests())
            result.push_back(request.target);
        return result;
    }

    std::vector<std::string> chapterTargets(std::initializer_list<int> rows) const
    {
        std::vector<std::string> result;
        for (int row : rows)
            result.push_back("/c/" + std::to_string(row) + ".html");
        return result;
    }

    // On the server's thread, as each request arrives, before it is answered.
    void whileAsked(const std::string &target)
    {
        std::function<void(const std::string &)> action;
        {
            std::lock_guard lock(m_mutex);
            action = m_onRequest;
        }
        if (action)
            action(target);
    }

    // As the GET of a target starting with prefix arrives, the site has the keys pressed in
    // window (Esc unless told), and holds its answer until the test lets it go (or a few seconds
    // have passed).
    struct Key {
        Qt::Key key;
        QString text;
    };
    void pressWhenAsked(const std::string &prefix, QWindow *window,
                        const std::vector<Key> &keys = {{Qt::Key_Escape, QString()}})
    {
        std::lock_guard lock(m_mutex);
        m_onRequest = [this, prefix, window, keys](const std::string &asked) {
            if (asked.rfind(prefix, 0) != 0)
                return;
            for (const Key &key : keys)
                queueKey(window, key.key, key.text);
            waitFor([this] { return release.load(); });
        };
    }
    // As each request arrives, on the server's thread, before it is answered.
    void whenAsked(std::function<void(const std::string &)> action)
    {
        std::lock_guard lock(m_mutex);
        m_onRequest = std::move(action);
    }
    void answerAtOnce()
    {
        std::lock_guard lock(m_mutex);
        m_onRequest = nullptr;
    }

    std::atomic<int> delayMs{0};
    std::atomic<bool> release{false};

private:
    std::mutex m_mutex;
    std::function<void(const std::string &)> m_onRequest;
};

// --- Hotkey presses -------------------------------------------------------------------------

// Three presses of Right while the site answers each chapter late: each press moves on from the
// chapter the one before it showed, none runs inside another's GET (whose own GET would be
// refused with a message), and caption, page file and record end on the last.
TEST_F(GetWaitTest, RightPressesDuringSlowChaptersComeOneAfterAnotherInOrder)
{
    ASSERT_NO_FATAL_FAILURE(openFirstChapter());
    delayMs = 300;
    QWindow *window = form2->windowHandle();
    for (int press = 0; press < 3; ++press)
        queueKey(window, Qt::Key_Right);

    runUntil([&] { return targets().size() >= 3 && form2->windowTitle() == QStringLiteral("书名----第4章"); });
    settle();

    EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(targets(), chapterTargets({1, 2, 3}));
    EXPECT_EQ(selectedRow(form1->ListView2), 3);
    EXPECT_EQ(form2->windowTitle(), QStringLiteral("书名----第4章"));
    EXPECT_EQ(readBytes(pagePath()), codepage::toAnsi(chapterText(3) + QStringLiteral("\r\n")));
    const QList<store::ReadingPosition> positions = store::readReadingPositions();
    ASSERT_EQ(positions.size(), 1);
    EXPECT_EQ(positions[0].address, chapterAddress(3));
    EXPECT_EQ(positions[0].title, chapterTitle(3));
    EXPECT_TRUE(form2->Panel2->isHidden());
}

// Right held down: the key repeats while the chapters load; every repeat moves one chapter on,
// after the one before, and no message comes.
TEST_F(GetWaitTest, RightHeldDownMovesOneChapterAPressWithoutAMessage)
{
    ASSERT_NO_FATAL_FAILURE(openFirstChapter());
    delayMs = 100;
    QWindow *window = form2->windowHandle();
    QWindowSystemInterface::handleKeyEvent<Async>(window, QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    for (int repeat = 0; repeat < 7; ++repeat)
        QWindowSystemInterface::handleKeyEvent<Async>(window, QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier,
                                                      QString(), true);
    QWindowSystemInterface::handleKeyEvent<Async>(window, QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier);

    runUntil([&] { return form2->windowTitle() == QStringLiteral("书名----第9章"); });
    settle();

    EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(targets(), chapterTargets({1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(selectedRow(form1->ListView2), 8);
}

// Right, a click on the first-chapter button, Right: handled in the order they came.
TEST_F(GetWaitTest, AHotKeyPressKeepsItsPlaceAmongTheOtherInput)
{
    ASSERT_NO_FATAL_FAILURE(openFirstChapter());
    selectRow(form1->ListView2, 4);
    form1->tiaozhuan(0);
    settle();
    site.clearRequests();
    delayMs = 200;
    QWindow *window = form2->windowHandle();
    const QPointF button = form2->Button1->geometry().center();
    queueKey(window, Qt::Key_Right);
    QWindowSystemInterface::handleMouseEvent<Async>(window, button, form2->mapToGlobal(button), Qt::LeftButton,
                                                    Qt::LeftButton, QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent<Async>(window, button, form2->mapToGlobal(button), Qt::NoButton,
                                                    Qt::LeftButton, QEvent::MouseButtonRelease);
    queueKey(window, Qt::Key_Right);

    runUntil([&] { return targets().size() >= 3 && form2->Panel2->isHidden(); });
    settle();

    EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(targets(), chapterTargets({5, 0, 1}));
    EXPECT_EQ(form2->windowTitle(), QStringLiteral("书名----第2章"));
}

// --- Esc ------------------------------------------------------------------------------------

// Esc while the next chapter is on its way: the GET ends at once, no message, the reader keeps
// its chapter, its loading panel goes, and the selection is back on the chapter shown, so that
// the next move asks for the same chapter again. Esc itself reaches no window.
TEST_F(GetWaitTest, EscEndsAChaptersGetWithoutAMessage)
{
    ASSERT_NO_FATAL_FAILURE(openFirstChapter());
    const QByteArray page = readBytes(pagePath());
    KeyLog keys;
    pressWhenAsked("/c/1.html", form2->windowHandle());

    form2->Button3->click();
    release = true;
    settle();

    EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(selectedRow(form1->ListView2), 0);
    EXPECT_EQ(form2->windowTitle(), QStringLiteral("书名----第1章"));
    EXPECT_EQ(readBytes(pagePath()), page);
    EXPECT_TRUE(form2->Panel2->isHidden());
    EXPECT_TRUE(form2->isVisible());
    EXPECT_FALSE(form1->isVisible());
    EXPECT_EQ(keys.pressed, std::vector<int>());

    answerAtOnce();
    form2->Button3->click();
    settle();
    EXPECT_EQ(targets(), chapterTargets({1, 1}));
    EXPECT_EQ(form2->windowTitle(), QStringLiteral("书名----第2章"));
    EXPECT_TRUE(messages.messages.isEmpty());
}

// Esc during a search: no second request (the search's fallback after a failed first one), no
// message, the busy state left.
TEST_F(GetWaitTest, EscEndsASearchWithoutItsSecondRequest)
{
    form1->Edit1->setText(QStringLiteral("好书"));
    site.clearRequests();
    pressWhenAsked("/modules/article/search.php", form1->windowHandle());

    form1->Button1->click();
    release = true;
    settle();

    EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(targets().size(), 1u);
    expectNotBusy(*form1);
    // Left as after a failure: the tool state says nothing (a search that ends says "搜索完成").
    EXPECT_EQ(form1->panelText(StatusPanel::ToolState), QString());
    EXPECT_EQ(form1->ListView1->rowCount(), 0);
}

// Esc while a book's page is on its way: the chapter list keeps its rows, nothing more is asked
// for, and the busy state is left.
TEST_F(GetWaitTest, EscEndsAChapterListLoadAndLeavesTheBusyState)
{
    site.clearRequests();
    pressWhenAsked("/book.html", form1->windowHandle());

    platform::guarded([this] { form1->ListView1DblClick(); });
    release = true;
    settle();

    EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(targets(), std::vector<std::string>{"/book.html"});
    expectNotBusy(*form1);
    EXPECT_EQ(form1->ListView2->rowCount(), chapterCount);
}

// Of the keys held during a GET only Esc is taken: the others come after the command, in order.
TEST_F(GetWaitTest, OnlyEscIsTakenFromTheHeldInput)
{
    ASSERT_NO_FATAL_FAILURE(openFirstChapter());
    KeyLog keys;
    pressWhenAsked("/c/1.html", form2->windowHandle(),
                   {{Qt::Key_A, QStringLiteral("a")}, {Qt::Key_Escape, QString()}, {Qt::Key_B, QStringLiteral("b")}});

    form2->Button3->click();
    release = true;
    settle();

    EXPECT_TRUE(messages.messages.isEmpty());
    EXPECT_EQ(form2->windowTitle(), QStringLiteral("书名----第1章"));
    EXPECT_EQ(keys.pressed, (std::vector<int>{Qt::Key_A, Qt::Key_B}));
}

// An Esc pressed before the GET began is not the GET's: the chapter comes, and the Esc reaches
// the window after the command.
TEST_F(GetWaitTest, AnEscPressedBeforeTheGetDoesNotEndIt)
{
    ASSERT_NO_FATAL_FAILURE(openFirstChapter());
    KeyLog keys;
    delayMs = 200; // long enough for the wait to look at the held input
    queueKey(form2->windowHandle(), Qt::Key_Escape);

    form2->Button3->click();
    settle();

    EXPECT_TRUE(messages.messages.isEmpty());
    EXPECT_EQ(targets(), chapterTargets({1}));
    EXPECT_EQ(form2->windowTitle(), QStringLiteral("书名----第2章"));
    EXPECT_EQ(keys.pressed, std::vector<int>{Qt::Key_Escape});
}

// --- A quit signal --------------------------------------------------------------------------

// SIGTERM (a logout, a shutdown) while the next chapter's GET waits for a site that holds its
// answer: the GET ends at once, without a message, instead of when the site answers; the loop
// then takes the signal and ends with 143, the chapter shown remembered.
TEST_F(GetWaitTest, AQuitSignalEndsTheGetAtOnceAndTheLoopTakesIt)
{
    static const bool installed = [] {
        std::signal(SIGTERM, SIG_DFL); // the test may have been started with it ignored
        platform::installQuitSignals();
        return true;
    }();
    ASSERT_TRUE(installed);
    ASSERT_NO_FATAL_FAILURE(openFirstChapter());
    // Shared: the site's thread may still hold its answer when the test has ended.
    const auto answered = std::make_shared<std::atomic<bool>>(false);
    whenAsked([this, answered](const std::string &asked) {
        if (asked != "/c/1.html")
            return;
        ::kill(::getpid(), SIGTERM);
        waitFor([this] { return release.load(); });
        *answered = true;
    });

    // Run from the loop, as a key's command is: the loop the signal ends.
    QTimer::singleShot(0, qApp, [&] {
        form2->Button3->click();
        EXPECT_FALSE(*answered) << "the GET waited for the site's answer";
        release = true;
    });
    QTimer stuck; // gone with the test: it ends no later loop
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    stuck.start(std::chrono::seconds(20));
    EXPECT_EQ(QCoreApplication::exec(), 128 + SIGTERM);
    EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(form2->windowTitle(), QStringLiteral("书名----第1章"));
    EXPECT_EQ(selectedRow(form1->ListView2), 0);
    const QByteArray record = readBytes(folder.filePath(QStringLiteral("yuedu.ini")));
    EXPECT_TRUE(record.contains("address1=" + chapterAddress(0).toUtf8())) << record.toStdString();
    EXPECT_EQ(targets(), chapterTargets({1}));
}

// --- The client's side ----------------------------------------------------------------------

class ThrowingPump : public site::WaitPump {
public:
    void pump() override
    {
        if (throwNow)
            throw platform::Cancelled();
    }
    std::atomic<bool> throwNow{false};
};

// A pump that throws ends the GET at once with its exception; the client then works on.
TEST(WaitPump, APumpThatThrowsEndsTheGetAndTheClientGoesOn)
{
    std::atomic<bool> release{false};
    ThrowingPump pump;
    RawHttpServer server([&](const QByteArray &target) {
        if (target == "/held.html") {
            pump.throwNow = true;
            waitFor([&] { return release.load(); });
        }
        return RawHttpServer::page("answer of " + target);
    });
    site::HttpClient client;
    client.setWaitPump(&pump);
    site::ResponseBuffer buffer;

    EXPECT_THROW(client.get(server.base() + QStringLiteral("/held.html"), buffer), platform::Cancelled);
    release = true;
    EXPECT_TRUE(buffer.bytes().isEmpty());

    pump.throwNow = false;
    client.get(server.base() + QStringLiteral("/next.html"), buffer);
    EXPECT_EQ(buffer.bytes(), "answer of /next.html");
}

} // namespace
