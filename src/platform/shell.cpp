/*
 * Routes each address to one stored opener, or to Qt's desktop services while that is empty.
 */
#include "platform/shell.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform {

namespace {
UrlOpener &opener()
{
    static UrlOpener current;
    return current;
}
} // namespace

void shellOpen(const QString &url)
{
    if (opener()) {
        opener()(url);
        return;
    }
    QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}

// An empty function brings the desktop back.
void setUrlOpener(UrlOpener newOpener) { opener() = std::move(newOpener); }

} // namespace platform
