#pragma once
// Two copies of the program in one folder: each read-modify-write of an INI file there holds an
// advisory lock (flock) on the folder that holds the file, so that neither copy loses what the
// other wrote. The folder carries the lock, not the file: every write puts a new file in the old
// one's place by a rename, so a lock on the old file would guard nothing the next writer opens,
// and a lock file would be a new file in the program folder. Readers take no lock: the rename
// shows them the old file or the new one, whole.
//
// In one process the lock is held by one thread at a time, and may be taken again by the thread
// that holds it (a store's read-modify-write around IniFile's own). A folder that cannot be
// opened, or a file system that refuses flock, goes unlocked: the write then does what it did
// without the lock.
#include <QString>
#include <chrono>
#include <sys/types.h>

namespace platform {

class IniUpdateLock {
public:
    // How long a write waits for the other copy's: its writes take milliseconds.
    static constexpr std::chrono::milliseconds maxWait{2000};

    // Takes the lock of the folder that holds iniPath, waiting up to maxWait. Throws
    // platform::Error "Unable to write to PATH: another program keeps its folder locked" when it
    // does not come.
    explicit IniUpdateLock(const QString &iniPath);
    ~IniUpdateLock();
    IniUpdateLock(const IniUpdateLock &) = delete;
    IniUpdateLock &operator=(const IniUpdateLock &) = delete;

private:
    bool m_taken = false; // false: the folder goes unlocked
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

} // namespace platform
