#pragma once
// The page scrolling by itself: the view moves down at a steady speed, driven by the time each
// frame took (a precise 16 ms timer and a clock), so it keeps its speed when a frame is late.
// + and - change the speed (a note on the page says which), any other key, a click or a wheel
// turn in the reader's window pauses, toggle() goes on. At the chapter's end, after the time the
// last screen takes to read, the reader is asked for the next chapter, and scrolling goes on once
// it shows; at the last chapter it stops.
//
// The speed is remembered in Config.ini (store::ReaderSettings::autoScrollSpeed), read when
// scrolling starts and written when it changes.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <vector>

class QAbstractScrollArea;
class QLabel;

namespace reading {

class AutoScroll : public QObject {
    Q_OBJECT

public:
    enum class State { Off, Scrolling, Paused, WaitingForPage };
    Q_ENUM(State)

    // Moves the reader to the next chapter; false when there is none. A failed move throws.
    using ChapterMove = std::function<bool()>;

    explicit AutoScroll(QAbstractScrollArea *view, QObject *parent = nullptr);
    ~AutoScroll() override;

    void setNextChapter(ChapterMove move) { m_nextChapter = std::move(move); }

    // Off: start; scrolling: stop; paused: go on.
    void toggle();
    void start();
    void pause();
    void resume();
    void stop();
    void faster();
    void slower();
    // The reader shows a new page: scrolling goes on there when it asked for it.
    void pageShown();

    State state() const { return m_state; }
    // Pixels a second.
    int speed() const { return speeds()[m_level]; }
    // The speeds + and - step through, slowest first, and the one used when none is stored.
    static const std::vector<int> &speeds();
    static int defaultSpeed();
    // The note that shows the speed for a moment after it changes (for the tests).
    QLabel *speedNote() const { return m_note; }

signals:
    void stateChanged(reading::AutoScroll::State state);
    void speedChanged(int pixelsPerSecond);
    // After each frame that moved the view, with the time since the frame before.
    void frameDone(qint64 nanosecondsSinceLastFrame);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setState(State state);
    void frame();
    void atPageEnd();
    void chapterEnded();
    void changeLevel(int by);
    void showSpeedNote();
    void watchInput(bool on);
    void beginFrames();

    QPointer<QAbstractScrollArea> m_view;
    ChapterMove m_nextChapter;
    State m_state = State::Off;
    std::size_t m_level = 0;
    QTimer m_frames;
    QElapsedTimer m_clock;
    double m_carry = 0;  // the part of a pixel not yet moved
    QTimer m_lastScreen; // the time to read the last screen before the chapter moves on
    QLabel *m_note = nullptr;
    QTimer m_noteTime;
    bool m_watching = false;
};

} // namespace reading
