#include "platform/webview.h"

#include "platform/codepage.h"

#include <QEvent>
#include <QFile>
#include <QUrl>
#include <cmath>

namespace platform {

namespace {
// The page's natural text size: an embedded browser's "medium" (16 pixels at 96 dpi).
constexpr qreal naturalPointSize = 12.0;
// A zoom edited by hand to an absurd value must not wedge the text layout.
constexpr double largestZoom = 100.0;
} // namespace

WebView::WebView(QWidget *parent) : QTextBrowser(parent)
{
    // Links are not followed: a chapter page's links lead to the network.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    applyZoom();
}

void WebView::Navigate(const QString &path)
{
    m_location = path;
    QFile file(path);
    QString html;
    if (file.open(QIODevice::ReadOnly))
        html = codepage::fromAnsi(file.readAll());
    document()->setBaseUrl(QUrl::fromLocalFile(path));
    // The size first: a chapter is one long block, and every font change lays it out anew.
    applyZoom();
    setHtml(html);
    m_hasDocument = true;
    // An embedded browser reports the loaded document from its message loop, after Navigate
    // has returned.
    QMetaObject::invokeMethod(
        this,
        [this] {
            emit DocumentComplete();
            emit DownloadComplete();
        },
        Qt::QueuedConnection);
}

void WebView::setZoom(double factor)
{
    if (!m_hasDocument)
        return;
    m_zoom = (std::isfinite(factor) && factor > 0) ? std::min(factor, largestZoom) : 1.0;
    applyZoom();
}

void WebView::setZoom(const QString &text)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    double factor = 0;
    if (trimmed.endsWith(QLatin1Char('%')))
        factor = trimmed.chopped(1).toDouble(&ok) / 100.0;
    else
        factor = trimmed.toDouble(&ok);
    setZoom(ok ? factor : 1.0);
}

void WebView::applyZoom()
{
    QFont font = document()->defaultFont();
    font.setPointSizeF(naturalPointSize * m_zoom);
    // Setting even the same font lays the whole page out again.
    if (font != document()->defaultFont())
        document()->setDefaultFont(font);
}

void WebView::changeEvent(QEvent *event)
{
    QTextBrowser::changeEvent(event);
    // A new widget font resets the document's font: keep the page's size and zoom.
    if (event->type() == QEvent::FontChange)
        applyZoom();
}

QVariant WebView::loadResource(int type, const QUrl &name)
{
    // Only files on this machine: nothing is ever fetched from the network.
    const QString scheme = name.scheme();
    if (!scheme.isEmpty() && scheme != QLatin1String("file"))
        return {};
    return QTextBrowser::loadResource(type, name);
}

} // namespace platform
