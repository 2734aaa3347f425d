#include "shown_chapter_record.h"

#include "get_pump.h"
#include "platform/quit_signals.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <vector>

namespace {

// Every record that exists (GUI thread only). Never destroyed: the exit handler reads it.
std::vector<ShownChapterRecord *> &records()
{
    static auto *const all = new std::vector<ShownChapterRecord *>;
    return *all;
}

} // namespace

ShownChapterRecord::ShownChapterRecord() { records().push_back(this); }

ShownChapterRecord::~ShownChapterRecord()
{
    std::erase(records(), this);
    handOver();
}

void ShownChapterRecord::rememberAfterPaint(const store::ReadingPosition &position)
{
    // Registered with the first chapter held: its page has just been written through the same
    // GBK encoder the record needs, so the exit handler runs before that encoder goes.
    [[maybe_unused]] static const bool writtenOnQuit =
        (platform::addPendingWrites(&flushShownChapterRecords), true);
    if (m_held && m_held->book != position.book)
        handOver();
    m_held = position;
    if (m_posted)
        return;
    // A widget's update request is posted at low priority: posted at the same priority after
    // it, the hand-over runs after the paint.
    QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::LowEventPriority);
    m_posted = true;
}

void ShownChapterRecord::flush()
{
    handOver();
    m_writer.flush();
}

void ShownChapterRecord::customEvent(QEvent *event)
{
    if (event->type() != QEvent::User) {
        QObject::customEvent(event);
        return;
    }
    m_posted = false;
    // Not inside the next chapter's GET, whose wait hands out what is posted: after it.
    if (insideGetWait()) {
        QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::LowEventPriority);
        m_posted = true;
        return;
    }
    handOver();
}

void ShownChapterRecord::handOver()
{
    if (!m_held)
        return;
    m_writer.remember(*m_held);
    m_held.reset();
}

void flushShownChapterRecords()
{
    for (ShownChapterRecord *record : records())
        record->flush();
}
