/*
 * Stores the reader's settings as plain text in one section of an ini file and converts colours
 * and numbers to and from that text. Setters pass their text on as given, and getters return what
 * the file holds, except that the zoom is first brought to a "." separator. That step matters
 * because strToFloat takes no other separator. floatToStr produces text that strToFloat can read
 * back, apart from its words for NaN and infinity.
 */
#include "store_settings.h"

#include "platform/error.h"
#include "platform/programfolder.h"

#include <QLocale>
#include <QRegularExpression>
#include <charconv>
#include <cmath>

namespace store {

namespace {
// This and the key texts below are the file's format: a changed text no longer finds the values
// already stored under the old one.
QString section() { return QStringLiteral("系统设置"); }
QString zoomKey() { return QStringLiteral("页面缩减"); }
QString fontColourKey() { return QStringLiteral("字体颜色"); }
QString backgroundColourKey() { return QStringLiteral("背景颜色"); }
QString boldKey() { return QStringLiteral("字体加粗"); }

// Hides binary rounding noise: 0.1 + 0.2 is written as "0.3". The cost is that some doubles do not
// read back bit for bit.
constexpr int significantDigits = 15;

// Blanks around an optional sign, digits with an optional "." and an optional exponent.
const QRegularExpression &decimalNumber()
{
    // The two alternatives accept "5." and ".5" but not a lone ".", so at least one digit is
    // needed.
    static const QRegularExpression number(QStringLiteral("^ *[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)? *$"));
    return number;
}
} // namespace

QString settingsPath() { return platform::programFolder() + QStringLiteral("Config.ini"); }

ReaderSettings::ReaderSettings() : m_ini(settingsPath()) { }

QString ReaderSettings::read(const QString &key) const { return m_ini.readString(section(), key, QString()); }

void ReaderSettings::write(const QString &key, const QString &value) { m_ini.writeString(section(), key, value); }

QString ReaderSettings::zoom() const { return zoomWithDot(read(zoomKey())); }
QString ReaderSettings::fontColour() const { return read(fontColourKey()); }
QString ReaderSettings::backgroundColour() const { return read(backgroundColourKey()); }
QString ReaderSettings::bold() const { return read(boldKey()); }

void ReaderSettings::setZoom(const QString &value) { write(zoomKey(), value); }
void ReaderSettings::setFontColour(const QString &value) { write(fontColourKey(), value); }
void ReaderSettings::setBackgroundColour(const QString &value) { write(backgroundColourKey(), value); }
void ReaderSettings::setBold(const QString &value) { write(boldKey(), value); }

QString ReaderSettings::autoScrollSpeed() const { return read(QStringLiteral("自动滚动速度")); }
void ReaderSettings::setAutoScrollSpeed(const QString &value) { write(QStringLiteral("自动滚动速度"), value); }
QString ReaderSettings::speechVoice() const { return read(QStringLiteral("朗读语音")); }
void ReaderSettings::setSpeechVoice(const QString &value) { write(QStringLiteral("朗读语音"), value); }
QString ReaderSettings::speechRate() const { return read(QStringLiteral("朗读语速")); }
void ReaderSettings::setSpeechRate(const QString &value) { write(QStringLiteral("朗读语速"), value); }
QString ReaderSettings::speechPitch() const { return read(QStringLiteral("朗读音调")); }
void ReaderSettings::setSpeechPitch(const QString &value) { write(QStringLiteral("朗读音调"), value); }

QString encodeColour(quint32 rgb)
{
    // The width of 6 below is only a minimum, so a set alpha byte would give eight digits:
    // 0xFFFF0000 is cut to 0xFF0000 here. Small values are padded, 0xFF giving "0000FF".
    const quint32 value = rgb & 0xFFFFFF;
    return QStringLiteral("%1").arg(value, 6, 16, QLatin1Char('0')).toUpper();
}

QString floatToStr(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (value == 0)
        return QStringLiteral("0"); // also for -0
    // The general format picks fixed or scientific at the same thresholds as %g (exponent below
    // -4 or from 15 up) and drops trailing zeros; only the exponent is written differently
    // ("1E20", "1E-5"). to_chars writes "." whatever the user's locale (printf would write "1,1"
    // under a German one).
    char buffer[64];
    // The longest result, sign, 15 digits, point and exponent or leading zeros, fits well within
    // the buffer. to_chars writes no terminating zero, so the length comes from written.ptr.
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, significantDigits);
    QString text = QString::fromLatin1(buffer, written.ptr - buffer);
    const qsizetype e = text.indexOf(QLatin1Char('e'));
    if (e < 0)
        return text;
    QString mantissa = text.left(e);
    QString exponent = text.mid(e + 1);
    const bool negative = exponent.startsWith(QLatin1Char('-'));
    if (exponent.startsWith(QLatin1Char('-')) || exponent.startsWith(QLatin1Char('+')))
        exponent.remove(0, 1);
    // Keeps at least one digit. For 1.5e-07 the sign is already noted and removed, "07" becomes
    // "7", and the result is "1.5E-7".
    while (exponent.size() > 1 && exponent.startsWith(QLatin1Char('0')))
        exponent.remove(0, 1);
    return mantissa + QLatin1Char('E') + (negative ? QStringLiteral("-") : QString()) + exponent;
}

QString zoomWithDot(const QString &stored) { return zoomWithDot(stored, QLocale::system().decimalPoint()); }

QString zoomWithDot(const QString &stored, const QString &separator)
{
    if (separator.isEmpty() || separator == QLatin1String(".") || !stored.contains(separator)
        || stored.contains(QLatin1Char('.')))
        return stored;
    QString text = stored;
    // Replaces every occurrence, so with a comma "1,1" becomes "1.1", while "1,234,5" becomes
    // "1.234.5", fails the pattern and comes back as stored.
    text.replace(separator, QStringLiteral("."));
    // Only a number written the user's way is read so; any other text stays as it was.
    return decimalNumber().match(text).hasMatch() ? text : stored;
}

double strToFloat(const QString &text)
{
    if (!decimalNumber().match(text).hasMatch())
        platform::throwNotAFloat(text);
    bool ok = false;
    const double value = text.trimmed().toLatin1().toDouble(&ok);
    // The pattern does not limit size: "1E999" matches it but overflows a double, and is refused
    // here.
    if (!ok || !std::isfinite(value))
        platform::throwNotAFloat(text);
    return value;
}

} // namespace store
