#pragma once
// What reading aloud needs of a speech engine: say a text, pause, go on, stop, and tell when the
// text has been said or the engine has failed. The program's engine is Qt TextToSpeech over
// speech-dispatcher (qt_speech_engine.h); a test puts a recording engine in its place through
// setSpeechEngineFactory (tests/support/recording_speech_engine.h).
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace reading {

class SpeechEngine : public QObject {
    Q_OBJECT

public:
    enum class State {
        Idle,     // not started
        Starting, // finding the engine, its server and a voice
        Ready,    // nothing being said
        Speaking,
        Paused,
        Failed, // failure() says why and what to install
    };
    Q_ENUM(State)

    using QObject::QObject;

    // Finds the engine and a Chinese voice; ready() or failed() follows, never a wait without end.
    virtual void start() = 0;
    // Says text; said() follows when it has been said. Only while Ready.
    virtual void say(const QString &text) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Stops what is being said; no said() follows for it.
    virtual void stop() = 0;

    virtual State state() const = 0;
    // Why the engine failed, in words for the user (what to install, what did not answer).
    virtual QString failure() const = 0;

    // The Chinese voices, best first; the voice in use; rate and pitch from -1 to 1, 0 the
    // engine's own.
    virtual QStringList voices() const = 0;
    virtual QString voice() const = 0;
    virtual void setVoice(const QString &name) = 0;
    virtual double rate() const = 0;
    virtual void setRate(double rate) = 0;
    virtual double pitch() const = 0;
    virtual void setPitch(double pitch) = 0;

signals:
    void ready();
    void said();
    void failed(const QString &message);
};

using SpeechEngineFactory = std::function<std::unique_ptr<SpeechEngine>()>;

// A new engine of the program's kind, or of the kind a test has set.
std::unique_ptr<SpeechEngine> makeSpeechEngine();
// Replaces the kind of engine made; an empty function gives back the program's own.
void setSpeechEngineFactory(SpeechEngineFactory factory);

} // namespace reading
