#pragma once
// What the library takes from the site's pages, cut with the same markers, pattern and jiequ as
// the main window's commands, so that what is stored is what the commands would have shown.
#include "row_model.h"

#include <QString>
#include <optional>

namespace library::pages {

// The catalogue's address on a book page, as the chapter list cuts it.
QString catalogueAddress(const QString &bookPage);
// The prefix of a book's chapter addresses (wanzhengdizhi): the catalogue address less its last
// ten characters, empty when it has ten or fewer.
QString chapterPrefix(const QString &catalogue);
// Title and file name of every chapter row the chapter pattern finds in text, one after the
// other, in order.
RowModel::Cells chapterRows(const QString &text);

// The chapter text of a chapter page as tiaozhuan cuts it, when the page holds the chapter text's
// left marker and, after it, the right one; nothing when it does not (an error page, a page cut
// short): such a page is no chapter to keep.
std::optional<QString> chapterText(const QString &page);

} // namespace library::pages
