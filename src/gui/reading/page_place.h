#pragma once
// The place inside a chapter page as the reader remembers it: the characters of the page's text
// before the first line shown, blanks and line breaks not counted. The count does not depend on
// the zoom, the view's size, the font or the line spacing, nor on whether the page's lines were
// laid in as lines of one paragraph or as paragraphs of their own (platform/webview.h).
#include <QTextEdit>

namespace reading {

// The place of the first line at the top of view that is wholly shown and holds text; 0 at the
// page's top or for an empty page.
int firstShownPlace(const QTextEdit &view);

// Scrolls view so that the line holding the character at place is the first line shown (as far
// as the page reaches); a place past the page's text shows its last line.
void showPlace(QTextEdit &view, int place);

// The place of the character at position of the view's document.
int placeOfPosition(const QTextDocument &page, int position);

} // namespace reading
