#pragma once
// The novel site's pages as the tests serve them: result and listing rows with their pager, book
// pages, catalogues and chapter pages, written the way the site writes them, so the program cuts
// from them what it cuts from the site. Each whole page comes with its head and surroundings;
// the pieces are there for tests that make a page of a few of them.
//
// The texts are written out here rather than taken from markers.h: a marker the program gets
// wrong then fails the tests instead of being built into both sides.
//
// Everything is text; the servers send it in GBK.
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace sitepages {

// --- Result and listing pages ----------------------------------------------------------------

// One book's row of a search result page. fields are the eight fields of a book row, in order:
// book page address, title, latest-chapter address, latest-chapter title, author, word count,
// last update, status.
QString searchRow(const QStringList &fields);
// One book's row of a category listing. The author's name links to the book page, whose address
// ends in ".html" as the site's addresses do (the pattern finds the author by it); the status
// stands in a coloured font tag, which the category pattern leaves out of the field.
QString categoryRow(const QStringList &fields);
// One book's row of a ranking listing. The status cell holds the status and then "</font>"; the
// ranking pattern reads the field from the cell's opening tag on, so a status given as
// '<font color="blue">完成' comes back whole.
QString rankingRow(const QStringList &fields);

// The pager of a listing page (and of a result page whose first-page link has the listing form):
// "1/" and the total, then the links to page 1 and to the last page, each the site base address,
// the page path prefix, the page number and ".html".
QString pagination(const QString &base, const QString &total, const QString &prefix);
// The pager of a result page whose first-page link is any other address: the total can be read
// from it, a page path prefix cannot.
QString searchPagination(const QString &total, const QString &firstPage);
// A whole result or listing page: the rows in the site's table, then the pager.
QString listingPage(const QString &rows, const QString &pager = QString());

// --- Book pages --------------------------------------------------------------------------------

// The link to the catalogue page, with the picture "dian.gif" that makes a page a single book's.
QString catalogueLink(const QString &address, const QString &title = QString());
// The introduction block; "&nbsp;" in the text stays as it is given.
QString introduction(const QString &text);
// The two links under the introduction: to the bookcase, and to the TXT file at this address.
QString txtLink(const QString &address);

// Every member has an initializer, so that a page names only the fields it sets
// ({.author = ...}) and gcc's -Wmissing-field-initializers keeps quiet about the rest.
struct Book {
    QString title{};
    QString latestAddress{}; // ends in ".html", or the latest-chapter title cannot be read
    QString latestTitle{};
    QString author{};
    QString words{};
    QString updated{};
    QString status{};
    std::optional<QString> catalogue{};    // catalogue address; none: no link to it, no "dian.gif"
    std::optional<QString> introduction{}; // none: no introduction block
    std::optional<QString> txt{};          // TXT file address; none: neither of the two links
    QString more{};                        // further markup at the end of the body
};
// A whole book page: the fields a single book's row is read from, the catalogue link, the
// introduction and the TXT link. No other part of it holds a marker or a chapter cell.
QString bookPage(const Book &book);

// --- Catalogue and chapter pages ---------------------------------------------------------------

// One cell of a catalogue: a link to the chapter page file with the chapter title.
QString chapterCell(const QString &file, const QString &title);
// A whole catalogue page: one cell per chapter (file, title), four cells to a table row.
QString cataloguePage(const QList<std::pair<QString, QString>> &chapters);

// The chapter text between its markers, followed by the links around the chapter.
QString chapterContent(const QString &text);
// A whole chapter page.
QString chapterPage(const QString &text);

} // namespace sitepages
