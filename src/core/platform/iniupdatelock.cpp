#include "platform/iniupdatelock.h"

#include "platform/error.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// A folder whose lock this process holds, the thread that holds it, and the threads that wait
// for it in turn (the holder hands it on: a thread that takes it again at once cannot keep the
// others waiting).
struct Held {
    dev_t device;
    ino_t inode;
    std::thread::id owner;
    int depth;
    int fd; // the open folder the flock is on; closing it lets the lock go
    std::deque<std::thread::id> waiting;
};

// Never destroyed: the program's last record is written from an exit handler.
struct Table {
    std::mutex mutex;
    std::condition_variable released;
    std::vector<Held> held;

    Held *find(dev_t device, ino_t inode)
    {
        for (Held &h : held) {
            if (h.device == device && h.inode == inode)
                return &h;
        }
        return nullptr;
    }
};
Table &table()
{
    static auto *const t = new Table;
    return *t;
}

enum class Outcome { Locked, Unsupported, TimedOut };

// A blocking flock, waited for on a thread of its own so that the wait can end: the kernel
// queues the request and serves it when the lock is let go, so a copy that waits gets its turn
// even while the other writes in quick succession (a retry now and then could miss every gap).
Outcome waitForLock(int fd, Clock::time_point deadline)
{
    struct Wait {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool locked = false;
        bool abandoned = false;
    };
    // The same open folder: the lock taken through it is the lock of fd.
    const int waitFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (waitFd < 0)
        return Outcome::Unsupported;
    auto wait = std::make_shared<Wait>();
    std::thread([wait, waitFd] {
        int result = 0;
        do {
            result = ::flock(waitFd, LOCK_EX);
        } while (result != 0 && errno == EINTR);
        const std::lock_guard lock(wait->mutex);
        wait->finished = true;
        wait->locked = result == 0;
        if (wait->abandoned)
            ::close(waitFd); // the last reference: a lock that came too late goes at once
        else
            wait->done.notify_all();
    }).detach();
    std::unique_lock lock(wait->mutex);
    if (!wait->done.wait_until(lock, deadline, [&] { return wait->finished; })) {
        wait->abandoned = true;
        return Outcome::TimedOut;
    }
    ::close(waitFd);
    return wait->locked ? Outcome::Locked : Outcome::Unsupported;
}

Outcome lockFolder(int fd, Clock::time_point deadline)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return Outcome::Locked;
    if (errno != EWOULDBLOCK && errno != EINTR)
        return Outcome::Unsupported; // ENOLCK, or a file system without flock
    return waitForLock(fd, deadline);
}

// One hold of the folder less; the last hands the lock to the next thread waiting, or lets it go.
void release(dev_t device, ino_t inode)
{
    Table &t = table();
    const std::lock_guard lock(t.mutex);
    Held *held = t.find(device, inode);
    if (!held || --held->depth > 0)
        return;
    if (!held->waiting.empty()) {
        held->owner = held->waiting.front();
        held->waiting.pop_front();
        held->depth = 1;
    } else {
        ::close(held->fd);
        std::erase_if(t.held, [&](const Held &h) { return &h == held; });
    }
    t.released.notify_all();
}

// The folder's flock not had in time: the threads waiting behind it try for themselves.
void abandon(dev_t device, ino_t inode)
{
    Table &t = table();
    const std::lock_guard lock(t.mutex);
    if (Held *held = t.find(device, inode)) {
        ::close(held->fd);
        std::erase_if(t.held, [&](const Held &h) { return &h == held; });
    }
    t.released.notify_all();
}

[[noreturn]] void throwLocked(const QString &iniPath)
{
    // The first words are the INI layer's own "Unable to write to %s"; the reason is ours.
    throw Error(QStringLiteral("Unable to write to ") + iniPath + QStringLiteral(": ")
                + QCoreApplication::translate("platform::IniFile", "another program keeps its folder locked"));
}

} // namespace

IniUpdateLock::IniUpdateLock(const QString &iniPath)
{
    const Clock::time_point deadline = Clock::now() + maxWait;
    const QByteArray folder = QFile::encodeName(QFileInfo(iniPath).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info { };
    if (fd < 0)
        return;
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return;
    }
    const auto me = std::this_thread::get_id();
    Table &t = table();
    std::unique_lock lock(t.mutex);
    for (;;) {
        Held *held = t.find(info.st_dev, info.st_ino);
        if (!held)
            break; // this thread takes the flock
        if (held->owner == me) { // taken again by its holder
            ++held->depth;
            ::close(fd);
            m_taken = true, m_device = info.st_dev, m_inode = info.st_ino;
            return;
        }
        // Behind another thread of this process: it hands the lock on, flock and all.
        held->waiting.push_back(me);
        // Woken too when the holder gave up on the flock (the queue went with it).
        const bool handedOn = t.released.wait_until(lock, deadline, [&] {
            const Held *h = t.find(info.st_dev, info.st_ino);
            return !h || h->owner == me || std::find(h->waiting.begin(), h->waiting.end(), me) == h->waiting.end();
        });
        held = t.find(info.st_dev, info.st_ino);
        if (held && held->owner == me) {
            ::close(fd);
            m_taken = true, m_device = info.st_dev, m_inode = info.st_ino;
            return;
        }
        if (held)
            std::erase(held->waiting, me);
        if (!handedOn) {
            ::close(fd);
            throwLocked(iniPath);
        }
    }
    t.held.push_back({info.st_dev, info.st_ino, me, 1, fd, {}});
    m_taken = true, m_device = info.st_dev, m_inode = info.st_ino;
    // The other copy is waited for outside the table.
    lock.unlock();
    if (lockFolder(fd, deadline) == Outcome::TimedOut) {
        m_taken = false;
        abandon(info.st_dev, info.st_ino);
        throwLocked(iniPath);
    }
}

IniUpdateLock::~IniUpdateLock()
{
    if (m_taken)
        release(m_device, m_inode);
}

} // namespace platform
