/*
 * Reads text aloud through Qt's speechd engine, after making sure that speech-dispatcher answers.
 * start() leads through a probe of its socket, at most one launch of the dispatcher and a second
 * probe to makeEngine, which collects the Chinese voices and emits ready(). From then on say,
 * pause, resume and stop move m_state, and the engine's own state signal tells when a text has
 * ended. The single timer m_limit watches whichever step is waiting, so each step drops the former
 * timeout handler before connecting its own. Every failure ends in fail(), after which start() may
 * be called again.
 */
#include "reading/qt_speech_engine.h"

#include <QDir>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTextToSpeech>
#include <algorithm>

namespace reading {

namespace {
QString engineName() { return QStringLiteral("speechd"); }

// A text is said within this, or the dispatcher has stopped answering: far more than any voice
// at its slowest rate takes.
constexpr int sayLimitBaseMs = 20000;
// A text of 30 characters may take 20000 + 30 * 1000 ms, that is 50 s.
constexpr int sayLimitPerCharacterMs = 1000;

// Mandarin first, then other Chinese voices; a voice's variants ("+female2") after the voice.
int voiceRank(const QVoice &voice)
{
    const QString name = voice.name();
    // The lowest rank comes first: a Mandarin voice gets 0, another Chinese one 1, a Mandarin
    // variant 10 and any other variant 11.
    int rank = name.contains(QLatin1Char('+')) ? 10 : 0;
    if (!name.contains(QLatin1String("Mandarin"), Qt::CaseInsensitive))
        rank += 1;
    return rank;
}

bool isChineseVoice(const QVoice &voice, const QLocale &listedUnder)
{
    const QString name = voice.name();
    // Tested before the locale, which may well be Chinese for a Cantonese voice too.
    if (name.contains(QLatin1String("Cantonese"), Qt::CaseInsensitive))
        return false;
    // espeak-ng's Mandarin voice is "cmn", which QLocale does not know: it is listed by name.
    return voice.locale().language() == QLocale::Chinese || listedUnder.language() == QLocale::Chinese
           || name.contains(QLatin1String("Mandarin"), Qt::CaseInsensitive)
           || name.startsWith(QLatin1String("Chinese"), Qt::CaseInsensitive);
}
} // namespace

QtSpeechEngine::QtSpeechEngine(QObject *parent) : SpeechEngine(parent)
{
    m_limit.setSingleShot(true);
}

QtSpeechEngine::~QtSpeechEngine()
{
    if (m_starter) {
        // Disconnected before the kill, as finished() would otherwise start a new probe on an
        // object being destroyed.
        m_starter->disconnect(this);
        if (m_starter->state() != QProcess::NotRunning) {
            m_starter->kill();
            m_starter->waitForFinished(1000);
        }
    }
}

void QtSpeechEngine::setTimeLimits(int answerMs, int startMs)
{
    m_answerMs = answerMs;
    m_startMs = startMs;
}

QString QtSpeechEngine::socketPath()
{
    const QString address = qEnvironmentVariable("SPEECHD_ADDRESS");
    if (!address.isEmpty()) {
        const QString unixSocket = QStringLiteral("unix_socket");
        if (!address.startsWith(unixSocket))
            return {};
        QString path = address.mid(unixSocket.size() + 1);
        if (!path.isEmpty() && path != QLatin1String("default"))
            return path;
    }
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QDir::homePath() + QStringLiteral("/.cache");
    return runtime + QStringLiteral("/speech-dispatcher/speechd.sock");
}

void QtSpeechEngine::start()
{
    // A start under way or already done is left alone; only a new or failed engine begins.
    if (m_state != State::Idle && m_state != State::Failed)
        return;
    m_state = State::Starting;
    m_failure.clear();
    // Allows one launch of the dispatcher for each start(), so a dispatcher that never listens
    // cannot cause an endless round of launches and probes.
    m_dispatcherStarted = false;
    if (!QTextToSpeech::availableEngines().contains(engineName())) {
        fail(tr("Reading aloud needs Qt's speech engine for speech-dispatcher. Install the packages "
                "qt6-speech-speechd-plugin, speech-dispatcher and speech-dispatcher-espeak-ng."));
        return;
    }
    m_socketPath = socketPath();
    if (m_socketPath.isEmpty())
        makeEngine(); // a network address: Qt's engine asks it itself
    else
        askDispatcher();
}

// Asks the dispatcher's socket for one answer (QUIT, which every dispatcher answers and which
// leaves no client behind).
void QtSpeechEngine::askDispatcher()
{
    delete m_probe;
    m_probe = new QLocalSocket(this);
    m_limit.disconnect();
    connect(&m_limit, &QTimer::timeout, this,
            [this] { dispatcherSilent(tr("no answer within %1 s").arg(m_answerMs / 1000.0)); });
    connect(m_probe, &QLocalSocket::connected, this, [this] { m_probe->write("QUIT\r\n"); });
    connect(m_probe, &QLocalSocket::readyRead, this, [this] {
        // peek leaves the bytes in the socket, so an answer arriving in pieces is looked at again
        // from its beginning. Any three digits, the status code that opens a reply, are enough.
        const QByteArray line = m_probe->peek(3);
        if (line.size() == 3 && std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; }))
            dispatcherAnswered();
    });
    connect(m_probe, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError error) {
        if (m_state != State::Starting || !m_limit.isActive())
            return;
        // No socket file gives the first error, a file left by a dispatcher that has gone the
        // second. Either one leads to a launch the first time and to failure after it.
        const bool nobodyListens =
            error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError;
        if (nobodyListens && !m_dispatcherStarted)
            startDispatcher();
        else if (error != QLocalSocket::PeerClosedError)
            dispatcherSilent(m_probe->errorString());
    });
    m_limit.start(m_answerMs);
    m_probe->connectToServer(m_socketPath);
}

