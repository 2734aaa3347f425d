/*
 * Moves a scroll area down in small steps on a frame timer and carries it from chapter to chapter.
 * beginFrames() enters Scrolling, frame() moves the view until the page ends, m_lastScreen then
 * runs out into chapterEnded(), and that waits for pageShown() to begin again. m_level, an index
 * into speeds(), sets the pace of the frames and the length of the last screen alike. The input
 * filter sits on the application from start() to stop(), so it also works while paused.
 */
#include "reading/auto_scroll.h"

#include "platform/messages.h"
#include "store_settings.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace reading {

namespace {
// A frame every 16 ms, kept to the millisecond.
constexpr int frameMs = 16;
// A frame that comes later than this (the window was busy) moves only this far, not in a jump.
constexpr double longestFrameMs = 100;
// The speed note shows this long.
constexpr int noteMs = 1500;
// The last screen stays at least this long, and at most this long, before the chapter moves on.
constexpr int shortestLastScreenMs = 1000;
constexpr int longestLastScreenMs = 30000;

// A modifier comes as a key press of its own before the key it goes with, so without this test
// reaching for Ctrl or Shift would already pause.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}
} // namespace

// The steps must stay in ascending order, as changeLevel() moves by index, and must hold
// defaultSpeed(): the constructor looks it up, and a miss would leave m_level one past the end.
const std::vector<int> &AutoScroll::speeds()
{
    static const std::vector<int> levels{10, 15, 20, 25, 30, 40, 50, 60, 80, 100, 130, 160, 200, 260, 330, 400};
    return levels;
}

int AutoScroll::defaultSpeed() { return 40; }

AutoScroll::AutoScroll(QAbstractScrollArea *view, QObject *parent) : QObject(parent), m_view(view)
{
    m_level = std::size_t(std::find(speeds().begin(), speeds().end(), defaultSpeed()) - speeds().begin());
    m_frames.setTimerType(Qt::PreciseTimer);
    m_frames.setInterval(frameMs);
    connect(&m_frames, &QTimer::timeout, this, &AutoScroll::frame);
    m_lastScreen.setSingleShot(true);
    connect(&m_lastScreen, &QTimer::timeout, this, &AutoScroll::chapterEnded);
    m_noteTime.setSingleShot(true);
    m_noteTime.setInterval(noteMs);
    connect(&m_noteTime, &QTimer::timeout, this, [this] {
        if (m_note)
            m_note->hide();
    });
}

AutoScroll::~AutoScroll() { watchInput(false); }

void AutoScroll::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void AutoScroll::toggle()
{
    switch (m_state) {
    case State::Off:
        start();
        break;
    case State::Paused:
        resume();
        break;
    // Both count as running. After this stop, a page that still arrives does not start the
    // scrolling again.
    case State::Scrolling:
    case State::WaitingForPage:
        stop();
        break;
    }
}

void AutoScroll::start()
{
    if (m_state != State::Off || !m_view)
        return;
    // The stored speed, or the nearest one of the steps; the default when none is stored.
    bool ok = false;
    const int stored = store::ReaderSettings().autoScrollSpeed().trimmed().toInt(&ok);
    const int wanted = ok && stored > 0 ? stored : defaultSpeed();
    // A stored 42 becomes 40. On a tie min_element keeps the first, so 35 becomes 30, the slower
    // one.
    const auto nearest = std::min_element(speeds().begin(), speeds().end(),
                                          [wanted](int a, int b) { return std::abs(a - wanted) < std::abs(b - wanted); });
    m_level = std::size_t(nearest - speeds().begin());
    watchInput(true);
    beginFrames();
    showSpeedNote();
}

void AutoScroll::beginFrames()
{
    // The clock starts anew, so time spent paused or waiting for a page is not made up in one
    // move.
    m_carry = 0;
    m_clock.start();
    m_frames.start();
    setState(State::Scrolling);
}

// Leaves the input filter on, so + and - still change the speed. After a pause while a page is
// awaited, pageShown() leaves the new page still until resume().
void AutoScroll::pause()
{
    if (m_state != State::Scrolling && m_state != State::WaitingForPage)
        return;
    m_frames.stop();
    m_lastScreen.stop();
    setState(State::Paused);
}

void AutoScroll::resume()
{
    if (m_state == State::Paused && m_view)
        beginFrames();
}

void AutoScroll::stop()
{
    m_frames.stop();
    m_lastScreen.stop();
    watchInput(false);
    setState(State::Off);
}

