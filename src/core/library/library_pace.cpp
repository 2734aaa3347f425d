/*
 * Turns a site's busy answer into a waiting time and keeps the pause setting within its range.
 * busyWait takes the wait the site names when it can be read, falls back to a doubling back-off,
 * and raises either one to the pause. The setting is clamped both on reading and on writing, so a
 * value edited by hand is held to the same limits.
 */
#include "library/library_pace.h"

#include "platform/inifile.h"
#include "store_settings.h"

#include <algorithm>

namespace library::pace {

namespace {

const QString settingsSection = QStringLiteral("系统设置");
const QString pauseKey = QStringLiteral("书库请求间隔");

} // namespace

std::chrono::milliseconds busyWait(const QByteArray &retryAfter, int busyInARow, const QDateTime &now,
                                   std::chrono::milliseconds pause)
{
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    std::optional<seconds> asked;
    const QByteArray value = retryAfter.trimmed();
    bool isNumber = false;
    const qlonglong delta = value.toLongLong(&isNumber);
    // A negative number falls through to the date branch, does not parse there, and so ends in the
    // back-off.
    if (isNumber && delta >= 0) {
        asked = seconds(std::min<qlonglong>(delta, longestBusyWait.count()));
    } else if (!value.isEmpty()) {
        // An HTTP date (RFC 9110): the RFC 2822 form with "GMT" for the zone, which Qt reads only
        // as an offset.
        QString date = QString::fromLatin1(value);
        if (date.endsWith(QLatin1String(" GMT")))
            date = date.chopped(4) + QStringLiteral(" +0000");
        const QDateTime at = QDateTime::fromString(date, Qt::RFC2822Date);
        if (at.isValid())
            asked = seconds(std::clamp<qint64>(now.secsTo(at), 0, longestBusyWait.count()));
    }
    if (!asked) {
        // The first busy answer gives 5 s and the third 20 s; the eighth would give 640 s and is
        // cut to 600. The limit of 16 doublings keeps the shift from overflowing.
        const int doublings = std::clamp(busyInARow - 1, 0, 16);
        asked = std::min<seconds>(firstBackOff * (qint64(1) << doublings), maximumBackOff);
    }
    return std::max<milliseconds>(*asked, pause);
}

int pauseSecondsFromText(const QString &stored)
{
    bool ok = false;
    const int seconds = stored.trimmed().toInt(&ok);
    if (!ok)
        return defaultPauseSeconds;
    return std::clamp(seconds, 0, maximumPauseSeconds);
}

int storedPauseSeconds()
{
    const platform::IniFile ini(store::settingsPath());
    return pauseSecondsFromText(ini.readString(settingsSection, pauseKey, QString()));
}

void storePauseSeconds(int seconds)
{
    platform::IniFile ini(store::settingsPath());
    ini.writeString(settingsSection, pauseKey, QString::number(std::clamp(seconds, 0, maximumPauseSeconds)));
}

} // namespace library::pace
