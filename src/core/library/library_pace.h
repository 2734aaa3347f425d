#pragma once
// How fast the library may ask the site: the pause between its requests (a setting in
// Config.ini), the wait a busy site asks for, and when a run of failures pauses a download.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <chrono>

namespace library::pace {

inline constexpr int defaultPauseSeconds = 1;
inline constexpr int maximumPauseSeconds = 60;
// Requests that fail in a row before the download of the book pauses and says why.
inline constexpr int failuresBeforePause = 5;
// The longest wait a Retry-After is honoured with: a longer one counts as this.
inline constexpr std::chrono::seconds longestBusyWait{3600};
// Without a Retry-After, a busy site is left alone this long, doubled for each busy answer in a
// row after the first, up to maximumBackOff.
inline constexpr std::chrono::seconds firstBackOff{5};
inline constexpr std::chrono::seconds maximumBackOff{600};

// 429 Too Many Requests and 503 Service Unavailable: the site asks to be left alone a while.
inline bool asksToWait(long status) { return status == 429 || status == 503; }

// How long to wait after a busy answer: its Retry-After (seconds, or an HTTP date counted from
// now) when it gave a readable one, else the back-off for the busyInARow-th busy answer in a row
// (from 1). Never less than pause.
std::chrono::milliseconds busyWait(const QByteArray &retryAfter, int busyInARow, const QDateTime &now,
                                   std::chrono::milliseconds pause);

// The pause setting: key "书库请求间隔" of section "系统设置" in Config.ini, whole seconds from 0 to
// 60; missing or unreadable: defaultPauseSeconds, out of range: the nearest end.
int pauseSecondsFromText(const QString &stored);
int storedPauseSeconds();
// Throws platform::Error "Unable to write to PATH" as the other settings do.
void storePauseSeconds(int seconds);

} // namespace library::pace
