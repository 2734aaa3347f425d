#pragma once
// The sizes a page's attributes declare (pictures, tables, cells, rules), read as the text
// engine reads them and bounded, so that no attribute makes a layout taller or wider than the
// text engine can count. Each function gives the value to write, or a null string when the
// attribute is to go (the text engine would not read it either).
#include <QByteArrayView>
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

// An attribute's value as written, bounded where the text engine reads a size from it (a width
// or height; a table's border, cellspacing or cellpadding): a null string when it goes; the
// value as it is for any other attribute but a picture's size.
QString value(QByteArrayView element, QByteArrayView attribute, const QString &value);

// A picture's declared size as written: each side capped; null when it is not declared.
struct PictureSize {
    QString width;
    QString height;
};
// The size a picture declares with its width and height attributes (null when it has none),
// bounded: each side capped, its area (width times height) taken from areaLeft, which the page's
// pictures may still declare, and past that declared 0 by 0. A picture that is not embedded
// shows empty, one pixel square, so a side declared alone counts as both; an embedded picture
// declared by one side alone shows at its own size (the text engine would scale its other side
// by the picture's shape, which may be a thousand times as long as wide).
PictureSize pictureSize(const QString &width, const QString &height, bool embedded, qint64 &areaLeft);

} // namespace platform::attributebounds
