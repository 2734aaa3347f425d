#pragma once
// The program's speech engine: Qt TextToSpeech with its speech-dispatcher engine ("speechd"),
// reading with espeak-ng's Mandarin voice (or any Chinese voice the dispatcher has).
//
// Qt's engine opens its connection to speech-dispatcher in its constructor and waits there for
// the answer, as long as it takes. So before it is made, the dispatcher's socket is asked once,
// from the event loop and within a time limit; where nothing listens, speech-dispatcher is
// started as its own clients start it (--spawn), also within a time limit. A text that is never
// reported said within its own limit fails the engine as well: the reader never waits on a
// dispatcher that has stopped answering.
#include "reading/speech_engine.h"

#include <QList>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QVoice>

class QTextToSpeech;

namespace reading {

class QtSpeechEngine : public SpeechEngine {
    Q_OBJECT

public:
    explicit QtSpeechEngine(QObject *parent = nullptr);
    ~QtSpeechEngine() override;

    // How long the dispatcher may take to answer, and to start (tests shorten them).
    void setTimeLimits(int answerMs, int startMs);

    // Where the dispatcher's socket is: SPEECHD_ADDRESS ("unix_socket:PATH"), else the user's
    // runtime folder's speech-dispatcher/speechd.sock; empty for an address that is no socket.
    static QString socketPath();

    void start() override;
    void say(const QString &text) override;
    void pause() override;
    void resume() override;
    void stop() override;
    State state() const override { return m_state; }
    QString failure() const override { return m_failure; }
    QStringList voices() const override;
    QString voice() const override;
    void setVoice(const QString &name) override;
    double rate() const override { return m_rate; }
    void setRate(double rate) override;
    double pitch() const override { return m_pitch; }
    void setPitch(double pitch) override;

private:
    void askDispatcher();
    void dispatcherAnswered();
    void dispatcherSilent(const QString &reason);
    void startDispatcher();
    void makeEngine();
    void engineStateChanged(int state);
    void fail(const QString &message);
    static QString noChineseVoice(const QString &reason);

    State m_state = State::Idle;
    QString m_failure;
    QString m_socketPath;
    int m_answerMs = 3000;
    int m_startMs = 10000;
    bool m_dispatcherStarted = false;
    QLocalSocket *m_probe = nullptr;
    QProcess *m_starter = nullptr;
    QTimer m_limit;
    QTextToSpeech *m_speech = nullptr;
    QList<QVoice> m_voices;
    int m_voice = -1;
    double m_rate = 0;
    double m_pitch = 0;
    bool m_stopping = false;
};

} // namespace reading
