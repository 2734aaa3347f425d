#include "platform/paragraphs.h"

#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextList>

#include <algorithm>

namespace platform::paragraphs {

namespace {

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

// A place where a paragraph is cut: an offset in it, and whether a line break stands there (and
// goes, the new paragraph taking its place).
struct Cut {
    int at;
    bool atLineBreak;
};

// Characters past a forced cut that are looked at first: the break opportunities near the cut
// then read as they do once the paragraph is in whole.
constexpr int cutContext = 64;

// The cuts of a paragraph of text, given the line breaks that become paragraph breaks: those,
// and wherever a paragraph would still be longer than longestParagraph, the last line break or
// else the last break opportunity within that length.
QList<Cut> cutsOf(const QString &text, const QList<int> &lineBreaks)
{
    QList<Cut> cuts;
    int start = 0;
    const auto shortenUpTo = [&](int end) {
        while (end - start > longestParagraph + cutContext) {
            const int limit = start + longestParagraph;
            int cut = -1;
            bool atLineBreak = false;
            const qsizetype lineBreak = QStringView(text).first(limit + 1).lastIndexOf(QChar::LineSeparator);
            if (lineBreak > start) {
                cut = int(lineBreak);
                atLineBreak = true;
            } else {
                QTextBoundaryFinder finder(QTextBoundaryFinder::Line,
                                           QStringView(text).sliced(start, limit + cutContext - start));
                finder.setPosition(longestParagraph);
                const qsizetype opportunity = finder.toPreviousBoundary();
                cut = opportunity > longestParagraph / 2 ? start + int(opportunity) : limit;
                if (text[cut - 1].isHighSurrogate())
                    --cut;
            }
            cuts.push_back({cut, atLineBreak});
            start = atLineBreak ? cut + 1 : cut;
        }
    };
    for (const int lineBreak : lineBreaks) {
        shortenUpTo(lineBreak);
        cuts.push_back({lineBreak, true});
        start = lineBreak + 1;
    }
    shortenUpTo(int(text.size()));
    return cuts;
}

// Whether the paragraph is one the text engine lays out with its neighbours: an item of a list,
// or a paragraph in a table's cell.
bool laidOutWithOthers(const QTextBlock &block, const QTextFrame *root, bool hasFrames)
{
    return block.textList() || (hasFrames && QTextCursor(block).currentFrame() != root);
}

} // namespace

// Each new paragraph keeps the paragraph's format (which gives an empty line its height), and the
// paragraph's margins and first-line indent stay at its start and end. Line breaks stay in list
// items and in pages with tables or floating pictures, whose layout looks at neighbouring
// paragraphs; such a paragraph is cut only where it runs too long.
void shorten(QTextDocument *page, const QTextBlock &from, bool lineBreaks)
{
    const bool hasFrames = !page->rootFrame()->childFrames().isEmpty();
    lineBreaks = lineBreaks && !hasFrames;
    QTextCursor cursor(page);
    cursor.beginEditBlock();
    for (QTextBlock block = from; block.isValid(); block = block.next()) {
        if (laidOutWithOthers(block, page->rootFrame(), hasFrames))
            continue;
        const bool tooLong = block.length() - 1 > longestParagraph + cutContext;
        if (!tooLong && !lineBreaks)
            continue;
        const QList<int> breaks = lineBreaks ? breaksEndingText(block) : QList<int>();
        if (breaks.isEmpty() && !tooLong)
            continue;
        const QList<Cut> cuts = cutsOf(block.text(), breaks);
        if (cuts.isEmpty())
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
        // From the end, so that the first cut made gives the last line its own format.
        for (qsizetype k = cuts.size() - 1; k >= 0; --k) {
            cursor.setPosition(start + cuts[k].at);
            if (cuts[k].atLineBreak)
                cursor.setPosition(start + cuts[k].at + 1, QTextCursor::KeepAnchor);
            cursor.insertBlock(k == cuts.size() - 1 ? last : middle, paragraphFormat);
        }
        block = page->findBlock(end);
    }
    cursor.endEditBlock();
}

} // namespace platform::paragraphs
