/*
 * Starts the site program as a child process and learns its port from the first line it prints.
 * Until that line has been read the port stays 0, which isRunning() reports as false, so a failed
 * start shows there and not as an error. The request log is read back from disk on each call.
 */
#include "demo_site.h"

#include <QFile>

#include <csignal>
#include <sys/prctl.h>

DemoSite::DemoSite(const QStringList &extraArguments)
{
    QStringList arguments{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--log"), logPath()};
    arguments += extraArguments;
    m_process.setProgram(QStringLiteral(TOLVANE_DEMO_SITE_EXE));
    m_process.setArguments(arguments);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The site dies with the test, also when a crashed test never reaches the destructor.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.start();
    if (!m_process.waitForStarted(10000))
        return;
    // readyRead can arrive with half a line, so this waits until a whole one is buffered. Each
    // wait has its own 30 second limit.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(30000))
            return;
    }
    m_port = QString::fromUtf8(m_process.readLine()).trimmed().toInt();
}

DemoSite::~DemoSite()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString DemoSite::base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

QString DemoSite::logPath() const { return m_dir.filePath(QStringLiteral("requests.log")); }

QStringList DemoSite::logLines() const
{
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    while (!file.atEnd())
        lines << QString::fromUtf8(file.readLine()).chopped(1);
    return lines;
}
