#include "platform/shell.h"

#include "platform/messages.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace platform {

namespace {
UrlOpener &opener()
{
    static UrlOpener current;
    return current;
}

// xdg-open, which Qt itself runs for a link on this desktop, given the address as one argument:
// a QUrl on the way would re-escape it ("%zz" becomes "%25zz", "|" "%7C", every "%" once one is
// stray). Only without xdg-open does Qt's own opener get it, as well as a QUrl can hold it.
bool openInDesktopBrowser(const QString &url)
{
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!xdgOpen.isEmpty())
        return QProcess::startDetached(xdgOpen, {url});
    return QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}
} // namespace

void shellOpen(const QString &url)
{
    const bool opened = opener() ? opener()(url) : openInDesktopBrowser(url);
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
