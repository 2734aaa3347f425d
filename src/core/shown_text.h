#pragma once
// What a widget is handed to draw. A text taken from a page can be of any length, and a label,
// a list cell or a caption lays out all of it on every repaint although it can show a few hundred
// characters at most. Widgets are handed the start of such a text; the rows, the favourites file
// and the reading-position file keep it whole.
#include <QString>

namespace ui {

// More than any label, cell or caption of the program can show: at two pixels a character,
// 2,048 characters are wider than a 4K screen.
inline constexpr qsizetype shownTextLimit = 2048;

// text itself when it is not longer than limit, else its first limit characters (one fewer
// where the cut would split a surrogate pair).
inline QString shownText(const QString &text, qsizetype limit = shownTextLimit)
{
    if (text.size() <= limit)
        return text;
    qsizetype end = limit;
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

} // namespace ui
