/*
 * Hands an address to the replaceable opener, or to the desktop when none is set, and reports
 * failure through showMessage().
 */
#include "platform/shell.h"

#include "platform/messages.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform {

namespace {
UrlOpener &opener()
{
    // Built on first use, so a call during static initialisation finds it ready.
    static UrlOpener current;
    return current;
}
} // namespace

void shellOpen(const QString &url)
{
    const bool opened = opener() ? opener()(url) : QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
    if (!opened)
        showMessage(browserFailureMessage(url));
}

// An empty function brings the desktop's browser back.
void setUrlOpener(UrlOpener newOpener) { opener() = std::move(newOpener); }

QString browserFailureMessage(const QString &url)
{
    return QStringLiteral("无法启动浏览器,请手动打开以下地址:\n") + url;
}

} // namespace platform
