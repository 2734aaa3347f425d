#include "platform/webview.h"

#include "platform/codepage.h"
#include "platform/pagecleaner.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPixmap>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <algorithm>
#include <cmath>
#include <private/qtextdocumentlayout_p.h>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
// The page's natural text size: an embedded browser's "medium" (16 pixels at 96 dpi).
constexpr qreal naturalPointSize = 12.0;
// A zoom edited by hand to an absurd value must not wedge the text layout.
constexpr double largestZoom = 100.0;
// A page at least this long (in characters of HTML) is shown in parts. A chapter of the demo
// site of 10 KB is about 6,000.
constexpr qsizetype longPage = 16384;
// Characters of HTML per character shown: markup, entities and blank lines between paragraphs;
// and a paragraph or so more, as the part ends at a line break or a block's end.
constexpr qsizetype htmlPerShownCharacter = 2;
constexpr qsizetype firstScreenSlack = 256;
// Milliseconds of laying in a long page at a time, between which the window takes input; the
// first screen is filled for at most longestFill. While the text engine lays the page out again,
// the laying in looks again after layoutWait.
constexpr qint64 stepTime = 15;
constexpr qint64 longestFill = 400;
constexpr int layoutWait = 10;
// Input while a long page comes in waits for the rest when at most this much of it is to come.
constexpr qsizetype completedBeforeInput = 131072;
// A page of more than this (characters, and four for each paragraph: some 300 ms of the text
// engine's layout on this machine) is made anew by pieces when its zoom or width changes, rather
// than laid out again whole.
constexpr qsizetype heaviestRelayout = 300000;
// The page file is read only when it is a regular file of at most this size.
constexpr qint64 largestPageFile = 16 * 1024 * 1024;
// Pictures embedded in a page are shown up to this size each, and up to this many bytes decoded
// for the whole page; past that their place stays empty.
constexpr qint64 largestImagePixels = 16 * 1024 * 1024;
constexpr qint64 imageBytesPerPage = 64 * 1024 * 1024;
// Nor is a picture taller or wider than this: the text engine cannot lay out a page past some
// 8.4 million pixels in height.
constexpr int largestImageSide = 16384;

// The height of a line of text in font, with room for rounding (as platform/pagebuilder.cpp
// reckons it).
qreal lineHeight(const QFont &font) { return QFontMetricsF(font).lineSpacing() * 1.25 + 2; }

// The bytes of the page file; none when it is not a regular file of at most largestPageFile
// bytes. Opened without blocking, so that a FIFO in its place cannot hang the window.
QByteArray readPageFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat status { };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > largestPageFile) {
        ::close(fd);
        return {};
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    const QByteArray bytes = file.read(largestPageFile + 1);
    return bytes.size() > largestPageFile ? QByteArray() : bytes;
}

// The bytes a "data:" address carries; null when it is no such address.
QByteArray dataUrlPayload(const QUrl &name)
{
    if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) != 0)
        return {};
    const QByteArray path = name.path(QUrl::FullyEncoded).toLatin1();
    const qsizetype comma = path.indexOf(',');
    if (comma < 0)
        return {};
    QByteArray payload = QByteArray::fromPercentEncoding(path.sliced(comma + 1));
    if (path.first(comma).endsWith(";base64"))
        return QByteArray::fromBase64(payload);
    return payload;
}

// What shows in the place of a picture that is not shown: nothing.
QPixmap emptyPicture()
{
    QPixmap picture(1, 1);
    picture.fill(Qt::transparent);
    return picture;
}

} // namespace

WebView::WebView(QWidget *parent) : QTextBrowser(parent)
{
    // Links are not followed: a chapter page's links lead to the network.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    m_layInTimer.setSingleShot(true);
    connect(&m_layInTimer, &QTimer::timeout, this, &WebView::layInStep);
    applyZoom();
}

