#include "platform/webview.h"

#include "platform/codepage.h"
#include "platform/pagecleaner.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QEvent>
#include <QFile>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPixmap>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextList>
#include <algorithm>
#include <cmath>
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
// A first screen is shown from a part of the page only when that part is at most this share
// of the page; otherwise the whole page is as quick.
constexpr qsizetype firstScreenShare = 2; // one half
// A long page is laid in by pieces of at least this many characters of HTML: the text engine
// holds its parse of the markup it lays in (some 600 bytes an element) until that is in.
constexpr qsizetype pieceSize = 16384;
// The page file is read only when it is a regular file of at most this size.
constexpr qint64 largestPageFile = 16 * 1024 * 1024;
// Pictures embedded in a page are shown up to this size each, and up to this many bytes decoded
// for the whole page; past that their place stays empty.
constexpr qint64 largestImagePixels = 16 * 1024 * 1024;
constexpr qint64 imageBytesPerPage = 64 * 1024 * 1024;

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

// Whether the tag opened at html[at] ("<") is named name (in small letters), in any case.
bool isTag(QStringView html, qsizetype at, QStringView name)
{
    const qsizetype end = at + 1 + name.size();
    return end <= html.size() && html.mid(at + 1, name.size()).compare(name, Qt::CaseInsensitive) == 0
           && (end == html.size() || !html[end].isLetterOrNumber());
}

// Where a long page's cuts (platform/pagecleaner.h) start to give a first screen that looks as
// it does in the whole page: after the last body, head or html tag (they may change the page's
// background or fonts), and nowhere in a page with a style sheet (-1). Found in one pass over the
// page's tags.
qsizetype firstUsableCut(QStringView html)
{
    qsizetype from = 0;
    for (qsizetype at = html.indexOf(u'<'); at >= 0; at = html.indexOf(u'<', at + 1)) {
        if (isTag(html, at, u"style") || isTag(html, at, u"link"))
            return -1;
        if (isTag(html, at, u"body") || isTag(html, at, u"head") || isTag(html, at, u"html"))
            from = at + 1;
    }
    return from;
}

// Whether c takes part in right-to-left text: its bidirectional class is right-to-left, Arabic
// letter or number, or an explicit embedding, override or isolate.
bool isRightToLeftClass(char32_t c)
{
    switch (QChar::direction(c)) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirLRE:
    case QChar::DirLRO:
    case QChar::DirPDF:
    case QChar::DirRLI:
    case QChar::DirLRI:
    case QChar::DirFSI:
    case QChar::DirPDI:
        return true;
    default:
        return false;
    }
}

// The script run the text engine gives c, after a run in script run: characters common to all
// scripts, and marks, join the run they are in; a run without a script yet takes c's script.
QChar::Script runScript(QChar::Script run, char32_t c)
{
    const QChar::Script own = QChar::script(c);
    if (own == run || own <= QChar::Script_Common)
        return run;
    if (run <= QChar::Script_Common)
        return own;
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return run;
    default:
        return own;
    }
}

// The line breaks of block that may become paragraph breaks, as offsets in the block. A line
// must look the same as a paragraph of its own, so a break qualifies when
// - it ends a line of text in the break's own format: the break adds nothing to the line's height
//   (text in its format is at least as high). A break that starts a line (the empty line of
//   "<br><br>") stays: that line's height comes from the break and the paragraph's format, which
//   the new paragraph keeps;
// - the text after it goes on in the same script: digits and signs at the start of a line belong
//   to the script before them, and would take the one after them;
// - the paragraph is left-to-right text throughout: elsewhere the order of digits and blanks on a
//   line depends on the lines before it.
QList<int> breaksEndingText(const QTextBlock &block)
{
    QList<int> breaks;
    if (block.textList() || block.textDirection() != Qt::LeftToRight)
        return breaks;
    QChar::Script run = QChar::Script_Common;
    int pending = -1; // a break whose next script has not come yet
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QString text = fragment.text();
        const int offset = fragment.position() - block.position();
        for (qsizetype i = 0; i < text.size(); ++i) {
            char32_t c = text[i].unicode();
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(text[i], text[i + 1]);
                ++i;
            }
            if (isRightToLeftClass(c))
                return {};
            if (pending >= 0 && QChar::script(c) > QChar::Script_Common) {
                if (QChar::script(c) == run)
                    breaks << pending;
                pending = -1;
            }
            run = runScript(run, c);
            // From the fragment's second character: the one before is in the same format.
            if (c == QChar::LineSeparator && i > 0 && text[i - 1] != QChar::LineSeparator
                && text[i - 1] != QChar::ObjectReplacementCharacter && run > QChar::Script_Common)
                pending = offset + int(i);
        }
    }
    return breaks;
}

