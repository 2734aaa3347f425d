#pragma once
// Painting a list cell of one line of text faster than Qt's item drawing, with Qt's pixels.
//
// Qt's item drawing lays out a cell's text five times (three times for the cell's parts, twice to
// draw it), and the lists' text was most of what a window paint cost: every command that fills a
// list repaints both lists twice. Most cells hold one line that fits their column; those are
// drawn here with one text layout. Every other cell (a selected one, a check box, an icon, wrapped
// text, text cut with an ellipsis, the focus frame, a style of the desktop's own) is left to Qt.
#include <QStyleOptionViewItem>

class QPainter;

// Draws the cell, set up as QStyledItemDelegate::initStyleOption leaves it, as the style's
// CE_ItemViewItem would, and returns true; or returns false having drawn nothing. The cell's text
// is taken out of it in the first case.
bool paintOneLineCell(QPainter *painter, QStyleOptionViewItem &cell);

// The grid lines a report list draws at a cell's right and bottom edges, over what is drawn in it,
// in gridLineColour(palette).
void paintGridLines(QPainter *painter, const QRect &cell, const QPalette &palette);
// The grid lines' colour: a little of the way from the list's background to its text, so that
// they stay faint on a dark palette as on a light one (0xd8d8d8 on white with black text).
QColor gridLineColour(const QPalette &palette);
