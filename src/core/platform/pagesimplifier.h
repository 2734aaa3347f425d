#pragma once
// Prepares a cleaned page (platform/pagecleaner.h) for the web view, which lays a long page in
// piece by piece, each piece behind the start tags open where it begins. Over the cleaned markup,
// which is written in one form only (lower-case names, quoted attributes, escaped text), it
// - flattens a table, list or preformatted block whose text passes a bound: the text engine lays
//   each of them out whole, and the page's first screen could not end inside one; its cells
//   follow one another after a blank, its rows and items each end a line;
// - finds the places a piece may begin (seams): after a line break or a table where every element
//   open reopens as it was and the text goes on in the same paragraph, and, inside a paragraph
//   that runs long without one, between two characters of its text;
// - gathers the page's style sheets, whose rules hold for every piece;
// - says where the first piece must reach: past the page's last body, head or html tag, which
//   may set the page's background or fonts.
// A page that needs none of this comes back as it was.
#include "platform/pagecleaner.h"

#include <QString>
#include <QStringView>

namespace platform::pagesimplifier {

// Characters of text in a table, list or preformatted block above which it is flattened.
inline constexpr qsizetype longestContainerText = 32768;
// Characters of markup in one, above which it is flattened (a table of many small cells).
inline constexpr qsizetype longestContainerMarkup = 131072;
// Characters of markup after which a paragraph gets a seam between two of its characters.
inline constexpr qsizetype longestRunWithoutSeam = 8192;
// A body, head or html tag further into the page than this does not stretch the first piece.
inline constexpr qsizetype latestPageTag = 65536;

struct Page {
    QString html;
    // Ascending places where a piece may begin, with the start tags open there.
    QList<pagecleaner::Page::Seam> seams;
    QStringList openTagLists;
    // The page's style elements, one after the other; empty when it has none.
    QString styleSheets;
    // The first piece reaches at least this far.
    qsizetype firstPieceEnd = 0;
};

// The cleaned page, prepared. Taken by value: the cleaned markup goes as the new one is written.
Page simplify(pagecleaner::Page cleaned);

} // namespace platform::pagesimplifier