void QtSpeechEngine::dispatcherAnswered()
{
    if (m_state != State::Starting || !m_limit.isActive())
        return;
    m_limit.stop();
    // Disconnected before abort, so that closing the socket reports nothing back here. This runs
    // inside the socket's readyRead, hence deleteLater, and the pointer is cleared so that the
    // next askDispatcher does not delete it again.
    m_probe->disconnect(this);
    m_probe->abort();
    m_probe->deleteLater();
    m_probe = nullptr;
    // Made from the event loop: not inside the socket's own signal.
    QMetaObject::invokeMethod(this, &QtSpeechEngine::makeEngine, Qt::QueuedConnection);
}

void QtSpeechEngine::dispatcherSilent(const QString &reason)
{
    m_limit.stop();
    if (m_probe) {
        // The probe is only silenced, not deleted, since this may be running in its own
        // errorOccurred; the next askDispatcher deletes it.
        m_probe->disconnect(this);
        m_probe->abort();
    }
    fail(tr("speech-dispatcher does not answer (%1). See whether it runs with: spd-say test. "
            "Installing the packages speech-dispatcher and speech-dispatcher-espeak-ng again may help.")
             .arg(reason));
}

// Starts speech-dispatcher as its own clients do when nothing listens on its socket.
void QtSpeechEngine::startDispatcher()
{
    m_limit.stop();
    m_dispatcherStarted = true;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("speech-dispatcher"));
    if (program.isEmpty()) {
        fail(tr("Reading aloud needs speech-dispatcher, which is not installed. Install the packages "
                "speech-dispatcher and speech-dispatcher-espeak-ng."));
        return;
    }
    delete m_starter;
    m_starter = new QProcess(this);
    m_starter->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_starter->setStandardOutputFile(QProcess::nullDevice());
    m_limit.disconnect();
    connect(&m_limit, &QTimer::timeout, this, [this] {
        // Without this the kill would bring finished() and with it another probe, after the
        // failure has been reported.
        m_starter->disconnect(this);
        m_starter->kill();
        dispatcherSilent(tr("it did not start within %1 s").arg(m_startMs / 1000.0));
    });
    // The program's exit is the normal way on, and its exit code is not looked at: the new probe
    // decides whether a dispatcher is listening.
    connect(m_starter, &QProcess::finished, this, [this] {
        m_limit.stop();
        askDispatcher();
    });
    // A program that could not be started sends no finished(), so that case has to be ended here.
    connect(m_starter, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            m_limit.stop();
            dispatcherSilent(m_starter->errorString());
        }
    });
    m_limit.start(m_startMs);
    m_starter->start(program, {QStringLiteral("--spawn"), QStringLiteral("--communication-method"),
                               QStringLiteral("unix_socket"), QStringLiteral("--socket-path"), m_socketPath});
}

