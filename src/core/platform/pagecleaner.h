#pragma once
// Makes a page safe for the text engine before the web view lays it out. The page is parsed with
// libxml2's HTML parser and written back as HTML that shows the same for ordinary markup, but
// - references nothing outside the page: pictures keep only an embedded ("data:") source, and
//   style sheet links, imports, backgrounds and url() in styles are dropped;
// - is bounded in depth and size: elements nested deeper than a few dozen (tables, a few) are
//   flattened into their parent, long tables are split, long rows wrap, the cells of a page are
//   bounded, and very long runs without a break opportunity get one (U+200B);
// - declares sizes the text engine can lay out: style attributes and style sheets are parsed and
//   written again with their lengths bounded (platform/stylecleaner.h), and so are the sizes of
//   pictures, tables and cells (platform/attributebounds.h), each picture's and all of them
//   together; a style sheet shows only in a style element written, never as page text,
// so that the text engine's work grows linearly with the page. Scripts and comments go. The
// parser keeps its own bounds: past 256 elements open at once, or a text of 10 MB without markup,
// it stops, and the page shows up to there.
#include "platform/attributebounds.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace platform::pagecleaner {

// Elements open at once in the page written; deeper ones are flattened into their parent.
inline constexpr int maxDepth = 32;
// Tables open at once (one inside another); deeper ones are flattened into their cell.
inline constexpr int maxTableDepth = 3;
// Rows of one table; a longer table goes on in another table right below.
inline constexpr int maxRowsPerTable = 200;
// Columns of one row, those its cells span and those cells of the rows above take (rowspan); a
// longer row goes on in the next row.
inline constexpr int maxCellsPerRow = 64;
// Cells of all the tables of a page, counted as the text engine lays them out: each table's rows
// times its columns (platform/tablegrid.h), the places no cell fills included. The tables past
// them are flattened (a cell's text follows the one before it after a blank, up to
// maxCellsPerRow cells a line; a row's after a line break). The text engine takes some 50 µs a
// cell. The last row or cell let in may take the count past this, by up to maxCellsPerRow plus
// maxRowsPerTable.
inline constexpr int maxCellsPerPage = 5000;
// A picture's declared width and height, each, in pixels.
inline constexpr int maxDeclaredImageSide = attributebounds::maxPictureSide;
// The declared sizes of all the pictures of a page, in pixels (width times height): four
// pictures of the largest size.
inline constexpr qint64 maxDeclaredImageArea = 4LL * maxDeclaredImageSide * maxDeclaredImageSide;
// Characters of text in a row without a line break opportunity before one is put in.
inline constexpr int maxUnbrokenRun = 200;
// The invisible break opportunity put into a long unbroken run.
inline constexpr char16_t breakOpportunity = u'\u200B';

// A cleaned page, and the places (offsets in it, ascending) where a part of it may end and show
// what the whole page shows above that part's last paragraph: after a line break or a block
// element, outside any table (a table is laid out from all its rows).
struct Page {
    QString html;
    QList<qsizetype> cuts;
    // Places (ascending) where the page may be laid in piece by piece: after a line break or a
    // table, outside any table, list or preformatted text, where only elements that reopen as
    // they were are open. The text from a seam on, behind the start tags open there, lays in
    // after the text before it as it does in the whole page.
    struct Seam {
        qsizetype at;
        qsizetype openTags; // its start tags, in openTagLists
    };
    QList<Seam> seams;
    // The start tags open at seams, each list once in a row of seams that share it.
    QStringList openTagLists;
};

// The page, cleaned, with its cuts. An empty page stays empty. Taken by value, so that a caller
// that moves the page in has it released while the cleaned page is written.
Page cleanPage(QString html);

// The page, cleaned. An empty page stays empty.
QString clean(const QString &html);

// Whether name ("data:…" as the page gives it) is a picture embedded in the page.
bool isEmbeddedImage(QStringView name);

} // namespace platform::pagecleaner
