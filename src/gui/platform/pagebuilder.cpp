#include "platform/pagebuilder.h"

#include "platform/pagecleaner.h"
#include "platform/paragraphs.h"

#include <QAbstractTextDocumentLayout>
#include <QColor>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <private/qtextdocumentlayout_p.h>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// A long page is laid in by pieces of at least this many characters of markup: the text engine
// holds its parse of the markup it lays in (some 600 bytes an element) until that is in.
constexpr qsizetype pieceSize = 16384;
// Characters of markup read for a page shown as its text, at a time.
constexpr qsizetype textReadSize = 65536;
// A paragraph of a page shown as its text holds lines up to this many characters, or this many
// lines (fewer paragraphs take less memory; each is laid out whole, so they stay short).
constexpr qsizetype paragraphCharacters = 2048;
constexpr int paragraphLines = 32;
// The tallest a picture may make its line (platform/webview.cpp bounds the pictures shown).
constexpr qreal tallestPicture = 16384;
// Characters of a page shown as its text in which its look is looked for.
constexpr qsizetype lookedForLook = 262144;

// The height of a line of text in the page's font, with room for rounding.
qreal lineHeight(const QTextDocument *page) { return QFontMetricsF(page->defaultFont()).lineSpacing() * 1.25 + 2; }

qreal pageHeightSoFar(QTextDocument *page)
{
    if (auto *layout = qobject_cast<QTextDocumentLayout *>(page->documentLayout()))
        return layout->dynamicDocumentSize().height();
    return 0;
}

QColor colourOf(const QString &value)
{
    QColor colour = QColor::fromString(value);
    if (!colour.isValid() && value.size() == 6)
        colour = QColor::fromString(u'#' + value);
    return colour;
}

// Lays a page of markup in from its seams (platform/pagesimplifier.h).
class MarkupBuilder : public PageBuilder {
public:
    explicit MarkupBuilder(pagesimplifier::Page page) : m_page(std::move(page)) { }

    void start(QTextDocument *page, qsizetype firstPiece) override
    {
        m_end = pieceEnd(std::max(firstPiece, m_page.firstPieceEnd));
        if (qreal(m_end) * lineHeight(page) > tallestPage) {
            // Text this large could not even show its first piece (the zoom is absurd).
            closeTruncated(page);
            m_page = {};
            m_end = 0;
            return;
        }
        // Style sheets further on hold for the first piece too (those in it come twice, alike).
        if (m_page.styleSheets.isEmpty())
            page->setHtml(m_end == m_page.html.size() ? m_page.html : m_page.html.first(m_end));
        else
            page->setHtml(m_page.styleSheets + m_page.html.first(m_end));
        paragraphs::shorten(page, page->begin(), true);
    }

    bool layInMore(QTextDocument *page, qint64 milliseconds) override
    {
        QElapsedTimer clock;
        clock.start();
        QTextCursor cursor(page);
        while (m_end < m_page.html.size()) {
            const qsizetype start = m_end;
            const qsizetype seam = m_seam;
            const qsizetype end = pieceEnd(start + pieceSize);
            const QStringView piece = QStringView(m_page.html).sliced(start, end - start);
            const qreal pictures = qreal(piece.count(u"<img")) * tallestPicture;
            if (!fits(page, qreal(piece.size()) * lineHeight(page) + pictures)) {
                closeTruncated(page);
                m_end = m_page.html.size();
                break;
            }
            const int junction = page->lastBlock().position();
            cursor.movePosition(QTextCursor::End);
            QString markup = m_page.styleSheets;
            markup += m_page.openTagLists.value(m_page.seams[seam].openTags);
            markup += piece;
            cursor.insertHtml(markup);
            paragraphs::shorten(page, page->findBlock(junction), true);
            if (milliseconds >= 0 && clock.elapsed() >= milliseconds)
                break;
        }
        const bool more = m_end < m_page.html.size();
        if (!more) {
            m_page = {};
            m_end = 0;
        }
        return more;
    }

    qsizetype remaining() const override { return m_page.html.size() - m_end; }
    bool textAlone() const override { return false; }

private:
    // The first seam at or past at (and the next piece starts there); the page's end when none.
    qsizetype pieceEnd(qsizetype at)
    {
        const auto seam =
            std::lower_bound(m_page.seams.cbegin(), m_page.seams.cend(), at,
                             [](const pagecleaner::Page::Seam &s, qsizetype place) { return s.at < place; });
        m_seam = seam - m_page.seams.cbegin();
        m_end = seam == m_page.seams.cend() ? m_page.html.size() : seam->at;
        return m_end;
    }

    pagesimplifier::Page m_page;
    qsizetype m_end = 0;  // laid in up to here
    qsizetype m_seam = 0; // the seam at m_end
};

// Lays a page in as its text alone (platform/pagetext.h), under a line saying so.
class TextBuilder : public PageBuilder {
public:
    explicit TextBuilder(QString markup) : m_markup(std::move(markup)) { }