// Makes the lines of a paragraph broken by line breaks ("<br>") paragraphs of their own. The
// text engine lays out a paragraph whole before any of it is drawn, and a chapter is often one
// paragraph of a hundred thousand characters; as paragraphs of their own its lines are laid out
// a screen at a time. Nothing moves: each new paragraph keeps the paragraph's format (which
// gives an empty line its height), and the paragraph's margins and first-line indent stay at its
// start and end. List items and pages with tables or floating pictures, whose layout looks at
// neighbouring paragraphs, stay as they are.
void splitLinesIntoParagraphs(QTextDocument *page)
{
    if (!page->rootFrame()->childFrames().isEmpty())
        return;
    QTextCursor cursor(page);
    cursor.beginEditBlock();
    for (QTextBlock block = page->begin(); block.isValid(); block = block.next()) {
        const QList<int> breaks = breaksEndingText(block);
        if (breaks.isEmpty())
            continue;
        const int start = block.position();
        const int end = start + block.length() - 1;
        const QTextCharFormat paragraphFormat = block.charFormat();
        QTextBlockFormat first = block.blockFormat();
        QTextBlockFormat middle = first;
        middle.setTopMargin(0);
        middle.setTextIndent(0);
        middle.setBottomMargin(0);
        QTextBlockFormat last = middle;
        last.setBottomMargin(first.bottomMargin());
        first.setBottomMargin(0);
        cursor.setPosition(start);
        cursor.setBlockFormat(first);
        // From the end, so that the first break made gives the last line its own format.
        for (qsizetype k = breaks.size() - 1; k >= 0; --k) {
            cursor.setPosition(start + breaks[k]);
            cursor.setPosition(start + breaks[k] + 1, QTextCursor::KeepAnchor);
            cursor.insertBlock(k == breaks.size() - 1 ? last : middle, paragraphFormat);
        }
        block = page->findBlock(end);
    }
    cursor.endEditBlock();
}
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
    // The page shown goes first: a chapter move would otherwise hold two long pages at once.
    showPage(newPage());
    // Only the page's own text is laid out, made safe for the text engine first.
    // Each copy of the page (its bytes, its text, the text cleaned) goes as soon as the next is
    // made: a long page's copies would otherwise add up to more than its laid out document.
    QString text = codepage::fromAnsi(readPageFile(path));
    pagecleaner::Page page = pagecleaner::cleanPage(std::move(text));
    m_baseUrl = QUrl::fromLocalFile(path);
    ++m_navigation;
    m_wholePage = {};
    if (page.html.size() < longPage)
        showPage(makePage(std::move(page.html), Lines::InParagraph));
    else if (!showFirstScreen(page))
        showPage(makeWholePage(std::move(page)));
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

QTextDocument *WebView::makePage(QString html, Lines lines)
{
    QTextDocument *page = newPage();
    page->setHtml(html);
    html = QString(); // the last copy, when moved in
    if (lines == Lines::AsParagraphs)
        splitLinesIntoParagraphs(page);
    return page;
}

