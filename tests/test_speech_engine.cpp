// The program's speech engine against a real speech-dispatcher of the test's own (its socket and
// configuration in a temporary folder, audio to libao's null driver, so no sound card is needed),
// and against dispatchers that are missing, silent or never start: always an answer, never a
// wait without end. Skipped, with the reason printed, where speech-dispatcher cannot run.
#include "reading/qt_speech_engine.h"
#include "window_fixtures.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextToSpeech>
#include <gtest/gtest.h>

#include <memory>

namespace {

using reading::QtSpeechEngine;
using reading::SpeechEngine;

// Sets an environment variable while alive.
class EnvironmentValue {
public:
    // Members are initialised in the order of their declaration and before the body, so the old
    // value is read before it is overwritten. The name is kept as a pointer and has to outlive the
    // guard, which a literal does.
    EnvironmentValue(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    // A variable that was not set is removed again rather than left empty, since programs may
    // treat the two differently.
    ~EnvironmentValue()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    // A copy would restore the variable a second time, possibly over a value set in between.
    EnvironmentValue(const EnvironmentValue &) = delete;
    EnvironmentValue &operator=(const EnvironmentValue &) = delete;

private:
    const char *m_name;
    // Needed beside m_old because qgetenv gives an empty array both for an unset variable and for
    // an empty one.
    bool m_had;
    QByteArray m_old;
};

// Ends with a slash because the module's file name is appended directly.
const QString modulesFolder = QStringLiteral("/usr/lib/speech-dispatcher-modules/");

// The helpers share the dispatcher, its socket and the engine. A test with a real dispatcher calls
// startDispatcher first, then points SPEECHD_ADDRESS at the socket that call filled in, and only
// then calls startEngine. Tests of a missing or hung dispatcher skip the first step and make the
// engine themselves.
class SpeechEngineTest : public SandboxTest {
protected:
    void TearDown() override
    {
        // The engine goes first, while its dispatcher still runs. The dispatcher has to be gone
        // before the base class cleans up, because its socket, logs and configuration lie in the
        // test's folder.
        engine.reset();
        // Null in tests that start no dispatcher, and when startDispatcher gave up before creating
        // the process.
        if (dispatcher) {
            dispatcher->kill();
            dispatcher->waitForFinished(5000);
        }
        SandboxTest::TearDown();
    }

