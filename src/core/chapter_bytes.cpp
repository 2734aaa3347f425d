#include "chapter_bytes.h"

#include "platform/codepage.h"

#include <QByteArrayMatcher>

#include <algorithm>

namespace chapterbytes {

namespace {

// Bytes decoded and encoded at a time.
constexpr qsizetype partSize = 1024 * 1024;

bool searchable(const QString &marker)
{
    return !marker.isEmpty() && marker[0] == u'<'
           && std::all_of(marker.begin(), marker.end(), [](QChar c) { return c.unicode() < 0x80; });
}

qsizetype find(QByteArrayView bytes, const QString &marker)
{
    const QByteArrayMatcher matcher(marker.toLatin1());
    return matcher.indexIn(bytes);
}

// UTF-16 units of bytes decoded.
qsizetype unitsOf(QByteArrayView bytes)
{
    QString text;
    codepage::appendFromAnsi(text, bytes, true);
    return text.size();
}

} // namespace

std::optional<Cut> cut(QByteArrayView bytes, const QString &zuobiao, const QString &youbiao)
{
    if (!searchable(zuobiao) || !searchable(youbiao))
        return std::nullopt;
    const qsizetype right = find(bytes, youbiao);
    if (right < 0)
        return Cut{}; // no right marker: nothing is cut
    const qsizetype left = find(bytes, zuobiao);
    if (left >= 0) {
        const qsizetype from = left + zuobiao.size();
        return right > from ? Cut{from, right, 0} : Cut{};
    }
    // No left marker: the cut begins where the marker's end would be, counted from the start
    // (jiequ's positions count from 1, and a marker that does not occur stands at 0).
    const qsizetype skipped = zuobiao.size() - 1;
    // Each unit takes at most four bytes: only a right marker near the start needs counting.
    if (right < 4 * (skipped + 1) && unitsOf(bytes.first(right)) <= skipped)
        return Cut{};
    return Cut{0, right, skipped};
}

bool write(QIODevice &out, QByteArrayView bytes, const Cut &cut, const QString &before, const QString &after)
{
    const auto put = [&out](const QByteArray &part) { return out.write(part) == part.size(); };
    bool written = put(codepage::toAnsi(before));
    QString text;
    qsizetype skip = cut.skippedUnits;
    for (qsizetype at = cut.from; written && at < cut.to;) {
        const qsizetype size = std::min(partSize, cut.to - at);
        const bool last = at + size >= cut.to;
        text.truncate(0);
        // A character cut by the part's end waits for the next part.
        const qsizetype used = codepage::appendFromAnsi(text, bytes.sliced(at, size), last);
        if (used <= 0)
            break;
        at += used;
        QStringView part(text);
        const qsizetype dropped = std::min(skip, part.size());
        skip -= dropped;
        written = put(codepage::toAnsi(part.sliced(dropped)));
    }
    return written && put(codepage::toAnsi(after) + "\r\n");
}

} // namespace chapterbytes
