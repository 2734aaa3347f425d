/*
 * Encodes a keyword byte by byte and cuts marked text out of a page; neither function keeps state
 * between calls.
 */
#include "site_cuts.h"

#include "platform/codepage.h"

#include <cstring>

namespace site {

QString formEncode(const QString &text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = codepage::toAnsi(text);
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        // Unsigned, since a negative char would index outside hex below.
        const auto b = static_cast<unsigned char>(ch);
        if (b == 0)
            break;
        // strchr also finds the terminating zero, so the zero check must come first.
        const bool kept = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')
                          || std::strchr("!$'()*-.@_", b) != nullptr;
        if (kept) {
            out += QLatin1Char(char(b));
        } else if (b == ' ') {
            out += QLatin1Char('+');
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 15]);
        }
    }
    return out;
}

QString jiequ(const QString &neirong, const QString &zuobiao, const QString &youbiao)
{
    // Positions count from 1; 0 means "does not occur" (an empty marker never occurs).
    const qsizetype p = zuobiao.isEmpty() ? 0 : neirong.indexOf(zuobiao) + 1;
    // Just past the left marker: "x[ab]y" with "[" and "]" gives p = 2, s = 3, q = 5, hence the
    // two characters "ab".
    const qsizetype s = p + zuobiao.size();
    const qsizetype q = youbiao.isEmpty() ? 0 : neirong.indexOf(youbiao) + 1;
    const qsizetype length = q - s;
    // Also covers a right marker that is missing (q = 0) or first occurs before the left one.
    if (length <= 0)
        return {};
    const qsizetype start = s < 1 ? 1 : s;
    if (start > neirong.size())
        return {};
    return neirong.mid(start - 1, length);
}

} // namespace site
