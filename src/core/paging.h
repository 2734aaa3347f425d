#pragma once
// Moving through the pages of a listing and through the chapters of a book: plain arithmetic of
// the commands "首  页", "上一页", "下一页", "尾  页" and of the reader's chapter buttons.
#include <QString>

namespace paging {

// The paging commands, in the order of the popup menu.
enum class PageMove { First = 0, Previous = 1, Next = 2, Last = 3 };

// The page counter after a move. Counters are kept as text, as the page shows them, and wrap
// around like the 32-bit integers they stand for; the last page is the total as it stands.
QString movedPageCounter(PageMove move, const QString &counter, const QString &total);

// Whether the page a counter names is fetched: from 1 up to the total.
bool pageIsFetched(const QString &counter, const QString &total);

// The chapter moves: those of the reader's buttons and hotkeys, and staying on the selected row
// (a double-click on the chapter list). Any other value stays too.
enum class ChapterMove { Stay = 0, First = 1, Previous = 2, Next = 3, Last = 4 };

// Returns the row that move asks for, counted from the selected row, within count rows.
int movedChapterRow(ChapterMove move, int selected, int count);

} // namespace paging
