#pragma once
// The demo site started as a process on a free port, with its request log in a temporary file.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class DemoSite {
public:
    // extraArguments, for example {"--synthetic", "1:20000"}
    explicit DemoSite(const QStringList &extraArguments = {});
    ~DemoSite();

    bool isRunning() const { return m_port > 0; }
    int port() const { return m_port; }
    QString base() const; // "http://127.0.0.1:PORT"
    // Lines of the request log written so far.
    QStringList logLines() const;
    QString logPath() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};
