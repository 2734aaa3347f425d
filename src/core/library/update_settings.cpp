/*
 * Keeps the automatic update check's two settings as text in the settings file. Each call builds
 * its own IniFile and nothing is remembered here between calls.
 */
#include "library/update_settings.h"

#include "platform/inifile.h"
#include "store_settings.h"

#include <QString>
#include <algorithm>

namespace library::updates {

namespace {
const QString settingsSection = QStringLiteral("系统设置");
const QString automaticKey = QStringLiteral("自动检查更新");
const QString intervalKey = QStringLiteral("检查更新间隔");
} // namespace

bool automaticChecksOn()
{
    const platform::IniFile ini(store::settingsPath());
    return ini.readString(settingsSection, automaticKey, QString()).trimmed() == QLatin1String("1");
}

std::chrono::hours checkInterval()
{
    const platform::IniFile ini(store::settingsPath());
    bool ok = false;
    const int hours = ini.readString(settingsSection, intervalKey, QString()).trimmed().toInt(&ok);
    // toInt refuses a missing key's empty text, as it does "6h", and the default applies; "0"
    // parses and becomes 1, "500" becomes 168.
    return std::chrono::hours(ok ? std::clamp(hours, 1, maximumIntervalHours) : defaultIntervalHours);
}

void storeAutomaticChecks(bool on)
{
    platform::IniFile ini(store::settingsPath());
    ini.writeString(settingsSection, automaticKey, on ? QStringLiteral("1") : QStringLiteral("0"));
}

void storeCheckInterval(int hours)
{
    platform::IniFile ini(store::settingsPath());
    // Clamped before writing as well, so 0 is stored as "1".
    ini.writeString(settingsSection, intervalKey, QString::number(std::clamp(hours, 1, maximumIntervalHours)));
}

} // namespace library::updates
