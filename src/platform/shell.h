#pragma once
// The shell's "open": hands an address to the desktop's default browser. A test replaces the
// opener and records the addresses.
#include <QString>
#include <functional>

namespace platform {

using UrlOpener = std::function<void(const QString &url)>;

// Opens the address in the browser; failures (no browser) are ignored, as the shell's result is
// never examined.
void shellOpen(const QString &url);
void setUrlOpener(UrlOpener opener);

} // namespace platform
