/*
 * Works out the page counter or chapter row a move leads to and tests counters against the total,
 * keeping no state of its own.
 */
#include "paging.h"

#include "platform/error.h"

namespace paging {

namespace {

QString steppedCounter(const QString &counter, int step)
{
    // Unsigned addition wraps where signed overflow would be undefined: 2147483647 plus 1 comes
    // back as -2147483648.
    const auto moved = static_cast<quint32>(platform::strToInt(counter)) + static_cast<quint32>(step);
    return QString::number(static_cast<qint32>(moved));
}

} // namespace

QString movedPageCounter(PageMove move, const QString &counter, const QString &total)
{
    switch (move) {
    case PageMove::First:
        return QStringLiteral("1");
    case PageMove::Previous:
        // No lower bound applies here: "1" becomes "0", which pageIsFetched rejects.
        return steppedCounter(counter, -1);
    case PageMove::Next:
        return steppedCounter(counter, 1);
    case PageMove::Last:
        // Returned unparsed, so unlike the steps it cannot throw on malformed text.
        return total;
    }
    return counter;
}

bool pageIsFetched(const QString &counter, const QString &total)
{
    const int page = platform::strToInt(counter);
    return page <= platform::strToInt(total) && page > 0;
}

int movedChapterRow(ChapterMove move, int selected, int count)
{
    switch (move) {
    case ChapterMove::First:
        return 0;
    case ChapterMove::Previous:
        return selected > 0 ? selected - 1 : selected;
    case ChapterMove::Next:
        return selected < count - 1 ? selected + 1 : selected;
    case ChapterMove::Last:
        // With count 0 this is -1, no row.
        return count - 1;
    case ChapterMove::Stay:
        break;
    }
    return selected;
}

} // namespace paging