// Makes a long page whole, laid in a piece at a time from its seams (platform/pagecleaner.h),
// so that the text engine's parse of the markup, larger than the page it makes, is held for one
// piece only. The first piece runs past the page's last body, head or html tag (they may change
// its background or fonts); a page with a style sheet, whose rules hold for all of it, is laid in
// whole.
QTextDocument *WebView::makeWholePage(pagecleaner::Page page)
{
    const QString &html = page.html;
    const qsizetype from = firstUsableCut(html);
    if (from < 0)
        return makePage(std::move(page.html), Lines::AsParagraphs);
    // The first seam at least a piece past at.
    const auto seamAfter = [&page](qsizetype at) {
        return std::lower_bound(page.seams.cbegin(), page.seams.cend(), at + pieceSize,
                                [](const pagecleaner::Page::Seam &seam, qsizetype place) { return seam.at < place; });
    };
    QTextDocument *whole = newPage();
    auto seam = seamAfter(from);
    qsizetype end = seam == page.seams.cend() ? html.size() : seam->at;
    whole->setHtml(end == html.size() ? html : html.first(end));
    QTextCursor cursor(whole);
    while (end < html.size()) {
        const qsizetype start = end;
        const QString &openTags = page.openTagLists[seam->openTags];
        seam = seamAfter(start);
        end = seam == page.seams.cend() ? html.size() : seam->at;
        cursor.movePosition(QTextCursor::End);
        cursor.insertHtml(openTags + html.sliced(start, end - start));
    }
    page = {};
    splitLinesIntoParagraphs(whole);
    return whole;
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

// Shows a long page's first screen from the part of the page it needs. False when the page
// cannot be shown in parts or the part would be most of the page.
bool WebView::showFirstScreen(pagecleaner::Page &page)
{
    if (!isVisible())
        return false;
    const QString &html = page.html;
    // What the screen holds at this size, with room to spare; doubled while it does not fill.
    const QFontMetricsF metrics(pageFont());
    const qreal shown = viewport()->width() * viewport()->height() / (metrics.height() * metrics.height());
    const qsizetype from = firstUsableCut(html);
    if (from < 0)
        return false;
    const qsizetype firstGuess = qsizetype(shown) * htmlPerShownCharacter + firstScreenSlack;
    for (qsizetype wanted = std::max(firstGuess, from); wanted * firstScreenShare <= html.size(); wanted *= 2) {
        const auto next = std::lower_bound(page.cuts.begin(), page.cuts.end(), wanted);
        if (next == page.cuts.end() || *next * firstScreenShare > html.size())
            return false;
        const qsizetype cut = *next;
        showPage(makePage(html.left(cut), Lines::AsParagraphs));
        if (firstScreenFilled()) {
            m_wholePage = std::move(page);
            return true;
        }
    }
    return false;
}

// Whether the part shown fills the screen with what the whole page shows there. The part's last
// paragraph (the line after its last line break, or more) may differ from the whole page's, so
// it must lie below the screen.
bool WebView::firstScreenFilled() const
{
    const QTextDocument *page = document();
    const QRectF last = page->documentLayout()->blockBoundingRect(page->lastBlock());
    return last.top() >= verticalScrollBar()->value() + viewport()->height();
}

void WebView::completePage()
{
    if (pageComplete())
        return;
    const int top = verticalScrollBar()->value();
    const int left = horizontalScrollBar()->value();
    showPage(makeWholePage(std::exchange(m_wholePage, {})));
    if (top != 0 || left != 0) {
        // Scrolled while the first screen was shown: stay there, which needs the page laid out
        // that far.
        document()->size();
        verticalScrollBar()->setValue(top);
        horizontalScrollBar()->setValue(left);
    }
}

bool WebView::viewportEvent(QEvent *event)
{
    // Input acts on the whole page, also while only its first screen is shown.
    switch (event->type()) {
    case QEvent::Wheel:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        completePage();
        break;
    default:
        break;
    }
    const bool handled = QTextBrowser::viewportEvent(event);
    if (!pageComplete()) {
        // The rest of the page follows once the first screen has been painted, or once a larger
        // view shows more than the first screen's part of the page.
        const bool painted = event->type() == QEvent::Paint;
        const bool grownPastFirstScreen = event->type() == QEvent::Resize && !firstScreenFilled();
        if (painted || grownPastFirstScreen)
            completeSoon();
    }
    return handled;
}

// Lays in the rest of the page from the event loop, before the view is painted again.
void WebView::completeSoon()
{
    QMetaObject::invokeMethod(
        this,
        [this, navigation = m_navigation] {
            if (navigation == m_navigation)
                completePage();
        },
        Qt::QueuedConnection);
}

void WebView::keyPressEvent(QKeyEvent *event)
{
    // A key pressed while only the first screen is shown (typed while the chapter came in, say)
    // acts on the whole page, laid out to its end (End goes there).
    if (!pageComplete()) {
        completePage();
        document()->size();
    }
    QTextBrowser::keyPressEvent(event);
}

void WebView::setZoom(double factor)
{
    if (!m_hasDocument)
        return;
    m_zoom = (std::isfinite(factor) && factor > 0) ? std::min(factor, largestZoom) : 1.0;
    applyZoom();
    // A smaller zoom may show more than the first screen's part of the page.
    if (!pageComplete() && !firstScreenFilled())
        completeSoon();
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
    if (!size.isValid() || pixels > largestImagePixels || m_imageBytes + pixels * 4 > imageBytesPerPage)
        return emptyPicture();
    reader.setAllocationLimit(int(pixels * 4 / (1024 * 1024) + 1));
    const QImage image = reader.read();
    if (image.isNull() || image.size() != size)
        return emptyPicture();
    m_imageBytes += pixels * 4; // as shown, whatever the depth it was stored in
    return QPixmap::fromImage(image);
}

} // namespace platform
