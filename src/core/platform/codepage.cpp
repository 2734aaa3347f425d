#include "platform/codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <array>
#include <memory>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace codepage {

namespace {

constexpr int leadCount = 0xFE - 0x81 + 1;  // lead bytes 0x81..0xFE
constexpr int trailCount = 0xFE - 0x40 + 1; // trail bytes 0x40..0xFE (0x7F is not one)

// The euro sign is the single byte 0x80 both ways, as in code page 936.
constexpr uchar euroByte = 0x80;
constexpr char16_t euroSign = 0x20AC;

bool isLead(uchar b) { return b >= 0x81 && b <= 0xFE; }
bool isTrail(uchar b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }
bool isDigit(uchar b) { return b >= 0x30 && b <= 0x39; }

// Every two-byte sequence decoded once by the GB18030 converter: decoding then costs a table
// lookup per character, with an ASCII fast path.
struct TwoByteTable {
    std::array<char16_t, leadCount * trailCount> units{};

    TwoByteTable()
    {
        QByteArray all;
        all.reserve(leadCount * trailCount * 2);
        for (int lead = 0x81; lead <= 0xFE; ++lead)
            for (int trail = 0x40; trail <= 0xFE; ++trail)
                if (trail != 0x7F)
                    all.append(char(lead)).append(char(trail));
        QStringDecoder decoder("GB18030");
        const QString decoded = decoder.decode(all);
        units.fill(0xFFFD);
        qsizetype at = 0;
        for (int lead = 0x81; lead <= 0xFE && at < decoded.size(); ++lead) {
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail == 0x7F)
                    continue;
                units[(lead - 0x81) * trailCount + (trail - 0x40)] = decoded[at++].unicode();
            }
        }
        // Every two-byte code maps to one BMP character; anything else would misalign the table.
        if (decoded.size() != leadCount * (trailCount - 1))
            units.fill(0xFFFD);
    }
};

const TwoByteTable &twoByteTable()
{
    static const auto table = std::make_unique<TwoByteTable>();
    return *table;
}

// Four-byte GB18030 codes, by their linear number (each byte's place in its range, as digits of
// mixed radix 126, 10, 126, 10): the first 39,420 numbers are BMP characters, taken from the
// converter once; numbers 189,000 on are U+10000..U+10FFFF in order; every other number is no
// character.
constexpr int fourByteBmpCount = 39420;
constexpr int fourByteSupplementaryStart = 189000;
constexpr char32_t lastCodePoint = 0x10FFFF;

struct FourByteTable {
    std::array<char16_t, fourByteBmpCount> units{};

    FourByteTable()
    {
        QByteArray all;
        all.reserve(fourByteBmpCount * 4);
        for (int number = 0; number < fourByteBmpCount; ++number)
            all.append(char(0x81 + number / 12600))
                .append(char(0x30 + number / 1260 % 10))
                .append(char(0x81 + number / 10 % 126))
                .append(char(0x30 + number % 10));
        QStringDecoder decoder("GB18030");
        const QString decoded = decoder.decode(all);
        units.fill(0xFFFD);
        // Each of these codes is one BMP character (or one replacement); anything else would
        // misalign the table.
        if (decoded.size() == fourByteBmpCount)
            std::copy(decoded.utf16(), decoded.utf16() + fourByteBmpCount, units.begin());
    }
};

const FourByteTable &fourByteTable()
{
    static const auto table = std::make_unique<FourByteTable>();
    return *table;
}

// Writes the character of the four bytes at in; returns the end of what it wrote.
char16_t *decodeFourBytes(const uchar *in, char16_t *out)
{
    const int number = (((in[0] - 0x81) * 10 + (in[1] - 0x30)) * 126 + (in[2] - 0x81)) * 10 + (in[3] - 0x30);
    if (number < fourByteBmpCount) {
        *out++ = fourByteTable().units[number];
        return out;
    }
    const char32_t c = char32_t(number - fourByteSupplementaryStart) + 0x10000;
    if (number < fourByteSupplementaryStart || c > lastCodePoint) {
        *out++ = 0xFFFD;
        return out;
    }
    *out++ = QChar::highSurrogate(c);
    *out++ = QChar::lowSurrogate(c);
    return out;
}

// The ASCII bytes at the start of the 16 at in (at least the first), widened into out, which has
// room for 16 units (it may be written beyond them); returns how many there were.
qsizetype asciiRun(const uchar *in, char16_t *out)
{
#ifdef __SSE2__
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(chunk, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(chunk, zero));
    const auto high = unsigned(_mm_movemask_epi8(chunk)); // a bit for each byte from 0x80 up
    return high == 0 ? 16 : __builtin_ctz(high);
#else
    qsizetype k = 0;
    for (; k < 16 && in[k] < 0x80; ++k)
        out[k] = in[k];
    return k;
#endif
}

