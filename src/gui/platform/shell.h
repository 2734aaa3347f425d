#pragma once
// The shell's "open": hands an address to the desktop's default browser. A test replaces the
// opener, records the addresses and says whether a browser started.
#include <QString>
#include <functional>

namespace platform {

// Opens the address; false when no browser could be started.
using UrlOpener = std::function<bool(const QString &url)>;

// Opens the address in the browser, which is given it unchanged. When no browser can be started,
// a message box names the address so that the user can open it by hand.
void shellOpen(const QString &url);
void setUrlOpener(UrlOpener opener);

// The message shown when no browser could be started for url.
QString browserFailureMessage(const QString &url);

} // namespace platform
