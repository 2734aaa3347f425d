/*
 * Drives speech over a text view as a state machine. Text goes from the view's document through
 * splitSentences into m_sentences; sayCurrent() highlights the entry at m_next and hands it to the
 * engine, whose said() advances m_next and calls sayCurrent() again. When the entries run out, the
 * next chapter is asked for and pageShown() takes reading up there. m_state decides what an engine
 * signal, a new page or a key press does, so it is set before calls that may answer at once.
 */
#include "reading/read_aloud.h"

#include "platform/messages.h"
#include "store_settings.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextEdit>

namespace reading {

namespace {
// Marks the extra selection of the sentence being read, so other highlights (find) stay.
constexpr int sentenceMark = QTextFormat::UserProperty + 35;
// A sentence brought into view stands this far down the view (a share of its height).
constexpr int viewShareAbove = 4; // a quarter

// Keys that only begin a shortcut: pressing Ctrl on the way to Ctrl+something must not pause
// reading by itself.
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

QList<QTextEdit::ExtraSelection> othersThanOurs(const QTextEdit *view)
{
    QList<QTextEdit::ExtraSelection> kept;
    for (const QTextEdit::ExtraSelection &selection : view->extraSelections()) {
        if (!selection.format.hasProperty(sentenceMark))
            kept << selection;
    }
    return kept;
}
} // namespace

ReadAloud::ReadAloud(QTextEdit *view, QObject *parent) : QObject(parent), m_view(view) { }

ReadAloud::~ReadAloud() { watchInput(false); }

Sentence ReadAloud::current() const
{
    // Paused can go with an empty list (paused while starting, or after a page change), so the
    // index is checked as well as the state.
    if ((m_state == State::Reading || m_state == State::Paused) && m_next < m_sentences.size())
        return m_sentences[m_next];
    return {};
}

void ReadAloud::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void ReadAloud::toggle()
{
    switch (m_state) {
    case State::Off:
        start();
        break;
    case State::Reading:
        pause();
        break;
    case State::Paused:
        resume();
        break;
    case State::Starting:
    // Nothing is being said yet in these two states, so a second toggle calls the whole thing off
    // instead of pausing it.
    case State::WaitingForPage:
        stop();
        break;
    }
}

void ReadAloud::makeEngine()
{
    if (m_engine)
        return;
    m_engine = makeSpeechEngine();
    connect(m_engine.get(), &SpeechEngine::ready, this, &ReadAloud::engineReady);
    connect(m_engine.get(), &SpeechEngine::said, this, &ReadAloud::sentenceSaid);
    connect(m_engine.get(), &SpeechEngine::failed, this, &ReadAloud::engineFailed);
}

SpeechEngine *ReadAloud::startEngine()
{
    makeEngine();
    const SpeechEngine::State state = m_engine->state();
    // An engine that failed before is tried again. With m_state still Off, engineReady() only
    // applies the settings and no reading begins.
    if (m_state == State::Off && (state == SpeechEngine::State::Idle || state == SpeechEngine::State::Failed))
        m_engine->start();
    return m_engine.get();
}

void ReadAloud::start()
{
    if (m_state != State::Off || !m_view)
        return;
    makeEngine();
    m_sentences.clear();
    watchInput(true);
    if (m_engine->state() == SpeechEngine::State::Ready) {
        readFrom(firstShownPosition());
        return;
    }
    // Set before the engine starts: a failure reported from inside start() must find reading on,
    // so that engineFailed() shows its message and Off remains the final state.
    setState(State::Starting);
    if (m_engine->state() != SpeechEngine::State::Starting)
        m_engine->start(); // may fail at once
}

// The voice, rate and pitch the user chose, where they are stored and make sense.
void ReadAloud::applySettings()
{
    const store::ReaderSettings settings;
    bool ok = false;
    const double rate = settings.speechRate().trimmed().toDouble(&ok);
    // Text that is empty or no number leaves ok false, and the engine keeps the rate it has.
    if (ok)
        m_engine->setRate(rate);
    const double pitch = settings.speechPitch().trimmed().toDouble(&ok);
    if (ok)
        m_engine->setPitch(pitch);
    const QString voice = settings.speechVoice();
    if (!voice.isEmpty() && m_engine->voices().contains(voice))
        m_engine->setVoice(voice);
}

void ReadAloud::engineReady()
{
    applySettings();
    // If the user paused during the start, the state is Paused here and nothing is said until
    // resume().
    if (m_state == State::Starting)
        readFrom(firstShownPosition());
}

void ReadAloud::engineFailed(const QString &message)
{
    // Noted before stop(), which sets the state to Off. A failure while reading is off, as when
    // startEngine() was called for the settings, shows no message from here.
    const bool wasOn = m_state != State::Off;
    stop();
    if (wasOn)
        platform::showMessage(message);
}

void ReadAloud::readFrom(int position)
{
    readFromKeepingState(position);
    sayCurrent();
}

// A long page is shown a screen first and whole a moment later, in a new document with the
// same text at the same places: the sentences past the first screen are cut then.
void ReadAloud::catchUpWithPage()
{
    const QTextDocument *shown = m_view->document();
    if (shown == m_document && shown->characterCount() == m_documentLength)
        return;
    // Picks up at the start of the sentence due next, or past the last one if all were said. With
    // sentences 0-40 and 40-75, m_next 1 gives 40 and m_next 2 gives 75, so nothing is repeated or
    // skipped.
    int from = 0;
    if (m_next < m_sentences.size())
        from = m_sentences[m_next].start;
    else if (!m_sentences.empty())
        from = m_sentences.back().end;
    readFromKeepingState(from);
}

// Cuts the sentences from position on and records the document and length they came from, which
// catchUpWithPage() compares later. These members must change together: the sentences are offsets
// into m_text and into that document.
void ReadAloud::readFromKeepingState(int position)
{
    m_document = m_view->document();
    m_text = m_document->toRawText();
    m_documentLength = m_document->characterCount();
    m_sentences = splitSentences(m_text, position);
    m_next = 0;
}

void ReadAloud::sayCurrent()
{
    if (!m_view)
        return;
    // Comes before the end check: once the rest of a long page is there, running out of the first
    // screen's sentences is not the chapter's end.
    catchUpWithPage();
    if (m_next >= m_sentences.size()) {
        chapterEnded();
        return;
    }
    // A copy, because slots of the signals emitted below may change m_sentences.
    const Sentence sentence = m_sentences[m_next];
    setState(State::Reading);
    highlight(sentence);
    keepInView(sentence);
    emit sentenceStarted(sentence.start, sentence.end);
    // Can run more than once for a chapter: pausing on the last sentence and resuming passes here
    // again.
    if (m_next + 1 == m_sentences.size() && m_prefetch)
        m_prefetch();
    m_engine->say(sentenceText(m_text, sentence));
}

void ReadAloud::sentenceSaid()
{
    // A said() arriving in another state must not advance m_next, or resume() would skip a
    // sentence.
    if (m_state != State::Reading)
        return;
    ++m_next;
    sayCurrent();
}

void ReadAloud::chapterEnded()
{
    clearHighlight();
    m_sentences.clear();
    if (!m_nextChapter) {
        stop();
        return;
    }
    // Set before the move, since the next page may show during the call and pageShown() reads on
    // only from this state. For the same reason the state is checked again afterwards: by then
    // reading may already be under way.
    setState(State::WaitingForPage);
    bool moved = false;
    // Cleared only after the move has returned, so a move that throws counts as failed.
    bool failed = true;
    platform::guarded([&] {
        moved = m_nextChapter();
        failed = false;
    });
    // The last chapter, or a move that failed (its message has been shown): reading ends.
    if ((failed || !moved) && m_state == State::WaitingForPage)
        stop();
}

void ReadAloud::pageShown()
{
    switch (m_state) {
    case State::WaitingForPage:
        readFrom(0);
        break;
    case State::Reading:
    case State::Paused:
        // Another page, shown by the user's own move: reading goes on from its first line shown.
        if (m_engine)
            m_engine->stop();
        clearHighlight();
        m_sentences.clear();
        setState(State::Paused);
        break;
    default:
        break;
    }
}

void ReadAloud::pause()
{
    switch (m_state) {
    case State::Reading:
        // Stopped, not paused: the engine's pause waits for a mark the text has none of. The
        // sentence is said again from its start.
        m_engine->stop();
        setState(State::Paused);
        break;
    case State::WaitingForPage:
        // The page asked for may still come; pageShown() then stays in Paused, and resume() starts
        // from the first line shown.
        m_sentences.clear();
        setState(State::Paused);
        break;
    case State::Starting:
        // The engine goes on starting; only the reading that would follow is held back.
        setState(State::Paused);
        break;
    default:
        break;
    }
}

void ReadAloud::resume()
{
    if (m_state != State::Paused)
        return;
    // The engine is not up yet: going back to Starting lets engineReady() begin the reading.
    if (m_engine->state() == SpeechEngine::State::Starting) {
        setState(State::Starting);
        return;
    }
    if (m_engine->state() != SpeechEngine::State::Ready) {
        // start() returns at once unless the state is Off.
        setState(State::Off);
        start();
        return;
    }
    if (m_sentences.empty())
        readFrom(firstShownPosition());
    else
        sayCurrent();
}

// Can be called in any state, also before an engine exists. The state changes last, so listeners
// to stateChanged find the sentences and highlight already gone.
void ReadAloud::stop()
{
    if (m_engine)
        m_engine->stop();
    clearHighlight();
    watchInput(false);
    m_sentences.clear();
    m_next = 0;
    setState(State::Off);
}

void ReadAloud::highlight(const Sentence &sentence)
{
    // setExtraSelections() replaces the whole list, so the other highlights are collected first
    // and handed back with ours.
    QList<QTextEdit::ExtraSelection> selections = othersThanOurs(m_view);
    QTextEdit::ExtraSelection selection;
    selection.cursor = QTextCursor(m_view->document());
    selection.cursor.setPosition(sentence.start);
    selection.cursor.setPosition(sentence.end, QTextCursor::KeepAnchor);
    QColor colour = m_view->palette().color(QPalette::Highlight);
    colour.setAlpha(80);
    selection.format.setBackground(colour);
    selection.format.setProperty(sentenceMark, true);
    selections << selection;
    m_view->setExtraSelections(selections);
}

void ReadAloud::clearHighlight()
{
    if (m_view)
        m_view->setExtraSelections(othersThanOurs(m_view));
}

// Scrolls only if part of the sentence is outside the viewport. The rectangles are in viewport
// coordinates: with height 600, first.top() 700 and the bar at 1000, the new value is 1000 + 700 -
// 150 = 1550, which puts the sentence 150 from the top.
void ReadAloud::keepInView(const Sentence &sentence)
{
    QTextCursor cursor(m_view->document());
    cursor.setPosition(sentence.start);
    const QRect first = m_view->cursorRect(cursor);
    cursor.setPosition(sentence.end);
    const QRect last = m_view->cursorRect(cursor);
    const int height = m_view->viewport()->height();
    if (first.top() >= 0 && last.bottom() <= height)
        return;
    QScrollBar *bar = m_view->verticalScrollBar();
    bar->setValue(bar->value() + first.top() - height / viewShareAbove);
}

int ReadAloud::firstShownPosition() const { return m_view->cursorForPosition(QPoint(0, 0)).position(); }

void ReadAloud::watchInput(bool on)
{
    // Keeps installs and removals paired, so repeated calls with the same value do nothing.
    if (on == m_watching)
        return;
    m_watching = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

// Sees the events of the whole application, hence the test for the view's own window. It returns
// false so that the key or click still does its usual work.
bool ReadAloud::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    const bool input = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick
                       || (type == QEvent::KeyPress && !isModifierKey(static_cast<QKeyEvent *>(event)->key()));
    if (input && m_view && watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == m_view->window())
        pause();
    return false;
}

} // namespace reading