// Decodes into out (room for a unit per byte); returns the number of bytes decoded and sets
// *outEnd. Unless atEnd, it stops before a lead byte whose character may go on past the bytes.
qsizetype decode(QByteArrayView bytes, bool atEnd, char16_t *out, char16_t **outEnd)
{
    const TwoByteTable &table = twoByteTable();
    const auto *in = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const uchar b = in[i];
        if (b < 0x80) {
            *out++ = b;
            ++i;
            // A run of ASCII (markup, Latin text) goes 16 bytes at a time. Never more units than
            // bytes: out has room for the 16.
            if (i + 16 <= n && in[i] < 0x80) {
                const qsizetype ascii = asciiRun(in + i, out);
                out += ascii;
                i += ascii;
            }
            continue;
        }
        if (isLead(b)) {
            if (i + 1 >= n && !atEnd)
                break; // the next bytes decide
            if (i + 1 < n) {
                const uchar b2 = in[i + 1];
                if (isTrail(b2)) {
                    *out++ = table.units[(b - 0x81) * trailCount + (b2 - 0x40)];
                    i += 2;
                    continue;
                }
                if (isDigit(b2)) {
                    if (i + 3 >= n && !atEnd)
                        break;
                    if (i + 3 < n && isLead(in[i + 2]) && isDigit(in[i + 3])) {
                        out = decodeFourBytes(in + i, out);
                        i += 4;
                        continue;
                    }
                } else if (b2 < 0x80) {
                    // The lead byte starts no character, and the ASCII byte after it is itself.
                    *out++ = 0xFFFD;
                    *out++ = b2;
                    i += 2;
                    continue;
                }
            }
        }
        // Code page 936 has one single byte above ASCII: 0x80, the euro sign. Any other byte
        // that starts no character gets one replacement; what follows is read afresh.
        *out++ = b == euroByte ? euroSign : char16_t(0xFFFD);
        ++i;
    }
    *outEnd = out;
    return i;
}

} // namespace

qsizetype appendFromAnsi(QString &text, QByteArrayView bytes, bool atEnd)
{
    const qsizetype start = text.size();
    text.resize(start + bytes.size()); // never more units than bytes
    char16_t *begin = reinterpret_cast<char16_t *>(text.data()) + start;
    char16_t *end = begin;
    const qsizetype used = decode(bytes, atEnd, begin, &end);
    text.truncate(start + (end - begin));
    return used;
}

QString fromAnsi(QByteArrayView bytes)
{
    QString text;
    appendFromAnsi(text, bytes, true);
    return text;
}

namespace {

// Every BMP character's GBK bytes, looked up per character: up to 0xFF one byte (ASCII and the
// euro sign's 0x80), else two bytes (high, low). Taken from the GBK encoder, but only where its
// bytes read back as the very same character: the encoder writes nothing at all for some
// characters (U+200B, U+FEFF, U+00AD and other "ignorable" ones) and some private-use characters
// as codes that read back as other characters. Those are written as "?", as every character GBK
// lacks.
struct EncodeTable {
    std::array<quint16, 0x10000> codes{};

    EncodeTable()
    {
        constexpr quint16 question = '?';
        // All characters in one call, each followed by a line feed: no GBK character's bytes
        // hold 0x0A, so the output splits back into one piece per character.
        QString all;
        all.reserve(0x10000 * 2);
        for (char32_t c = 0; c < 0x10000; ++c) {
            if (c == '\n' || QChar::isSurrogate(c))
                continue;
            all.append(QChar(char16_t(c))).append(QLatin1Char('\n'));
        }
        QStringEncoder encoder("GBK");
        const QByteArray bytes = encoder.encode(all);
        const TwoByteTable &decode = twoByteTable();
        codes.fill(question);
        qsizetype at = 0; // start of the current character's bytes in the output
        for (char32_t c = 0; c < 0x10000; ++c) {
            quint16 &code = codes[c];
            if (c == '\n') {
                code = '\n';
                continue;
            }
            if (QChar::isSurrogate(c))
                continue;
            const qsizetype end = bytes.indexOf('\n', at);
            if (end < 0)
                break; // the output does not line up: the rest stays "?"
            const auto *piece = reinterpret_cast<const uchar *>(bytes.constData() + at);
            const qsizetype size = end - at;
            at = end + 1;
            if (size == 1 && piece[0] < 0x80)
                code = piece[0];
            else if (size == 2 && isLead(piece[0]) && isTrail(piece[1])
                     && decode.units[(piece[0] - 0x81) * trailCount + (piece[1] - 0x40)] == c)
                code = quint16(piece[0] << 8 | piece[1]);
        }
        codes[euroSign] = euroByte;
    }
};

const EncodeTable &encodeTable()
{
    static const auto table = std::make_unique<EncodeTable>();
    return *table;
}

} // namespace

QByteArray toAnsi(QStringView text)
{
    const EncodeTable &table = encodeTable();
    QByteArray bytes(text.size() * 2, Qt::Uninitialized); // never more than two bytes a unit
    char *out = bytes.data();
    char *const begin = out;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isSurrogate(c)) {
            // Beyond the BMP GBK has nothing; a pair is one character, one "?"; so is a lone half.
            if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate())
                ++i;
            *out++ = '?';
            continue;
        }
        const quint16 code = table.codes[c];
        if (code <= 0xFF) {
            *out++ = char(code);
        } else {
            *out++ = char(code >> 8);
            *out++ = char(code & 0xFF);
        }
    }
    bytes.truncate(out - begin);
    return bytes;
}

} // namespace codepage
