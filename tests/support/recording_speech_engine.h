#pragma once
// A speech engine that says nothing and records what it is asked, for the tests of reading
// aloud; the test says when a text has been said (finishSaying) or makes the engine fail.
// RecordingSpeechEngines makes every engine made while it lives one of these.
#include "reading/speech_engine.h"
#include "seam_guard.h"

#include <QMetaObject>
#include <QStringList>

#include <memory>

class RecordingSpeechEngine : public reading::SpeechEngine {
public:
    // What start() does: become ready from the event loop, or fail with this text.
    QString failureAtStart;
    // Everything asked, in order: "say:TEXT", "pause", "resume", "stop", "start".
    QStringList calls;
    // The texts said, in order.
    QStringList texts;

    void start() override
    {
        calls << QStringLiteral("start");
        m_state = State::Starting;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!failureAtStart.isEmpty()) {
                    fail(failureAtStart);
                    return;
                }
                m_state = State::Ready;
                emit ready();
            },
            Qt::QueuedConnection);
    }
    void say(const QString &text) override
    {
        calls << QStringLiteral("say:") + text;
        if (m_state != State::Ready)
            return;
        texts << text;
        m_state = State::Speaking;
    }
    void pause() override
    {
        calls << QStringLiteral("pause");
        if (m_state == State::Speaking)
            m_state = State::Paused;
    }
    void resume() override
    {
        calls << QStringLiteral("resume");
        if (m_state == State::Paused)
            m_state = State::Speaking;
    }
    void stop() override
    {
        calls << QStringLiteral("stop");
        if (m_state == State::Speaking || m_state == State::Paused)
            m_state = State::Ready;
    }
    State state() const override { return m_state; }
    QString failure() const override { return m_failure; }
    QStringList voices() const override { return {QStringLiteral("voice one"), QStringLiteral("voice two")}; }
    QString voice() const override { return m_voice; }
    void setVoice(const QString &name) override { m_voice = name; }
    double rate() const override { return m_rate; }
    void setRate(double rate) override { m_rate = rate; }
    double pitch() const override { return m_pitch; }
    void setPitch(double pitch) override { m_pitch = pitch; }

    bool speaking() const { return m_state == State::Speaking; }
    // The text being said has been said.
    void finishSaying()
    {
        if (m_state != State::Speaking)
            return;
        m_state = State::Ready;
        emit said();
    }
    void fail(const QString &message)
    {
        m_state = State::Failed;
        m_failure = message;
        emit failed(message);
    }

private:
    State m_state = State::Idle;
    QString m_failure;
    QString m_voice = QStringLiteral("voice one");
    double m_rate = 0;
    double m_pitch = 0;
};

class RecordingSpeechEngines {
public:
    RecordingSpeechEngines()
    {
        reading::setSpeechEngineFactory([this]() -> std::unique_ptr<reading::SpeechEngine> {
            auto engine = std::make_unique<RecordingSpeechEngine>();
            engine->failureAtStart = failureAtStart;
            last = engine.get();
            ++made;
            return engine;
        });
    }
    ~RecordingSpeechEngines() { reading::setSpeechEngineFactory({}); }
    RecordingSpeechEngines(const RecordingSpeechEngines &) = delete;
    RecordingSpeechEngines &operator=(const RecordingSpeechEngines &) = delete;

    // Given to every engine made from now on.
    QString failureAtStart;
    // The engine made last (owned by whoever asked for it), and how many were made.
    RecordingSpeechEngine *last = nullptr;
    int made = 0;

private:
    SeamGuard m_guard{"speech engine"};
};