void QtSpeechEngine::makeEngine()
{
    // The call comes through the event loop after a probe, so the state may have changed since it
    // was queued.
    if (m_state != State::Starting)
        return;
    delete m_speech;
    {
        // Qt's engine starts on a voice of the default locale and fails where the dispatcher has
        // none: under zh_CN always, as espeak-ng's Mandarin voice is "cmn", which QLocale does not
        // know. It starts on English, which every espeak-ng has, and takes a Chinese voice below.
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The default locale belongs to the whole program, so it is put back on leaving this
        // block, also by an exception.
        const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
        m_speech = new QTextToSpeech(engineName(), this);
    }
    if (m_speech->state() == QTextToSpeech::Error) {
        // A dispatcher without English: on the user's own locale, then.
        delete m_speech;
        m_speech = new QTextToSpeech(engineName(), this);
    }
    // The dispatcher has answered: what fails now is its output modules or voices.
    if (m_speech->state() == QTextToSpeech::Error) {
        fail(noChineseVoice(m_speech->errorString()));
        return;
    }
    m_voices.clear();
    const QLocale before = m_speech->locale();
    for (const QLocale &locale : m_speech->availableLocales()) {
        // availableVoices lists the voices of the current locale only, so each locale is set in
        // turn. A voice listed under several is kept once, by its name, which setVoice relies on.
        m_speech->setLocale(locale);
        for (const QVoice &voice : m_speech->availableVoices()) {
            if (isChineseVoice(voice, locale)
                && std::none_of(m_voices.cbegin(), m_voices.cend(),
                                [&](const QVoice &known) { return known.name() == voice.name(); }))
                m_voices << voice;
        }
    }
    m_speech->setLocale(before);
    // Stable, so voices of equal rank stay in the order the engine listed them.
    std::stable_sort(m_voices.begin(), m_voices.end(),
                     [](const QVoice &a, const QVoice &b) { return voiceRank(a) < voiceRank(b); });
    if (m_voices.isEmpty()) {
        fail(noChineseVoice(tr("none of its voices speaks Chinese")));
        return;
    }
    m_voice = 0;
    m_speech->setVoice(m_voices.first());
    // Rate and pitch may have been set before there was an engine; the stored values are applied
    // now.
    m_speech->setRate(m_rate);
    m_speech->setPitch(m_pitch);
    // Connected only after the set-up, so state changes during it do not reach engineStateChanged.
    connect(m_speech, &QTextToSpeech::stateChanged, this, [this](QTextToSpeech::State s) { engineStateChanged(s); });
    m_limit.disconnect();
    connect(&m_limit, &QTimer::timeout, this,
            [this] { dispatcherSilent(tr("nothing was said within %1 s").arg(m_limit.interval() / 1000)); });
    m_state = State::Ready;
    emit ready();
}

QString QtSpeechEngine::noChineseVoice(const QString &reason)
{
    return tr("speech-dispatcher has no voice for Chinese (%1). Install the package speech-dispatcher-espeak-ng "
              "(espeak-ng's Mandarin voice).")
        .arg(reason);
}

