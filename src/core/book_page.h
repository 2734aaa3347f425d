#pragma once
// What the program reads from one book's own page when a search leads straight to it.
#include <QString>
#include <QStringList>

namespace bookpage {

// The eight fields of the result-list row that stands for the book whose page this is: the
// address twice (fields 1 and 3), then the title, latest chapter, author, word count and last
// update cut from the page between their markers, and the status, which the page does not give.
QStringList singleBookFields(const QString &page, const QString &address);

} // namespace bookpage
