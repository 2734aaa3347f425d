// The real tolvane-reader program: its command line, and that it starts, stays up and asks the
// site nothing on its own.
#include "test_server.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

namespace {

struct ReaderRun {
    int exitCode = -1;
    QString out, err;
};

ReaderRun runReader(const QStringList &arguments, const QString &siteVariable = QString())
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (siteVariable.isNull())
        environment.remove(QStringLiteral("TOLVANE_SITE"));
    else
        environment.insert(QStringLiteral("TOLVANE_SITE"), siteVariable);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TOLVANE_READER_EXE), arguments);
    ReaderRun run;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

TEST(Smoke, HelpPrintsTheUsage)
{
    const ReaderRun run = runReader({QStringLiteral("--help")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.contains(QStringLiteral("--site URL"))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("TOLVANE_SITE")));
}

// A bad site address ends the program at once with exit code 2 and says why.
TEST(Smoke, BadSiteAddressIsRefused)
{
    const std::pair<QStringList, QString> cases[] = {
        {{QStringLiteral("--site"), QStringLiteral("ftp://127.0.0.1")}, QString()},
        {{QStringLiteral("--site=http://127.0.0.1/path")}, QString()},
        {{QStringLiteral("--site")}, QString()},
        {{}, QStringLiteral("not an address")},
    };
    for (const auto &[arguments, variable] : cases) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString() + variable.toStdString());
        const ReaderRun run = runReader(arguments, variable);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("tolvane-reader: "))) << run.err.toStdString();
    }
}

// The program starts against a site, keeps running until it is told to end, and sends no request
// before the user asks for something. (Nothing drives its window from outside here: the search
// itself is covered by the widget tests.)
TEST(Smoke, StartsAndWaitsForTheUser)
{
    TestServer site;
    site.server().Get(
        ".*", [](const httplib::Request &, httplib::Response &res) { res.set_content("<html></html>", "text/html"); });
    site.start();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral(TOLVANE_READER_EXE), {QStringLiteral("--site"), site.base()});
    ASSERT_TRUE(process.waitForStarted(10000));

    // Still running after a while: the window is up and the message loop runs.
    EXPECT_FALSE(process.waitForFinished(3000));
    EXPECT_EQ(process.state(), QProcess::Running);
    EXPECT_TRUE(site.requests().empty());

    // SIGTERM ends it through its message loop, as closing the main window does.
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 128 + SIGTERM);
    EXPECT_TRUE(site.requests().empty());
}

} // namespace
