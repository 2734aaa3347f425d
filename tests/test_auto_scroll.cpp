// Auto-scroll on a real text view: it moves the page down, + and - step its speed (shown for a
// moment, remembered in Config.ini), any other key, a click or a wheel turn pauses it, and at the
// chapter's end it moves on to the next chapter and goes on there, until the last.
#include "platform/error.h"
#include "reading/auto_scroll.h"
#include "store_settings.h"
#include "window_fixtures.h"
#include "window_helpers.h"

#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QWheelEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

using reading::AutoScroll;

QString longPage()
{
    QString html;
    for (int i = 0; i < 400; ++i)
        html += QStringLiteral("<p>第%1行，山高水长。</p>").arg(i);
    return html;
}

class AutoScrollTest : public SandboxTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SandboxTest::SetUp());
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        view = new QTextBrowser(window.get());
        view->setGeometry(0, 0, 400, 260);
        window->show();
        scroll = std::make_unique<AutoScroll>(view);
    }

    void TearDown() override
    {
        scroll.reset();
        window.reset();
        SandboxTest::TearDown();
    }

    QScrollBar *bar() const { return view->verticalScrollBar(); }

    std::unique_ptr<QWidget> window;
    QTextBrowser *view = nullptr;
    std::unique_ptr<AutoScroll> scroll;
};

TEST_F(AutoScrollTest, ThePageMovesDownByItself)
{
    view->setHtml(longPage());
    ASSERT_EQ(0, bar()->value());
    scroll->toggle();
    EXPECT_EQ(AutoScroll::State::Scrolling, scroll->state());
    EXPECT_EQ(AutoScroll::defaultSpeed(), scroll->speed());
    QTRY_VERIFY_WITH_TIMEOUT(bar()->value() > 0, 5000);
    const int reached = bar()->value();
    QTRY_VERIFY_WITH_TIMEOUT(bar()->value() > reached, 5000);
    scroll->toggle();
    EXPECT_EQ(AutoScroll::State::Off, scroll->state());
}

TEST_F(AutoScrollTest, PlusAndMinusStepTheSpeedShowItAndRememberIt)
{
    view->setHtml(longPage());
    scroll->start();
    const auto &speeds = AutoScroll::speeds();
    const auto level = std::find(speeds.begin(), speeds.end(), AutoScroll::defaultSpeed()) - speeds.begin();
    QTest::keyClick(view, Qt::Key_Plus);
    EXPECT_EQ(speeds[level + 1], scroll->speed());
    EXPECT_EQ(AutoScroll::State::Scrolling, scroll->state()); // + is no pause
    ASSERT_NE(nullptr, scroll->speedNote());
    EXPECT_TRUE(scroll->speedNote()->isVisible());
    EXPECT_TRUE(scroll->speedNote()->text().contains(QString::number(level + 2)));
    EXPECT_EQ(QString::number(speeds[level + 1]), store::ReaderSettings().autoScrollSpeed());
    QTest::keyClick(view, Qt::Key_Minus);
    QTest::keyClick(view, Qt::Key_Minus);
    EXPECT_EQ(speeds[level - 1], scroll->speed());
    EXPECT_EQ(QString::number(speeds[level - 1]), store::ReaderSettings().autoScrollSpeed());
    EXPECT_EQ(AutoScroll::State::Scrolling, scroll->state());
    // The note goes after a moment.
    QTRY_VERIFY_WITH_TIMEOUT(!scroll->speedNote()->isVisible(), 5000);
    // The next start takes the stored speed.
    scroll->stop();
    AutoScroll again(view);
    again.start();
    EXPECT_EQ(speeds[level - 1], again.speed());
}

