#include "platform/codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <array>
#include <memory>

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

} // namespace

QString fromAnsi(QByteArrayView bytes)
{
    const TwoByteTable &table = twoByteTable();
    const auto *in = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype n = bytes.size();
    QString text(n, Qt::Uninitialized); // never more units than bytes
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    char16_t *const begin = out;
    qsizetype i = 0;
    while (i < n) {
        const uchar b = in[i];
        if (b < 0x80) {
            *out++ = b;
            ++i;
            continue;
        }
        if (isLead(b) && i + 1 < n) {
            const uchar b2 = in[i + 1];
            if (isTrail(b2)) {
                *out++ = table.units[(b - 0x81) * trailCount + (b2 - 0x40)];
                i += 2;
                continue;
            }
            if (isDigit(b2) && i + 3 < n && isLead(in[i + 2]) && isDigit(in[i + 3])) {
                // Four-byte sequences are rare in pages: let the converter map them.
                QStringDecoder decoder("GB18030");
                const QString four = decoder.decode(bytes.sliced(i, 4));
                for (const QChar c : four)
                    *out++ = c.unicode();
                i += 4;
                continue;
            }
        }
        // Code page 936 has one single byte above ASCII: 0x80, the euro sign. Any other byte
        // that starts no character gets one replacement; what follows is read afresh.
        *out++ = b == euroByte ? euroSign : char16_t(0xFFFD);
        ++i;
    }
    text.truncate(out - begin);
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
