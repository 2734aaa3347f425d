#include "platform/codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace codepage {

QByteArray toAnsi(QStringView text)
{
    // Qt's encoder writes U+FFFD's GBK form or drops characters it cannot map, depending on the
    // backend; go character by character through the ASCII fast path and mark the rest explicitly.
    QByteArray out;
    out.reserve(text.size() * 2);
    QStringEncoder encoder("GBK", QStringConverter::Flag::Stateless);
    qsizetype i = 0;
    while (i < text.size()) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            out.append(char(c));
            ++i;
            continue;
        }
        const qsizetype len = (QChar::isHighSurrogate(c) && i + 1 < text.size()
                               && QChar::isLowSurrogate(text[i + 1].unicode()))
                                  ? 2
                                  : 1;
        const QByteArray bytes = encoder.encode(text.mid(i, len));
        if (encoder.hasError() || bytes.isEmpty() || (bytes.size() == 1 && uchar(bytes[0]) < 0x80)) {
            // unmappable: the system's replacement character
            out.append('?');
            encoder.resetState();
        } else {
            out.append(bytes);
        }
        i += len;
    }
    return out;
}

QString fromAnsi(QByteArrayView bytes)
{
    QStringDecoder decoder("GB18030");
    QString text = decoder.decode(bytes);
    // A lead byte held back at the end is not reported by decode(); flush it as a replacement.
    const QString rest = decoder(QByteArrayView());
    text += rest;
    if (decoder.hasError() && rest.isEmpty() && !bytes.isEmpty()) {
        // nothing to do: errors inside the text are already U+FFFD
    }
    return text;
}

} // namespace codepage