void QtSpeechEngine::engineStateChanged(int state)
{
    switch (QTextToSpeech::State(state)) {
    case QTextToSpeech::Ready:
        // Ready from the engine means the end of a text only while one is being said or paused.
        // m_stopping marks an end that was asked for, and then said() is not emitted.
        if (m_state == State::Speaking || m_state == State::Paused) {
            m_limit.stop();
            m_state = State::Ready;
            if (!std::exchange(m_stopping, false))
                emit said();
        }
        m_stopping = false;
        break;
    case QTextToSpeech::Error:
        fail(tr("The speech engine failed: %1").arg(m_speech->errorString()));
        break;
    default:
        break;
    }
}

void QtSpeechEngine::say(const QString &text)
{
    if (m_state != State::Ready)
        return;
    m_state = State::Speaking;
    m_stopping = false;
    m_limit.start(sayLimitBaseMs + sayLimitPerCharacterMs * int(text.size()));
    m_speech->say(text);
}

void QtSpeechEngine::pause()
{
    if (m_state != State::Speaking)
        return;
    m_state = State::Paused;
    // A pause may last as long as the user likes, so it has no limit; resume starts one again.
    m_limit.stop();
    m_speech->pause();
}

void QtSpeechEngine::resume()
{
    if (m_state != State::Paused)
        return;
    m_state = State::Speaking;
    m_limit.start(sayLimitBaseMs);
    m_speech->resume();
}

void QtSpeechEngine::stop()
{
    if (m_state != State::Speaking && m_state != State::Paused)
        return;
    m_limit.stop();
    m_stopping = true;
    // Set before the engine is told to stop, so that its Ready signal is not taken for the end of
    // the text.
    m_state = State::Ready;
    m_speech->stop();
}

QStringList QtSpeechEngine::voices() const
{
    QStringList names;
    for (const QVoice &voice : m_voices)
        names << voice.name();
    return names;
}

QString QtSpeechEngine::voice() const { return m_voice >= 0 ? m_voices[m_voice].name() : QString(); }

// An unknown name changes nothing, and so does any name before makeEngine has listed the voices.
void QtSpeechEngine::setVoice(const QString &name)
{
    for (qsizetype i = 0; i < m_voices.size(); ++i) {
        if (m_voices[i].name() == name) {
            m_voice = int(i);
            if (m_speech)
                m_speech->setVoice(m_voices[i]);
        }
    }
}

void QtSpeechEngine::setRate(double rate)
{
    // Values outside the range are brought to its ends, so 1.4 becomes 1.0. Without an engine the
    // value waits for makeEngine.
    m_rate = std::clamp(rate, -1.0, 1.0);
    if (m_speech)
        m_speech->setRate(m_rate);
}

void QtSpeechEngine::setPitch(double pitch)
{
    m_pitch = std::clamp(pitch, -1.0, 1.0);
    if (m_speech)
        m_speech->setPitch(m_pitch);
}

void QtSpeechEngine::fail(const QString &message)
{
    m_limit.stop();
    if (m_speech && (m_state == State::Speaking || m_state == State::Paused)) {
        // m_state still says Speaking or Paused while stop() runs; the flag keeps a Ready signal
        // sent from within it from emitting said() for a text that broke off.
        m_stopping = true;
        m_speech->stop();
    }
    // State and message are set before the signal, so a slot connected to failed() already finds
    // both.
    m_state = State::Failed;
    m_failure = message;
    emit failed(message);
}

// --- The kind of engine made --------------------------------------------------------------

namespace {
SpeechEngineFactory &factory()
{
    // Made at the first call, so a factory can be set however early in the program's start.
    static SpeechEngineFactory f;
    return f;
}
} // namespace

std::unique_ptr<SpeechEngine> makeSpeechEngine()
{
    // An empty factory means the default engine, so setting an empty one brings QtSpeechEngine
    // back for engines made later.
    if (factory())
        return factory()();
    return std::make_unique<QtSpeechEngine>();
}

void setSpeechEngineFactory(SpeechEngineFactory f) { factory() = std::move(f); }

} // namespace reading
