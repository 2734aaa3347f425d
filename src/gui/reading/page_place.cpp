#include "reading/page_place.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <cmath>

namespace reading {

namespace {

// Blanks (no-break spaces of an indent among them) and line breaks are not counted: how they
// come into the document differs between the ways a page is laid in.
bool counts(QChar c) { return !c.isSpace() && c != QChar::ObjectReplacementCharacter; }

int countedIn(QStringView text)
{
    int n = 0;
    for (QChar c : text)
        n += counts(c) ? 1 : 0;
    return n;
}

} // namespace

int placeOfPosition(const QTextDocument &page, int position)
{
    const QTextBlock at = page.findBlock(position);
    int place = 0;
    for (QTextBlock block = page.begin(); block.isValid() && block != at; block = block.next())
        place += countedIn(block.text());
    if (at.isValid())
        place += countedIn(QStringView(at.text()).first(std::min(position - at.position(), int(at.text().size()))));
    return place;
}

int firstShownPlace(const QTextEdit &view)
{
    const QTextDocument *page = view.document();
    QAbstractTextDocumentLayout *layout = page->documentLayout();
    const int top = view.verticalScrollBar()->value();
    if (top <= 0)
        return 0;
    const int hit = layout->hitTest(QPointF(page->documentMargin(), top), Qt::FuzzyHit);
    QTextBlock block = page->findBlock(std::max(hit, 0));
    // A line that starts a little above the top by rounding counts as wholly shown.
    constexpr qreal slack = 0.5;
    for (; block.isValid(); block = block.next()) {
        const QRectF bounds = layout->blockBoundingRect(block);
        const QTextLayout *lines = block.layout();
        const QString text = block.text();
        for (int i = 0; lines && i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            if (bounds.top() + line.y() < top - slack)
                continue;
            if (countedIn(QStringView(text).sliced(line.textStart(), line.textLength())) == 0)
                continue; // an empty line: the next line with text is the place
            return placeOfPosition(*page, block.position() + line.textStart());
        }
    }
    return placeOfPosition(*page, page->characterCount() - 1);
}

void showPlace(QTextEdit &view, int place)
{
    QTextDocument *page = view.document();
    // The block and the offset in it of the character at place (or the page's last character).
    QTextBlock block = page->begin();
    int offset = 0;
    int before = 0;
    for (; block.isValid(); block = block.next()) {
        const QString text = block.text();
        const int here = countedIn(text);
        if (before + here > place) {
            int wanted = place - before;
            for (offset = 0; offset < text.size(); ++offset) {
                if (counts(text[offset]) && wanted-- == 0)
                    break;
            }
            break;
        }
        before += here;
        if (!block.next().isValid()) {
            offset = int(text.size());
            break;
        }
    }
    if (!block.isValid())
        return;
    QAbstractTextDocumentLayout *layout = page->documentLayout();
    // Lays the page out as far as that block.
    const QRectF bounds = layout->blockBoundingRect(block);
    const QTextLine line = block.layout()->lineForTextPosition(offset);
    const int y = int(std::lround(bounds.top() + (line.isValid() ? line.y() : 0)));
    QScrollBar *scroll = view.verticalScrollBar();
    scroll->setValue(y);
    if (scroll->value() != y) {
        // The scroll range had not reached there yet: lay out the whole page.
        page->size();
        scroll->setValue(y);
    }
}

} // namespace reading
