#pragma once
// The chapter shown, remembered in yuedu.ini once its page has been painted: the record waits in
// the event loop behind the paint, and is then written by a ReadingPositionWriter away from the
// window's thread, so that neither the page nor the next key waits for the disk. When the program
// ends on a signal or with a lost X connection, what waits is written before it goes
// (platform/quit_signals).
#include "store_positionwriter.h"

#include <QObject>
#include <optional>

class ShownChapterRecord : public QObject {
public:
    ShownChapterRecord();
    // Hands over what is held; the writer then writes everything before it goes.
    ~ShownChapterRecord() override;
    ShownChapterRecord(const ShownChapterRecord &) = delete;
    ShownChapterRecord &operator=(const ShownChapterRecord &) = delete;

    // Holds position, and hands it to the writer from the event loop after everything posted
    // before it, the paint of the page shown among it, and never inside a command's GET (the
    // next chapter's). A position of the same book still held is replaced: only the chapter
    // shown last counts.
    void rememberAfterPaint(const store::ReadingPosition &position);
    // Hands over what is held and waits until everything is written: before yuedu.ini is read.
    void flush();

protected:
    void customEvent(QEvent *event) override;

private:
    void handOver();

    store::ReadingPositionWriter m_writer;
    std::optional<store::ReadingPosition> m_held;
    bool m_posted = false;
};

// Flushes every ShownChapterRecord that exists. GUI thread.
void flushShownChapterRecords();