void WebView::Navigate(const QString &path)
{
    m_location = path;
    load();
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

// Reads the page file and shows it: a short page at once, a long one from its first screen on.
void WebView::load()
{
    ++m_navigation;
    m_layInTimer.stop();
    m_builder.reset();
    m_textAlone = false;
    // The page shown goes first: a chapter move would otherwise hold two long pages at once.
    showPage(newPage());
    // Only the page's own text is laid out, made safe for the text engine first.
    // Each copy of the page (its bytes, its text, the text cleaned) goes as soon as the next is
    // made: a long page's copies would otherwise add up to more than its laid out document.
    QString text = codepage::fromAnsi(readPageFile(m_location));
    m_baseUrl = QUrl::fromLocalFile(m_location);
    if (PageBuilder::comesAsText(text)) {
        m_textAlone = true;
        showLongPage(PageBuilder::forText(std::move(text)));
        return;
    }
    pagecleaner::Page page = pagecleaner::cleanPage(std::move(text));
    if (page.html.size() < longPage && qreal(page.html.size()) * lineHeight(pageFont()) <= PageBuilder::tallestPage) {
        QTextDocument *whole = newPage();
        whole->setHtml(page.html);
        showPage(whole);
        return;
    }
    showLongPage(PageBuilder::forMarkup(std::move(page)));
}

// A new empty page, set up as the view shows pages.
QTextDocument *WebView::newPage()
{
    // The page is made apart from the view, so that the view lays it out once, as it stands.
    auto *page = new QTextDocument(this);
    m_imageBytes = 0;
    const QTextDocument *shown = document();
    page->setUndoRedoEnabled(false);
    page->setDefaultFont(pageFont());
    page->setDefaultTextOption(shown->defaultTextOption());
    page->setDocumentMargin(shown->documentMargin());
    page->setDefaultStyleSheet(shown->defaultStyleSheet());
    page->setBaseUrl(m_baseUrl);
    // No page width yet: the view gives it when it takes the page, and lays the page out once.
    page->setPageSize(QSizeF(0, 0));
    return page;
}

void WebView::showPage(QTextDocument *page)
{
    QTextDocument *previous = document();
    // A page made here goes when the next comes in. (The text view's own first document goes
    // with it when it takes another.)
    const bool previousIsOurs = previous->parent() == this;
    setDocument(page);
    if (previousIsOurs)
        delete previous;
}

// Shows a long page's first piece, and as much more as the screen needs; the rest follows from
// the event loop once that screen has been painted (at once when the view is not shown).
void WebView::showLongPage(std::unique_ptr<PageBuilder> builder)
{
    QTextDocument *page = newPage();
    builder->start(page, firstPieceSize());
    m_builder = std::move(builder);
    showPage(page);
    fillScreen();
    if (m_builder && !isVisible())
        m_layInTimer.start(0);
}

// Characters of markup the screen holds at this size, with room to spare.
qsizetype WebView::firstPieceSize() const
{
    const QFontMetricsF metrics(pageFont());
    const qreal shown = viewport()->width() * viewport()->height() / (metrics.height() * metrics.height());
    return qsizetype(shown) * htmlPerShownCharacter + firstScreenSlack;
}

// Whether what is in fills the screen with what the whole page shows there. The last paragraph
// in (the line after its last line break, or more) may differ from the whole page's, so it must
// lie below the screen.
bool WebView::firstScreenFilled() const
{
    const QTextDocument *page = document();
    const QRectF last = page->documentLayout()->blockBoundingRect(page->lastBlock());
    return last.top() >= verticalScrollBar()->value() + viewport()->height();
}

// Lays in pieces until the screen shows what the whole page shows there (or for a while at most).
void WebView::fillScreen()
{
    QElapsedTimer clock;
    clock.start();
    while (m_builder && !firstScreenFilled() && clock.elapsed() < longestFill) {
        if (!m_builder->layInMore(document(), 0))
            m_builder.reset();
    }
}

void WebView::layInStep()
{
    if (!m_builder)
        return;
    // While the text engine lays the page out again (a new width or zoom), the next piece waits:
    // it would have the engine lay out at once all that comes before it.
    if (layingOut()) {
        m_layInTimer.start(layoutWait);
        return;
    }
    if (!m_builder->layInMore(document(), stepTime)) {
        m_builder.reset();
        return;
    }
    m_layInTimer.start(0);
}

bool WebView::layingOut() const
{
    const auto *layout = qobject_cast<const QTextDocumentLayout *>(document()->documentLayout());
    return layout && layout->layoutStatus() < 100;
}

// The rest of a long page at once: find and a place further down need the whole page.
void WebView::showWholePage()
{
    if (!m_builder)
        return;
    m_layInTimer.stop();
    m_builder->layInMore(document(), -1);
    m_builder.reset();
}

// Input acts on the whole page when little of it is still to come: the rest is laid in first.
void WebView::completeBeforeInput()
{
    if (!m_builder || m_builder->remaining() > completedBeforeInput)
        return;
    m_layInTimer.stop();
    m_builder->layInMore(document(), -1);
    m_builder.reset();
    // Laid out to its end, so that End goes there.
    document()->size();
}

// Whether laying the page out whole (as the text engine does when the zoom or the width
// changes, or when it is asked where the page ends) would keep the window from input for long.
bool WebView::heavy() const
{
    const QTextDocument *page = document();
    return page->parent() == this && page->characterCount() + 4 * qsizetype(page->blockCount()) > heaviestRelayout;
}

// Whether the page could grow too tall for the text engine at the font and width given: at most
// each paragraph's lines, its characters at their widest (twice, for narrower table cells).
bool WebView::growsTooTall(const QFont &font, int width) const
{
    const QTextDocument *page = document();
    if (page->parent() != this)
        return false;
    const QFontMetricsF metrics(font);
    const qreal widest = std::max(metrics.horizontalAdvance(u'字'), metrics.horizontalAdvance(u'W'));
    const qreal lineWidth = std::max<qreal>(width - 2 * page->documentMargin(), widest);
    const qreal lines = qreal(page->blockCount()) + 2 * qreal(page->characterCount()) * widest / lineWidth;
    return lines * lineHeight(font) > PageBuilder::tallestPage;
}

// Makes the page anew, by pieces from its top, at the present zoom and width.
void WebView::remake()
{
    if (m_hasDocument)
        load();
}

bool WebView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Wheel:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        completeBeforeInput();
        break;
    default:
        break;
    }
    const bool handled = QTextBrowser::viewportEvent(event);
    // The rest of the page follows once the first screen has been painted; a larger view may
    // show more than is in.
    if (m_builder && !m_layInTimer.isActive()) {
        if (event->type() == QEvent::Paint)
            m_layInTimer.start(0);
        else if (event->type() == QEvent::Resize)
            fillScreen();
    }
    return handled;
}

