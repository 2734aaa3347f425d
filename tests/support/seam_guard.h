#pragma once
// The tests replace the program's seams (message boxes, the browser, the colour dialog, the
// program folder and file) only through guards that give them back when they go. Each guard is
// listed here while it lives, so the check after every test can name a guard the test left alive
// (one made with new and never deleted, or kept in a static).
#include <QString>
#include <QStringList>

class SeamGuard {
public:
    explicit SeamGuard(const char *seam) : m_seam(QString::fromLatin1(seam)) { live().append(m_seam); }
    // Guards of a seam nest, so the latest of the name is this one.
    ~SeamGuard() { live().removeAt(live().lastIndexOf(m_seam)); }
    SeamGuard(const SeamGuard &) = delete;
    SeamGuard &operator=(const SeamGuard &) = delete;

    // The seams of the guards alive, oldest first.
    static QStringList &live()
    {
        static QStringList seams;
        return seams;
    }

private:
    QString m_seam;
};
