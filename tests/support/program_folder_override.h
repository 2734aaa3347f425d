#pragma once
// The program folder (Config.ini, shoucang.ini, temp/) pointed somewhere else for as long as the
// guard lives, and given back afterwards: no test leaves the next one working in its folder.
#include "platform/programfolder.h"
#include "seam_guard.h"

#include <QString>
#include <QTemporaryDir>

class ProgramFolderOverride {
public:
    explicit ProgramFolderOverride(const QString &folder)
    {
        // The platform layer tells only the folder in force, not whether it was set. It was set
        // when it differs from the folder in force without a setting; then that folder is what
        // the guard gives back.
        m_previous = platform::programFolder();
        platform::setProgramFolder(QString());
        if (platform::programFolder() == m_previous)
            m_previous.clear();
        platform::setProgramFolder(folder);
    }
    ~ProgramFolderOverride() { platform::setProgramFolder(m_previous); }
    ProgramFolderOverride(const ProgramFolderOverride &) = delete;
    ProgramFolderOverride &operator=(const ProgramFolderOverride &) = delete;

private:
    SeamGuard m_guard{"program folder"};
    QString m_previous;
};

// The program file placed elsewhere (a ProgramCopy's) for as long as the guard lives, and the
// file in force before it given back afterwards.
class ProgramFileOverride {
public:
    explicit ProgramFileOverride(const QString &file)
    {
        // As with the folder: the file in force was set when it differs from the unset one.
        m_previous = platform::programFile();
        platform::setProgramFile(QString());
        if (platform::programFile() == m_previous)
            m_previous.clear();
        platform::setProgramFile(file);
    }
    ~ProgramFileOverride() { platform::setProgramFile(m_previous); }
    ProgramFileOverride(const ProgramFileOverride &) = delete;
    ProgramFileOverride &operator=(const ProgramFileOverride &) = delete;

private:
    SeamGuard m_guard{"program file"};
    QString m_previous;
};

// A fresh temporary folder that is the program folder while it exists. It is a QTemporaryDir, so a
// test reads its path and files as before; the folder is given back before it is removed.
class TemporaryProgramFolder : public QTemporaryDir {
public:
    // An invalid folder (isValid() false, which the test asserts) overrides nothing.
    TemporaryProgramFolder() : m_override(isValid() ? path() + QLatin1Char('/') : QString()) { }

private:
    ProgramFolderOverride m_override;
};