void AutoScroll::frame()
{
    if (!m_view) {
        stop();
        return;
    }
    const qint64 since = m_clock.nsecsElapsed();
    m_clock.restart();
    const double ms = std::min(double(since) / 1e6, longestFrameMs);
    // Whole pixels move and the rest waits: at 40 pixels a second a 16 ms frame adds 0.64, so the
    // first frame moves 0, the second reaches 1.28, moves 1 and keeps 0.28.
    m_carry += speed() * ms / 1000.0;
    const int step = int(std::floor(m_carry));
    m_carry -= step;
    QScrollBar *bar = m_view->verticalScrollBar();
    if (bar->value() >= bar->maximum()) {
        atPageEnd();
        return;
    }
    if (step > 0)
        bar->setValue(bar->value() + step);
    emit frameDone(since);
}

// The end of the page: the last screen is read before the chapter moves on.
void AutoScroll::atPageEnd()
{
    m_frames.stop();
    // A screen 800 pixels high at 40 a second takes 20000 ms; at 10 a second the 80000 ms are cut
    // to 30000.
    const int screenMs = m_view->viewport()->height() * 1000 / std::max(speed(), 1);
    m_lastScreen.start(std::clamp(screenMs, shortestLastScreenMs, longestLastScreenMs));
}

void AutoScroll::chapterEnded()
{
    if (m_state != State::Scrolling || !m_view)
        return;
    // A long page laid in whole meanwhile has more to scroll.
    const QScrollBar *bar = m_view->verticalScrollBar();
    if (bar->value() < bar->maximum()) {
        beginFrames();
        return;
    }
    if (!m_nextChapter) {
        stop();
        return;
    }
    // Set before the move, because pageShown() acts only in this state and may be called while the
    // move is still running.
    setState(State::WaitingForPage);
    bool moved = false;
    bool failed = true;
    platform::guarded([&] {
        moved = m_nextChapter();
        failed = false;
    });
    // A throw skips the last line of the lambda, so failed stays true. If the state changed during
    // the move, by pageShown() or a pause, that change stands.
    if ((failed || !moved) && m_state == State::WaitingForPage)
        stop();
}

void AutoScroll::pageShown()
{
    if (m_state == State::WaitingForPage && m_view) {
        m_view->verticalScrollBar()->setValue(0);
        beginFrames();
    }
}

void AutoScroll::faster() { changeLevel(+1); }
void AutoScroll::slower() { changeLevel(-1); }

void AutoScroll::changeLevel(int by)
{
    // Reckoned in int, since m_level is unsigned and 0 - 1 would wrap around. At either end the
    // level stays as it is, and only the note is shown.
    const int level = std::clamp(int(m_level) + by, 0, int(speeds().size()) - 1);
    const bool changed = std::size_t(level) != m_level;
    m_level = std::size_t(level);
    showSpeedNote();
    if (!changed)
        return;
    emit speedChanged(speed());
    platform::guarded([&] { store::ReaderSettings().setAutoScrollSpeed(QString::number(speed())); });
}

void AutoScroll::showSpeedNote()
{
    if (!m_view)
        return;
    if (!m_note) {
        // Over the view, not in its viewport: what lies in the viewport scrolls with the page.
        m_note = new QLabel(m_view);
        m_note->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_note->setAutoFillBackground(true);
        m_note->setMargin(4);
        m_note->setFrameStyle(QFrame::Box | QFrame::Plain);
    }
    m_note->setText(tr("Scrolling speed %1 of %2").arg(m_level + 1).arg(speeds().size()));
    m_note->adjustSize();
    const QRect area = m_view->viewport()->geometry();
    m_note->move(area.right() - m_note->width() - 8, area.top() + 8);
    m_note->show();
    m_note->raise();
    m_noteTime.start();
}

void AutoScroll::watchInput(bool on)
{
    if (on == m_watching)
        return;
    m_watching = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool AutoScroll::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick
        && type != QEvent::Wheel)
        return false;
    // An application filter sees the events of every object, so other windows and objects that are
    // no widgets are passed over; the cast needs the widget test before it.
    if (!m_view || !watched->isWidgetType() || static_cast<QWidget *>(watched)->window() != m_view->window())
        return false;
    if (type == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (isModifierKey(key->key()))
            return false;
        // + and - without Ctrl (Ctrl with them is the zoom): the speed, and nothing else.
        if (!(key->modifiers() & Qt::ControlModifier)) {
            // = and _ count too, so Shift makes no difference where they share the keys of + and
            // -. Returning true keeps the press from the widget it was meant for.
            if (key->key() == Qt::Key_Plus || key->key() == Qt::Key_Equal) {
                faster();
                return true;
            }
            if (key->key() == Qt::Key_Minus || key->key() == Qt::Key_Underscore) {
                slower();
                return true;
            }
        }
    }
    pause();
    return false;
}

} // namespace reading