    void start(QTextDocument *page, qsizetype) override
    {
        // The look where the text begins, looked for in the page's first part.
        while (!m_text.textHasBegun() && m_read < lookedForLook && readMore()) { }
        const PageText::Look &look = m_text.look();
        const QColor background = colourOf(look.background);
        if (background.isValid()) {
            QTextFrameFormat frame = page->rootFrame()->frameFormat();
            frame.setBackground(background);
            page->rootFrame()->setFrameFormat(frame);
        }
        const QColor colour = colourOf(look.colour);
        if (colour.isValid())
            m_format.setForeground(colour);
        if (look.bold)
            m_format.setFontWeight(QFont::Bold);
        if (look.italic)
            m_format.setFontItalic(true);
        QTextCursor cursor(page);
        cursor.setBlockCharFormat(m_format);
        cursor.insertText(textAloneNote(), m_format);
    }

    bool layInMore(QTextDocument *page, qint64 milliseconds) override
    {
        QElapsedTimer clock;
        clock.start();
        QTextCursor cursor(page);
        cursor.movePosition(QTextCursor::End);
        const QFontMetricsF metrics(page->defaultFont());
        const qreal widest = std::max(metrics.horizontalAdvance(u'字'), metrics.horizontalAdvance(u'W'));
        const qreal width = std::max<qreal>(page->pageSize().width() - 2 * page->documentMargin(), widest);
        const auto timeIsUp = [&] { return milliseconds >= 0 && clock.elapsed() >= milliseconds; };
        while (true) {
            if (m_next >= m_lines.size()) {
                if (!readMore())
                    break;
                if (timeIsUp())
                    break;
                continue;
            }
            // The next paragraph, and the most lines it can take.
            QString paragraph;
            qreal lines = 0;
            for (int k = 0; k < paragraphLines && m_next < m_lines.size(); ++k) {
                const QString &line = m_lines[m_next];
                if (k > 0 && paragraph.size() + line.size() > paragraphCharacters)
                    break;
                if (k > 0)
                    paragraph += QChar::LineSeparator;
                paragraph += line;
                lines += std::max<qreal>(1, std::ceil(qreal(line.size()) * widest / width));
                ++m_next;
            }
            if (!fits(page, lines * lineHeight(page))) {
                closeTruncated(page);
                m_next = m_lines.size();
                m_markup = QString();
                m_read = 0;
                return false;
            }
            cursor.insertBlock(QTextBlockFormat(), m_format);
            cursor.insertText(paragraph, m_format);
            if (m_next >= m_lines.size()) {
                m_lines.clear();
                m_next = 0;
            }
            if (timeIsUp())
                break;
        }
        return m_next < m_lines.size() || !m_markup.isNull();
    }

    qsizetype remaining() const override { return m_markup.size() - m_read + (m_lines.size() - m_next) * 64; }
    bool textAlone() const override { return true; }

private:
    // Reads the next part of the markup; false once all of it has been read.
    bool readMore()
    {
        if (m_markup.isNull())
            return false;
        qsizetype size = std::min(textReadSize, m_markup.size() - m_read);
        const bool last = m_read + size >= m_markup.size();
        m_text.read(QStringView(m_markup).sliced(m_read, size), last);
        m_read += size;
        m_lines += m_text.takeLines();
        if (last) {
            m_markup = QString();
            m_read = 0;
        }
        return true;
    }

    QString m_markup; // null once read
    qsizetype m_read = 0;
    PageText m_text;
    QStringList m_lines;
    qsizetype m_next = 0;
    QTextCharFormat m_format;
};

qsizetype elementsOf(QStringView markup) { return std::count(markup.begin(), markup.end(), u'<'); }

} // namespace

bool PageBuilder::comesAsText(QStringView markup)
{
    return markup.size() > largestMarkupPage || elementsOf(markup) > mostElementsOfMarkupPage;
}

std::unique_ptr<PageBuilder> PageBuilder::forText(QString markup)
{
    return std::make_unique<TextBuilder>(std::move(markup));
}

std::unique_ptr<PageBuilder> PageBuilder::forMarkup(pagecleaner::Page cleaned)
{
    pagesimplifier::Page page = pagesimplifier::simplify(std::move(cleaned));
    if (page.styleSheets.size() > longestSharedStyleSheets)
        page.styleSheets.clear();
    return std::make_unique<MarkupBuilder>(std::move(page));
}

bool PageBuilder::fits(QTextDocument *page, qreal height) { return pageHeightSoFar(page) + height <= tallestPage; }

void PageBuilder::closeTruncated(QTextDocument *page)
{
    QTextCursor cursor(page);
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    cursor.insertText(cutShortNote(), QTextCharFormat());
}

// "This page is very large: only its text is shown."
QString textAloneNote() { return QStringLiteral("本页过大，只显示其中的文字。"); }

// "This page is too long: what follows is not shown."
QString cutShortNote() { return QStringLiteral("本页过长，以下部分未显示。"); }

} // namespace platform
