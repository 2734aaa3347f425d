#pragma once
// The sizes a page's attributes declare (pictures, tables, cells, rules), read as the text
// engine reads them and bounded, so that no attribute makes a layout taller or wider than the
// text engine can count. Each function gives the value to write, or a null string when the
// attribute is to go (the text engine would not read it either).
#include <QString>
#include <QStringView>

namespace platform::attributebounds {

// A picture's declared width and height, each, in pixels.
inline constexpr int maxPictureSide = 4096;
// A table's border, cell spacing and cell padding, in pixels.
inline constexpr double maxTableSpacing = 100;
// A declared width or height of anything but a picture: pixels, or a percentage.
inline constexpr double maxLength = 4096;
inline constexpr double maxPercentage = 100;

// A picture's declared side: a number of pixels (with or without "px"), capped, or a percentage
// (which the text engine does not read); null for anything else (the text engine would read
// "+5000" as 5000).
QString pictureSide(const QString &value);

// A table's border, cellspacing or cellpadding: a number, 0 to maxTableSpacing.
QString tableSpacing(const QString &value);

// A width or height: a number of pixels up to maxLength, or a percentage up to maxPercentage.
QString length(const QString &value);

// A cell's colspan or rowspan as the text engine reads it: 1 when it is none.
int span(const QString &value);

} // namespace platform::attributebounds
