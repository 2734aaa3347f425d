#pragma once
// Paragraphs of a page made shorter for the text engine, which lays out a paragraph whole before
// any of it is drawn: a chapter is often one paragraph of a hundred thousand characters, broken
// by line breaks ("<br>"). Its lines become paragraphs of their own where nothing moves, and a
// paragraph that still runs longer than longestParagraph characters is cut into paragraphs of at
// most that length, at a break opportunity: there its line ends early, which only such a
// paragraph shows.
#include <QTextBlock>
#include <QTextDocument>

namespace platform::paragraphs {

inline constexpr int longestParagraph = 4096;

// Makes the paragraphs from block on shorter, as said above. Line breaks become paragraph breaks
// only where lineBreaks is set (a page with tables keeps them, see paragraphs.cpp).
void shorten(QTextDocument *page, const QTextBlock &from, bool lineBreaks);

} // namespace platform::paragraphs