    // Starts speech-dispatcher with the output modules named (module name, program); empty
    // when it runs, else why not.
    QString startDispatcher(const QList<QPair<QString, QString>> &modules)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("speech-dispatcher"));
        if (program.isEmpty())
            return QStringLiteral("speech-dispatcher is not installed");
        const QString config = folder.path() + QStringLiteral("/speechd");
        // Creates the speechd folder too, without which speechd.conf below could not be opened.
        QDir().mkpath(config + QStringLiteral("/modules"));
        QFile conf(config + QStringLiteral("/speechd.conf"));
        if (!conf.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write the configuration");
        conf.write("AudioOutputMethod \"libao\"\n");
        // The pair ("espeak-ng", "sd_espeak-ng") becomes the line AddModule "espeak-ng"
        // "sd_espeak-ng" "". A module that is not installed is returned as a reason, which skips
        // the test rather than failing it.
        for (const auto &[name, module] : modules) {
            if (!QFile::exists(modulesFolder + module))
                return QStringLiteral("no output module ") + modulesFolder + module;
            conf.write(QStringLiteral("AddModule \"%1\" \"%2\" \"\"\n").arg(name, module).toUtf8());
        }
        // The first module becomes the default, so the list must not be empty.
        conf.write(QStringLiteral("DefaultModule %1\n").arg(modules.first().first).toUtf8());
        // Closing writes out the buffered text, which has to be on disk before the dispatcher
        // reads it.
        conf.close();
        // libao's null driver: audio goes nowhere, as fast as it comes.
        QFile libao(folder.path() + QStringLiteral("/.libao"));
        if (!libao.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write .libao");
        libao.write("default_driver=null\n");
        libao.close();
        socket = folder.path() + QStringLiteral("/speechd.sock");
        dispatcher = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // libao looks for .libao in the home folder, so HOME has to be the folder where that file
        // was just written.
        environment.insert(QStringLiteral("HOME"), folder.path());
        // espeak-ng with its Mandarin voice alone: with its hundred languages and their variants
        // the dispatcher lists ten thousand voices, which Qt's engine reads at its start (slowly
        // under the sanitizers).
        const QString mandarinOnly = mandarinOnlyVoices();
        // When the copy could not be made, the dispatcher runs with the installed voices instead:
        // slower, but no reason to skip.
        if (!mandarinOnly.isEmpty())
            environment.insert(QStringLiteral("ESPEAK_DATA_PATH"), mandarinOnly);
        dispatcher->setProcessEnvironment(environment);
        // Merged so that the reason returned for a missing socket includes what the dispatcher
        // wrote to standard error.
        dispatcher->setProcessChannelMode(QProcess::MergedChannels);
        // It ends by itself 20 s after its last client, should the test itself be ended.
        dispatcher->start(program, {QStringLiteral("--run-single"), QStringLiteral("--timeout"), QStringLiteral("20"),
                                    QStringLiteral("--config-dir"), config, QStringLiteral("--communication-method"),
                                    QStringLiteral("unix_socket"), QStringLiteral("--socket-path"), socket,
                                    QStringLiteral("--log-dir"), folder.path()});
        if (!dispatcher->waitForStarted(5000))
            return QStringLiteral("speech-dispatcher does not start: ") + dispatcher->errorString();
        // Looks every 50 ms for up to 10 s, at most 200 rounds, and stops early if the dispatcher
        // has ended. qTest's wait runs the event loop, which lets QProcess notice that end; a
        // plain sleep would leave state() unchanged.
        for (int waited = 0; waited < 10000 && !QFile::exists(socket); waited += 50) {
            if (dispatcher->state() == QProcess::NotRunning)
                break;
            QTest::qWait(50);
        }
        // The loop also ends on a timeout or an early exit, so the socket itself decides.
        if (!QFile::exists(socket))
            return QStringLiteral("speech-dispatcher made no socket: ") + QString::fromLocal8Bit(dispatcher->readAll());
        // The empty string means success, and SKIP_WITHOUT lets the test go on.
        return {};
    }

    // A copy of espeak-ng's data with the Mandarin voice only, its folder; empty where the data
    // is not where Debian puts it.
    QString mandarinOnlyVoices() const
    {
        const QString data = QStringLiteral("/usr/lib/x86_64-linux-gnu/espeak-ng-data");
        const QString copy = folder.path() + QStringLiteral("/espeak");
        const QString to = copy + QStringLiteral("/espeak-ng-data");
        // QFile::copy creates no folders, so the ones for the two language groups have to exist
        // first.
        if (!QDir().mkpath(to + QStringLiteral("/lang/sit")) || !QDir().mkpath(to + QStringLiteral("/lang/gmw")))
            return {};
        // English too: Qt's engine starts on it.
        for (const char *name : {"phondata", "phonindex", "phontab", "intonations", "cmn_dict", "en_dict", "lang/sit/cmn",
                                 "lang/gmw/en", "lang/gmw/en-US"}) {
            const QString file = QString::fromLatin1(name);
            // One file that cannot be copied gives up the whole copy, so the dispatcher is never
            // pointed at incomplete data.
            if (!QFile::copy(data + QLatin1Char('/') + file, to + QLatin1Char('/') + file))
                return {};
        }
        // The folder above espeak-ng-data, which is the value ESPEAK_DATA_PATH gets.
        return copy;
    }

    // Starts the engine and waits for its answer, ready or failed.
    void startEngine()
    {
        engine = std::make_unique<QtSpeechEngine>();
        // Both spies are connected before start(), so even an answer given from within that call
        // is counted.
        QSignalSpy ready(engine.get(), &SpeechEngine::ready);
        QSignalSpy failed(engine.get(), &SpeechEngine::failed);
        engine->start();
        // On a timeout this macro returns from this helper only, not from the test, so the callers
        // check state() afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(!ready.isEmpty() || !failed.isEmpty(), 30000);
    }

    std::unique_ptr<QProcess> dispatcher;
    QString socket;
    std::unique_ptr<QtSpeechEngine> engine;
};

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper the test
// itself would go on. The reason is evaluated once, as the argument is a call that starts a
// process.
#define SKIP_WITHOUT(reason)                                                                                          \
    do {                                                                                                               \
        const QString why = (reason);                                                                                  \
        if (!why.isEmpty())                                                                                            \
            GTEST_SKIP() << why.toStdString();                                                                         \
    } while (false)

TEST_F(SpeechEngineTest, TheMandarinVoiceSaysTheSentencesInOrder)
{
    if (!QTextToSpeech::availableEngines().contains(QStringLiteral("speechd")))
        GTEST_SKIP() << "Qt has no speech-dispatcher engine (qt6-speech-speechd-plugin)";
    SKIP_WITHOUT(startDispatcher({{QStringLiteral("espeak-ng"), QStringLiteral("sd_espeak-ng")}}));
    // After startDispatcher, which fills in socket, and before the engine starts, so that it
    // connects to the test's dispatcher and not to one of the user's session.
    const EnvironmentValue address("SPEECHD_ADDRESS", "unix_socket:" + socket.toLocal8Bit());
    startEngine();
    ASSERT_EQ(SpeechEngine::State::Ready, engine->state()) << engine->failure().toStdString();
    ASSERT_FALSE(engine->voices().isEmpty());
    EXPECT_TRUE(engine->voice().contains(QStringLiteral("Mandarin"))) << engine->voice().toStdString();
    QSignalSpy said(engine.get(), &SpeechEngine::said);
    for (const QString &sentence : {QStringLiteral("山高水长。"), QStringLiteral("风清月明！")}) {
        engine->say(sentence);
        EXPECT_EQ(SpeechEngine::State::Speaking, engine->state());
        // Counted before the event loop runs again, so exactly one more signal is expected for
        // this sentence. Waiting for it before the next say() keeps the sentences apart.
        const qsizetype before = said.size();
        QTRY_COMPARE_WITH_TIMEOUT(said.size(), before + 1, 30000);
        EXPECT_EQ(SpeechEngine::State::Ready, engine->state());
    }
    // Stopped: no said() for what was stopped.
    engine->say(QStringLiteral("这一句说到一半就停下来了，后面还有很多字很多字很多字。"));
    engine->stop();
    // Runs the event loop for half a second, giving a late signal from the stopped sentence time
    // to arrive.
    QTest::qWait(500);
    // The two signals of the loop above and none for the stopped sentence.
    EXPECT_EQ(2, said.size());
    EXPECT_EQ(SpeechEngine::State::Ready, engine->state());
}

TEST_F(SpeechEngineTest, WithOnlyTheDummyOutputThereIsNoChineseVoiceAndTheMessageSaysWhatToInstall)
{
    if (!QTextToSpeech::availableEngines().contains(QStringLiteral("speechd")))
        GTEST_SKIP() << "Qt has no speech-dispatcher engine (qt6-speech-speechd-plugin)";
    SKIP_WITHOUT(startDispatcher({{QStringLiteral("dummy"), QStringLiteral("sd_dummy")}}));
    const EnvironmentValue address("SPEECHD_ADDRESS", "unix_socket:" + socket.toLocal8Bit());
    startEngine();
    // A dispatcher is running here, so what fails is the search for a voice, and the message has
    // to name the package that brings one.
    EXPECT_EQ(SpeechEngine::State::Failed, engine->state());
    EXPECT_TRUE(engine->failure().contains(QStringLiteral("speech-dispatcher-espeak-ng")))
        << engine->failure().toStdString();
}

TEST_F(SpeechEngineTest, ADispatcherThatNeverAnswersFailsWithinTheTimeLimit)
{
    if (!QTextToSpeech::availableEngines().contains(QStringLiteral("speechd")))
        GTEST_SKIP() << "Qt has no speech-dispatcher engine (qt6-speech-speechd-plugin)";
    // A socket that takes the connection and says nothing, as a hung dispatcher does.
    QLocalServer silent;
    const QString path = folder.path() + QStringLiteral("/silent.sock");
    // A listening local socket lets clients connect even though no code here accepts or reads, so
    // the engine gets a connection but never a reply.
    ASSERT_TRUE(silent.listen(path));
    const EnvironmentValue address("SPEECHD_ADDRESS", "unix_socket:" + path.toLocal8Bit());
    engine = std::make_unique<QtSpeechEngine>();
    // Shortened before start() so that the limits run out quickly; the 10 s below only bound the
    // test if no failure is reported.
    engine->setTimeLimits(300, 300);
    QSignalSpy failed(engine.get(), &SpeechEngine::failed);
    engine->start();
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
    EXPECT_TRUE(silent.hasPendingConnections() || silent.isListening());
    // Each kind of failure has its own wording: "does not answer" here, "not installed" and "did
    // not start" in the tests below.
    EXPECT_TRUE(engine->failure().contains(QStringLiteral("does not answer"))) << engine->failure().toStdString();
}

TEST_F(SpeechEngineTest, NoDispatcherInstalledSaysWhatToInstall)
{
    if (!QTextToSpeech::availableEngines().contains(QStringLiteral("speechd")))
        GTEST_SKIP() << "Qt has no speech-dispatcher engine (qt6-speech-speechd-plugin)";
    const QString empty = folder.path() + QStringLiteral("/bin");
    QDir().mkpath(empty);
    // Replaces the whole search path with an empty folder, so no speech-dispatcher can be found
    // even where one is installed. The guard puts the path back when the test ends.
    const EnvironmentValue path("PATH", empty.toLocal8Bit());
    // Names a socket that nobody creates, so there is no running dispatcher to connect to either.
    const EnvironmentValue address("SPEECHD_ADDRESS",
                                   "unix_socket:" + (folder.path() + QStringLiteral("/none.sock")).toLocal8Bit());
    engine = std::make_unique<QtSpeechEngine>();
    QSignalSpy failed(engine.get(), &SpeechEngine::failed);
    engine->start();
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
    EXPECT_TRUE(engine->failure().contains(QStringLiteral("not installed"))) << engine->failure().toStdString();
    EXPECT_TRUE(engine->failure().contains(QStringLiteral("speech-dispatcher-espeak-ng")));
}

TEST_F(SpeechEngineTest, ADispatcherThatNeverStartsFailsWithinTheTimeLimit)
{
    if (!QTextToSpeech::availableEngines().contains(QStringLiteral("speechd")))
        GTEST_SKIP() << "Qt has no speech-dispatcher engine (qt6-speech-speechd-plugin)";
    const QString bin = folder.path() + QStringLiteral("/bin");
    QDir().mkpath(bin);
    QFile hanging(bin + QStringLiteral("/speech-dispatcher"));
    ASSERT_TRUE(hanging.open(QIODevice::WriteOnly));
    // Stands in for a dispatcher that runs but never opens its socket. sleep is given by its full
    // path because PATH will hold only this folder, and exec leaves a single process, which ends
    // by itself after 30 s.
    hanging.write("#!/bin/sh\nexec /bin/sleep 30\n");
    // Writes the script out and lets go of it: Linux refuses to execute a file that is still open
    // for writing.
    hanging.close();
    // Without the execute permission the search through PATH would pass over the script, and the
    // failure would be another one.
    hanging.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const EnvironmentValue path("PATH", bin.toLocal8Bit());
    const EnvironmentValue address("SPEECHD_ADDRESS",
                                   "unix_socket:" + (folder.path() + QStringLiteral("/none.sock")).toLocal8Bit());
    engine = std::make_unique<QtSpeechEngine>();
    engine->setTimeLimits(300, 300);
    QSignalSpy failed(engine.get(), &SpeechEngine::failed);
    engine->start();
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
    EXPECT_TRUE(engine->failure().contains(QStringLiteral("did not start"))) << engine->failure().toStdString();
}

} // namespace
