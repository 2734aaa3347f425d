#pragma once
// Takes rights away from a folder or file for as long as the guard lives. Tests often run as
// root, which passes permission bits; the guard then also drops the capabilities that override
// them from this thread's effective set and restores them afterwards.
#include <QFile>
#include <QString>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class PermissionsTaken {
public:
    PermissionsTaken(const QString &path, QFile::Permissions permissions) : m_path(path)
    {
        m_oldPermissions = QFile::permissions(path);
        QFile::setPermissions(path, permissions);
        if (geteuid() == 0 && capget(m_saved)) {
            __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
            reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
            m_dropped = capset(reduced);
        }
    }
    ~PermissionsTaken()
    {
        if (m_dropped)
            capset(m_saved);
        QFile::setPermissions(m_path, m_oldPermissions);
    }
    PermissionsTaken(const PermissionsTaken &) = delete;
    PermissionsTaken &operator=(const PermissionsTaken &) = delete;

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

    QString m_path;
    QFile::Permissions m_oldPermissions;
    __user_cap_data_struct m_saved[2] = {};
    bool m_dropped = false;
};

// A folder in which nothing can be created, removed or renamed.
class ReadOnlyFolder : public PermissionsTaken {
public:
    explicit ReadOnlyFolder(const QString &folder)
        : PermissionsTaken(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                       | QFile::ReadOther | QFile::ExeOther)
    {
    }
};

// A file that can be neither read nor written (its folder stays writable).
class UnreadableFile : public PermissionsTaken {
public:
    explicit UnreadableFile(const QString &file) : PermissionsTaken(file, {}) { }
};
