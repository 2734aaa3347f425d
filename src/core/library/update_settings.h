#pragma once
// The automatic update check's settings in Config.ini, section "系统设置": "自动检查更新" (1 on,
// anything else off: off by default) and "检查更新间隔", whole hours from 1 to 168 between two
// automatic checks (6 when missing or unreadable, the nearest end when out of range).
#include <chrono>

namespace library::updates {

inline constexpr int defaultIntervalHours = 6;
inline constexpr int maximumIntervalHours = 168;

bool automaticChecksOn();
std::chrono::hours checkInterval();
// Throw platform::Error "Unable to write to PATH" as the other settings do.
void storeAutomaticChecks(bool on);
void storeCheckInterval(int hours);

} // namespace library::updates
