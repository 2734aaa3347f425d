#pragma once
// Config.ini in the program folder: the reader's four display settings, section "系统设置". Nothing
// is held in memory: every read and write goes to the file, so a value edited by hand between two
// commands is seen by the next one.
#include "platform/inifile.h"

#include <QString>

namespace store {

// The program folder followed by "Config.ini".
QString settingsPath();

class ReaderSettings {
public:
    // Opens the settings file at settingsPath().
    ReaderSettings();

    const QString &path() const { return m_ini.path(); }

    // Each read gives the stored text, or the empty text when the key or the file is missing.
    QString zoom() const;             // "页面缩减", see zoomWithDot
    QString fontColour() const;       // "字体颜色"
    QString backgroundColour() const; // "背景颜色"
    QString bold() const;             // "字体加粗"

    // Each write throws platform::Error "Unable to write to PATH" when it fails.
    void setZoom(const QString &value);
    void setFontColour(const QString &value);
    void setBackgroundColour(const QString &value);
    void setBold(const QString &value);

    // Hands-free reading, new keys of the same section: the auto-scroll speed in pixels a second
    // "自动滚动速度"; the read-aloud voice's name "朗读语音", rate "朗读语速" and pitch "朗读音调"
    // (from -1 to 1, as floatToStr writes them).
    QString autoScrollSpeed() const;
    void setAutoScrollSpeed(const QString &value);
    QString speechVoice() const;
    void setSpeechVoice(const QString &value);
    QString speechRate() const;
    void setSpeechRate(const QString &value);
    QString speechPitch() const;
    void setSpeechPitch(const QString &value);

private:
    QString read(const QString &key) const;
    void write(const QString &key, const QString &value);

    platform::IniFile m_ini;
};

// Bold is on only for exactly "open" (case-sensitive).
inline bool boldIsOn(const QString &value) { return value == QLatin1String("open"); }
inline QString boldOn() { return QStringLiteral("open"); }
inline QString boldOff() { return QStringLiteral("close"); }

// A colour as stored: its RGB value, red first, six upper-case hex digits ("FF0000"). The colour
// comes as a QRgb holds it (0xAARRGGBB, the alpha byte ignored), so the store needs no Qt Gui.
QString encodeColour(quint32 rgb);

// A number as the zoom setting holds it: general format, at most 15 significant digits, "." as
// the decimal separator ("1.1", "0", "-0.1", "1E20").
QString floatToStr(double value);
// The zoom text with "." as its decimal separator: a number written with the user's own separator
// (a comma in many locales, as a file written there may hold it) has it replaced by "."; any
// other text comes back unchanged.
QString zoomWithDot(const QString &stored, const QString &userSeparator);
QString zoomWithDot(const QString &stored); // with the separator of the user's locale

// The zoom setting as a number: blanks around an optional sign, digits with an optional "." and
// an optional exponent. Anything else throws "'TEXT' is not a valid floating point value".
double strToFloat(const QString &text);

} // namespace store
