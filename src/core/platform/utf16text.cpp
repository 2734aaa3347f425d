/*
 * Converts UTF-16LE bytes or a QString to UTF-8 style bytes and back. unpack and encode differ
 * only in where they read a code unit, and share one loop that joins surrogate pairs and lets a
 * lone surrogate through as three bytes. decode reverses that loop, and pack runs decode and then
 * splits each unit into two bytes. No state is kept between calls.
 */
#include "platform/utf16text.h"

namespace platform::utf16text {

namespace {

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void appendCodePoint(QByteArray &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) { // an unpaired surrogate too
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// unitAt(i) gives the i-th of count code units.
template<class UnitAt> QByteArray fromUnits(qsizetype count, UnitAt unitAt)
{
    QByteArray out;
    out.reserve(count + count / 2);
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t u = unitAt(i);
        // A high surrogate in last place, or before anything but a low one, is written alone. The
        // pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80.
        if (isHigh(u) && i + 1 < count && isLow(unitAt(i + 1))) {
            appendCodePoint(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00));
            ++i;
        } else {
            appendCodePoint(out, u);
        }
    }
    return out;
}

bool isContinuation(uchar b) { return (b & 0xC0) == 0x80; }

} // namespace

Unpacked unpack(QByteArrayView utf16le)
{
    const qsizetype units = utf16le.size() / 2;
    Unpacked result;
    result.text = fromUnits(units, [&](qsizetype i) {
        // The uchar casts keep bytes from 0x80 up from being sign-extended and spoiling the other
        // half of the unit.
        return char16_t(uchar(utf16le[2 * i]) | (uchar(utf16le[2 * i + 1]) << 8));
    });
    if (utf16le.size() % 2 != 0)
        result.oddByte = utf16le.last(1).toByteArray();
    return result;
}

QString decode(QByteArrayView text)
{
    QString out;
    // Enough for any input: no sequence gives more units than it has bytes.
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const uchar b = uchar(text[i]);
        int length = 0;
        char32_t c = 0;
        char32_t least = 0; // the smallest value of that length: a longer form is no sequence
        if (b < 0x80) {
            length = 1, c = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            length = 2, c = b & 0x1F, least = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3, c = b & 0x0F, least = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4, c = b & 0x07, least = 0x10000;
        }
        // Checked before the loop, so that a sequence cut short by the end of the text is never
        // read past it.
        bool whole = length > 0 && i + length <= n;
        for (int k = 1; whole && k < length; ++k) {
            const uchar next = uchar(text[i + k]);
            whole = isContinuation(next);
            c = (c << 6) | (next & 0x3F);
        }
        // Surrogate values pass here on purpose, as ED A0 80 must come back as D800. On failure
        // only one byte is skipped, so E4 41 gives U+FFFD and then "A".
        if (!whole || c < least || c > 0x10FFFF) {
            out += QChar(QChar::ReplacementCharacter);
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            out += QChar(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            out += QChar(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out += QChar(char16_t(c));
        }
        i += length;
    }
    return out;
}

QByteArray encode(QStringView text)
{
    return fromUnits(text.size(), [&](qsizetype i) { return text[i].unicode(); });
}

QByteArray pack(QByteArrayView text)
{
    const QString units = decode(text);
    QByteArray out;
    out.reserve(units.size() * 2);
    for (const QChar c : units) {
        // Low byte first, whatever the byte order of the machine.
        out += char(c.unicode() & 0xFF);
        out += char(c.unicode() >> 8);
    }
    return out;
}

} // namespace platform::utf16text
