#pragma once
// How the web view lays a long page into its document: a bounded piece at a time, from the event
// loop, into the document shown, so that the window takes input between the pieces and the text
// engine lays out each piece as it comes (and never the whole page at once).
//
// A page of ordinary size and markup comes in as markup, cleaned and prepared
// (platform/pagesimplifier.h), each piece behind the start tags open where it begins and the
// page's style sheets. A very large page, or one of more elements than the text engine holds
// cheaply, comes in as its text alone (platform/pagetext.h), under a line that says so.
//
// The text engine cannot lay out a document taller than about 8.4 million pixels (past that its
// layout never ends), so a builder stops below that height and closes the page with a line saying
// that the rest is not shown.
#include "platform/pagesimplifier.h"
#include "platform/pagetext.h"

#include <QElapsedTimer>
#include <QString>
#include <QTextDocument>

#include <memory>

namespace platform {

class PageBuilder {
public:
    // The height a document is kept below.
    static constexpr qreal tallestPage = 8'000'000;

    virtual ~PageBuilder() = default;
    // Puts the first piece of the page into page, an empty document not yet shown: about
    // firstPiece characters of it, or as much more as its first piece must hold.
    virtual void start(QTextDocument *page, qsizetype firstPiece) = 0;
    // Lays in the next pieces until about the time given has passed (at least one piece), or all
    // of them when the time is negative; false once the whole page is in. The page must be shown
    // and laid out so far.
    virtual bool layInMore(QTextDocument *page, qint64 milliseconds) = 0;
    // Characters of the page still to come.
    virtual qsizetype remaining() const = 0;
    // Whether the page comes as its text alone.
    virtual bool textAlone() const = 0;

    // Whether a page comes as its text alone: a very large one, or one of many elements.
    static bool comesAsText(QStringView markup);
    static std::unique_ptr<PageBuilder> forText(QString markup);
    static std::unique_ptr<PageBuilder> forMarkup(pagecleaner::Page cleaned);

protected:
    // Whether height more pixels fit below what the page holds now; when they do not, the page
    // is closed with the line that says the rest is not shown.
    static bool fits(QTextDocument *page, qreal height);
    static void closeTruncated(QTextDocument *page);
};

// Characters of markup up to which a page comes as markup, and elements (counted as "<").
inline constexpr qsizetype largestMarkupPage = 1536 * 1024;
inline constexpr qsizetype mostElementsOfMarkupPage = 32 * 1024;
// Style sheets longer than this do not go with every piece.
inline constexpr qsizetype longestSharedStyleSheets = 16384;

// The line over a page shown as its text alone, and the one under a page cut short.
QString textAloneNote();
QString cutShortNote();

} // namespace platform