void WebView::keyPressEvent(QKeyEvent *event)
{
    // A key pressed while a long page comes in (typed while the chapter came in, say) acts on the
    // whole page when little of it is still to come.
    completeBeforeInput();
    QTextBrowser::keyPressEvent(event);
}

void WebView::resizeEvent(QResizeEvent *event)
{
    const int oldWidth = event->oldSize().width();
    const int newWidth = event->size().width();
    if (oldWidth > 0 && newWidth > 0 && newWidth != oldWidth
        && (heavy() || growsTooTall(document()->defaultFont(), newWidth))) {
        // The view lays out an empty page at the new width, and the page comes in anew.
        showPage(newPage());
        QTextBrowser::resizeEvent(event);
        remake();
        return;
    }
    QTextBrowser::resizeEvent(event);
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

// The view's font at the page's size and zoom.
QFont WebView::pageFont() const
{
    QFont font = document()->defaultFont();
    font.setPointSizeF(naturalPointSize * m_zoom);
    return font;
}

void WebView::applyZoom()
{
    const QFont font = pageFont();
    // Setting even the same font lays the whole page out again.
    if (font == document()->defaultFont())
        return;
    if (heavy() || growsTooTall(font, viewport()->width())) {
        remake();
        return;
    }
    document()->setDefaultFont(font);
    // A smaller zoom may show more than is in.
    fillScreen();
}

void WebView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange && heavy()) {
        // The view's new font goes to an empty page, and the page comes in anew.
        showPage(newPage());
        QTextBrowser::changeEvent(event);
        applyZoom();
        remake();
        return;
    }
    QTextBrowser::changeEvent(event);
    // A new widget font resets the document's font: keep the page's size and zoom.
    if (event->type() == QEvent::FontChange)
        applyZoom();
}

QVariant WebView::loadResource(int type, const QUrl &name)
{
    // A name on the network gives nothing: the document has nothing to read for it either.
    const QString scheme = name.scheme().toLower();
    if (!scheme.isEmpty() && scheme != QLatin1String("data") && scheme != QLatin1String("file")
        && scheme != QLatin1String("qrc"))
        return {};
    // Every other name is answered here, so that the document never reads a file or a resource
    // itself.
    if (type == QTextDocument::ImageResource)
        return embeddedPicture(name);
    if (type == QTextDocument::StyleSheetResource)
        return QString();
    return QByteArray();
}

// A picture embedded in the page, within the page's budget; an empty picture otherwise. Its
// size is read before it is decoded.
QPixmap WebView::embeddedPicture(const QUrl &name)
{
    QByteArray payload = dataUrlPayload(name);
    QBuffer buffer(&payload);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    const qint64 pixels = qint64(size.width()) * size.height();
    if (!size.isValid() || pixels > largestImagePixels || size.width() > largestImageSide
        || size.height() > largestImageSide || m_imageBytes + pixels * 4 > imageBytesPerPage)
        return emptyPicture();
    reader.setAllocationLimit(int(pixels * 4 / (1024 * 1024) + 1));
    const QImage image = reader.read();
    if (image.isNull() || image.size() != size)
        return emptyPicture();
    m_imageBytes += pixels * 4; // as shown, whatever the depth it was stored in
    return QPixmap::fromImage(image);
}

} // namespace platform
