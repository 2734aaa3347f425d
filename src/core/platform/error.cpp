/*
 * Converts decimal text to a 32-bit integer by hand and builds the conversion errors, which quote
 * the text untrimmed.
 */
#include "platform/error.h"

namespace platform {

void throwNotAnInteger(const QString &text)
{
    throw Error(QLatin1Char('\'') + text + QStringLiteral("' is not a valid integer value"));
}

void throwNotAFloat(const QString &text)
{
    throw Error(QLatin1Char('\'') + text + QStringLiteral("' is not a valid floating point value"));
}

int strToInt(const QString &text)
{
    // Leading blanks are skipped, then an optional sign and decimal digits up to the end.
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        negative = text[i++] == QLatin1Char('-');
    // Empty text, blanks alone or a bare sign stop here; the loop would otherwise yield 0.
    if (i >= text.size())
        throwNotAnInteger(text);
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            throwNotAnInteger(text);
        value = value * 10 + (c - u'0');
        // Checked per digit so long input cannot overflow 64 bits; the extra 1 lets "-2147483648"
        // through.
        if (value > qint64(INT32_MAX) + 1)
            throwNotAnInteger(text);
    }
    if (negative)
        value = -value;
    // Only 2147483648 without a minus is still out of range here.
    if (value < INT32_MIN || value > INT32_MAX)
        throwNotAnInteger(text);
    return static_cast<int>(value);
}

} // namespace platform
