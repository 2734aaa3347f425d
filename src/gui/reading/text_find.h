#pragma once
// Finding a text in a chapter page as a reader expects: Latin letters without regard to case,
// and the full-width forms of ASCII (and the ideographic space) as their half-width forms. Each
// character folds to exactly one, so a match's place and length in the folded text are its
// place and length in the page.
#include <QList>
#include <QString>

namespace reading {

// text with every character folded as the find compares it.
QString foldedForFind(QStringView text);

// The starts of the matches of needle in haystack, both folded already, left to right and not
// overlapping. An empty needle matches nothing.
QList<int> findAll(QStringView foldedHaystack, QStringView foldedNeedle);

} // namespace reading
