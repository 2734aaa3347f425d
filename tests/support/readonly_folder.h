#pragma once
// Makes a folder read-only for as long as the guard lives. Tests often run as root, which writes
// through permission bits; the guard then also drops the capabilities that override them from
// this thread's effective set and restores them afterwards.
#include <QFile>
#include <QString>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString &folder) : m_folder(folder)
    {
        m_oldPermissions = QFile::permissions(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        if (geteuid() == 0 && capget(m_saved)) {
            __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
            reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH)
                                      | (1u << CAP_FOWNER));
            m_dropped = capset(reduced);
        }
    }
    ~ReadOnlyFolder()
    {
        if (m_dropped)
            capset(m_saved);
        QFile::setPermissions(m_folder, m_oldPermissions);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

private:
    static bool capget(__user_cap_data_struct *data)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return syscall(SYS_capget, &header, data) == 0;
    }
    static bool capset(__user_cap_data_struct *data)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return syscall(SYS_capset, &header, data) == 0;
    }

    QString m_folder;
    QFile::Permissions m_oldPermissions;
    __user_cap_data_struct m_saved[2] = {};
    bool m_dropped = false;
};