TEST_F(AutoScrollTest, TheSpeedStaysWithinItsSteps)
{
    store::ReaderSettings().setAutoScrollSpeed(QStringLiteral("999999"));
    scroll->start();
    EXPECT_EQ(AutoScroll::speeds().back(), scroll->speed());
    scroll->faster();
    EXPECT_EQ(AutoScroll::speeds().back(), scroll->speed());
    scroll->stop();
    store::ReaderSettings().setAutoScrollSpeed(QStringLiteral("fast"));
    scroll->start();
    EXPECT_EQ(AutoScroll::defaultSpeed(), scroll->speed());
    for (std::size_t i = 0; i < AutoScroll::speeds().size() + 2; ++i)
        scroll->slower();
    EXPECT_EQ(AutoScroll::speeds().front(), scroll->speed());
}

TEST_F(AutoScrollTest, AnyOtherKeyAClickOrAWheelTurnPausesAndToggleGoesOn)
{
    view->setHtml(longPage());
    scroll->start();
    QTest::keyPress(view, Qt::Key_Control, Qt::ControlModifier); // a modifier alone is no pause
    EXPECT_EQ(AutoScroll::State::Scrolling, scroll->state());
    QTest::keyClick(view, Qt::Key_A);
    EXPECT_EQ(AutoScroll::State::Paused, scroll->state());
    const int pausedAt = bar()->value();
    QTest::qWait(100);
    EXPECT_EQ(pausedAt, bar()->value());
    scroll->toggle();
    EXPECT_EQ(AutoScroll::State::Scrolling, scroll->state());
    QTest::mouseClick(view->viewport(), Qt::LeftButton);
    EXPECT_EQ(AutoScroll::State::Paused, scroll->state());
    scroll->toggle();
    QWheelEvent wheel(QPointF(50, 50), view->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view->viewport(), &wheel);
    EXPECT_EQ(AutoScroll::State::Paused, scroll->state());
    // Input elsewhere than the reader's window leaves it alone.
    scroll->toggle();
    QWidget elsewhere;
    elsewhere.show();
    QTest::keyClick(&elsewhere, Qt::Key_A);
    EXPECT_EQ(AutoScroll::State::Scrolling, scroll->state());
}

TEST_F(AutoScrollTest, AtTheChapterEndItMovesOnAndGoesOnUntilTheLastChapter)
{
    int moves = 0;
    scroll->setNextChapter([&] {
        ++moves;
        if (moves > 1)
            return false; // the last chapter
        // The move shows the next page from the event loop, as the reader's web view does.
        QMetaObject::invokeMethod(
            view,
            [&] {
                view->setHtml(QStringLiteral("<p>下一章，只有一行。</p>"));
                scroll->pageShown();
            },
            Qt::QueuedConnection);
        return true;
    });
    view->setHtml(QStringLiteral("<p>一章，只有一行。</p>")); // nothing to scroll: at its end at once
    // The last screen stays as long as scrolling it would take: quickest at the fastest speed.
    store::ReaderSettings().setAutoScrollSpeed(QString::number(AutoScroll::speeds().back()));
    scroll->start();
    QTRY_COMPARE_WITH_TIMEOUT(moves, 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(scroll->state(), AutoScroll::State::Scrolling, 5000);
    EXPECT_EQ(QStringLiteral("下一章，只有一行。"), view->toPlainText());
    QTRY_COMPARE_WITH_TIMEOUT(moves, 2, 10000);
    EXPECT_EQ(AutoScroll::State::Off, scroll->state());
}

TEST_F(AutoScrollTest, AFailedChapterMoveStopsWithItsMessage)
{
    scroll->setNextChapter([]() -> bool { throw platform::Error(QStringLiteral("connection refused")); });
    view->setHtml(QStringLiteral("<p>一行。</p>"));
    store::ReaderSettings().setAutoScrollSpeed(QString::number(AutoScroll::speeds().back()));
    scroll->start();
    QTRY_COMPARE_WITH_TIMEOUT(scroll->state(), AutoScroll::State::Off, 10000);
    EXPECT_EQ(QStringList{QStringLiteral("connection refused")}, messages.messages);
}

} // namespace
