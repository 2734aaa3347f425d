#pragma once
// Debian's epubcheck on an EPUB file: its report (empty when epubcheck is not installed) and its
// exit code. The report is asked for in English whatever the test's locale, so that the tests can
// read it. Debian's epubcheck is a jar that binfmt_misc runs where the kernel has it; java runs it
// anywhere.
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

inline QString epubcheckReport(const QString &path, int *exitCode)
{
    const QString epubcheck = QStandardPaths::findExecutable(QStringLiteral("epubcheck"));
    if (epubcheck.isEmpty())
        return {};
    const QString program = QFileInfo(epubcheck).canonicalFilePath();
    const QStringList arguments{QStringLiteral("--locale"), QStringLiteral("en"), path};
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    if (program.endsWith(QLatin1String(".jar")))
        check.start(QStringLiteral("java"), QStringList{QStringLiteral("-jar"), program} + arguments);
    else
        check.start(program, arguments);
    if (!check.waitForFinished(180000))
        return QStringLiteral("epubcheck did not run: ") + check.errorString();
    *exitCode = check.exitStatus() == QProcess::NormalExit ? check.exitCode() : -1;
    return QString::fromLocal8Bit(check.readAll());
}
