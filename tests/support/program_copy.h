#pragma once
// A stand-in for a copy of the program in a temporary folder, for the program folder and
// shortcut tests (which point platform::setProgramFile at it): a portable copy, the program file
// alone in its folder, or an installed one, <prefix>/bin/tolvane-reader beside the desktop entry
// the install puts in <prefix>/share/applications.
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

class ProgramCopy {
public:
    explicit ProgramCopy(bool installed)
    {
        bin = installed ? root.filePath(QStringLiteral("bin")) : root.path();
        QDir().mkpath(bin);
        file = bin + QStringLiteral("/tolvane-reader");
        QFile program(file);
        if (program.open(QIODevice::WriteOnly))
            program.write("#!/bin/sh\n");
        if (installed) {
            QDir().mkpath(root.filePath(QStringLiteral("share/applications")));
            QFile entry(root.filePath(QStringLiteral("share/applications/io.github.tolvane.Reader.desktop")));
            if (entry.open(QIODevice::WriteOnly))
                entry.write("[Desktop Entry]\nType=Application\nName=x\nExec=tolvane-reader\n");
        }
    }

    bool isValid() const { return QFile::exists(file); }

    QTemporaryDir root;
    QString bin;  // the program file's folder
    QString file; // the program file
};
