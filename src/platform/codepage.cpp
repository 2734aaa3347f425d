#include "platform/codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <array>
#include <memory>

namespace codepage {

QByteArray toAnsi(QStringView text)
{
    // The GBK encoder writes "?" for every character GBK lacks.
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

namespace {

constexpr int leadCount = 0xFE - 0x81 + 1;  // lead bytes 0x81..0xFE
constexpr int trailCount = 0xFE - 0x40 + 1; // trail bytes 0x40..0xFE (0x7F is not one)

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
        // Not a character: one replacement for this byte; what follows is read afresh.
        *out++ = 0xFFFD;
        ++i;
    }
    text.truncate(out - begin);
    return text;
}

} // namespace codepage
