#pragma once
// Reading the page aloud, sentence by sentence, from the first line shown: each sentence is
// handed to the speech engine in turn, highlighted on the page (an extra selection: the document
// is never touched) and kept in view. At the chapter's end the reader is asked for the next
// chapter, and reading goes on from the top of the next page once it shows. Any key or click in
// the reader's window other than the reader's own commands pauses; toggle() goes on.
//
// Nothing is made before the first start: the engine (and speech-dispatcher) only when the user
// asks for reading aloud.
#include "reading/sentences.h"
#include "reading/speech_engine.h"

#include <QObject>
#include <QPointer>
#include <QTextDocument>

#include <functional>
#include <memory>
#include <vector>

class QTextEdit;

namespace reading {

class ReadAloud : public QObject {
    Q_OBJECT

public:
    enum class State {
        Off,
        Starting,       // the engine is starting
        Reading,        // a sentence is being said
        Paused,         // by a key, a click or toggle(); toggle() goes on
        WaitingForPage, // the next chapter has been asked for
    };
    Q_ENUM(State)

    // Moves the reader to the next chapter; false when there is none (the last chapter). A move
    // that fails throws, as the reader's commands do.
    using ChapterMove = std::function<bool()>;

    explicit ReadAloud(QTextEdit *view, QObject *parent = nullptr);
    ~ReadAloud() override;

    void setNextChapter(ChapterMove move) { m_nextChapter = std::move(move); }
    // Called as the last sentence of a chapter is handed over: time to have the next chapter's
    // text ready before it is asked for.
    void setPrefetch(std::function<void()> prefetch) { m_prefetch = std::move(prefetch); }

    // Off: start from the first line shown; reading: pause; paused: go on.
    void toggle();
    void start();
    void pause();
    void resume();
    void stop();
    // The reader shows a new page (its DocumentComplete): reading goes on there when it asked
    // for it; otherwise the sentences of the page before are forgotten.
    void pageShown();

    State state() const { return m_state; }
    // The engine, once made (for the voice, rate and pitch settings).
    SpeechEngine *engine() const { return m_engine.get(); }
    // The engine, made and started now if it was not (for the settings, before any reading).
    SpeechEngine *startEngine();
    // The sentence being said, or none (start == end).
    Sentence current() const;

signals:
    void stateChanged(reading::ReadAloud::State state);
    // A sentence is handed to the engine: the place in the chapter is there now.
    void sentenceStarted(int start, int end);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setState(State state);
    void makeEngine();
    void engineReady();
    void applySettings();
    void engineFailed(const QString &message);
    void readFrom(int position);
    void readFromKeepingState(int position);
    void sayCurrent();
    void sentenceSaid();
    void chapterEnded();
    void catchUpWithPage();
    void highlight(const Sentence &sentence);
    void clearHighlight();
    void keepInView(const Sentence &sentence);
    void watchInput(bool on);
    int firstShownPosition() const;

    QPointer<QTextEdit> m_view;
    std::unique_ptr<SpeechEngine> m_engine;
    ChapterMove m_nextChapter;
    std::function<void()> m_prefetch;
    State m_state = State::Off;
    // The page the sentences were cut from, and how long its text was then: a long page comes in
    // a screen first, the rest after.
    QPointer<QTextDocument> m_document;
    QString m_text;
    int m_documentLength = 0;
    std::vector<Sentence> m_sentences;
    std::size_t m_next = 0; // the sentence being said, or to say on resume
    bool m_watching = false;
};

} // namespace reading
