/*
 * Cuts catalogue addresses, chapter rows and chapter texts out of page text with the site's shared
 * markers and pattern, keeping no state between calls.
 */
#include "library/library_pages.h"

#include "markers.h"
#include "site.h"

namespace library::pages {

namespace {

// As the chapter list counts it: the file name ("index.html" and the like) takes the address's
// last ten characters.
constexpr int catalogueFileNameLength = 10;

} // namespace

QString catalogueAddress(const QString &bookPage)
{
    return site::jiequ(bookPage, markers::catalogueLeft(), markers::catalogueRight());
}

QString chapterPrefix(const QString &catalogue)
{
    return catalogue.size() > catalogueFileNameLength ? catalogue.left(catalogue.size() - catalogueFileNameLength)
                                                      : QString();
}

RowModel::Cells chapterRows(const QString &text)
{
    site::PatternScan scan(markers::chapterPattern(), text);
    RowModel::Cells rows;
    while (scan.next()) {
        // The pattern's second group goes in first, so the cells run title, file, title, file: the
        // order Store::setChapterList reads them in.
        rows.push_back(scan.groupView(2));
        rows.push_back(scan.groupView(1));
    }
    return rows;
}

std::optional<QString> chapterText(const QString &page)
{
    const QString left = markers::contentLeft();
    const qsizetype start = page.indexOf(left);
    if (start < 0)
        return std::nullopt;
    const qsizetype end = page.indexOf(markers::contentRight());
    // A missing right marker gives -1, so this one test turns away a page cut short as well as one
    // whose first right marker stands before the left one ends.
    if (end < start + left.size())
        return std::nullopt;
    return site::jiequ(page, left, markers::contentRight());
}

} // namespace library::pages
