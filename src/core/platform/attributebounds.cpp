/*
 * Bounds the sizes in a page's attributes: a number past its limit becomes the limit, an
 * unreadable one a null string (a span becomes 1). value() picks the rule by element and
 * attribute, while pictureSize() also charges each picture's area to a budget that the caller
 * carries from picture to picture.
 */
#include "platform/attributebounds.h"

#include <algorithm>
#include <cmath>

namespace platform::attributebounds {

namespace {

// value, or the number clamped to [low, high] when value is outside; null when the number is
// none (NaN).
QString clamped(const QString &value, double number, double low, double high)
{
    // NaN fails both comparisons below and would pass through std::clamp unchanged, ending as the
    // text "nan".
    if (std::isnan(number))
        return {};
    if (number >= low && number <= high)
        return value;
    return QString::number(std::clamp(number, low, high));
}

} // namespace

QString pictureSide(const QString &value)
{
    QString number = value.trimmed();
    const bool percent = number.endsWith(u'%');
    if (percent)
        number.chop(1);
    else if (number.endsWith(QLatin1String("px"), Qt::CaseInsensitive))
        number.chop(2);
    // Only plain digits pass: "-5", "1.5" and "12 px" (its blank stays after the chop) give null.
    if (number.isEmpty() || !std::all_of(number.begin(), number.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return {};
    if (percent)
        return number + u'%';
    // The length is tested first because toInt gives 0 for digits that overflow an int, which
    // would slip under the cap.
    return number.size() > 4 || number.toInt() > maxPictureSide ? QString::number(maxPictureSide) : number;
}

// The text engine reads these numbers with QString::toDouble, which takes exponents and
// infinities ("1e9", "inf").
QString tableSpacing(const QString &value)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok ? clamped(value, number, 0, maxTableSpacing) : QString();
}

QString length(const QString &value)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (ok)
        return clamped(value, number, 0, maxLength);
    const QString trimmed = value.trimmed();
    if (!trimmed.endsWith(u'%'))
        return {};
    const double percentage = trimmed.chopped(1).toDouble(&ok);
    if (!ok)
        return {};
    const QString bounded = clamped(trimmed.chopped(1), percentage, 0, maxPercentage);
    // Without the null test, "nan%" would come out as a bare "%".
    return bounded.isNull() ? QString() : bounded + u'%';
}

int span(const QString &value)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? std::max(number, 1) : 1;
}

QString value(QByteArrayView element, QByteArrayView attribute, const QString &value)
{
    if (attribute == "width" || attribute == "height")
        return length(value);
    if (element == "table" && (attribute == "border" || attribute == "cellspacing" || attribute == "cellpadding"))
        return tableSpacing(value);
    return value;
}

PictureSize pictureSize(const QString &width, const QString &height, bool embedded, qint64 &areaLeft)
{
    PictureSize size{pictureSide(width), pictureSide(height)};
    // (The text engine does not read a percentage.)
    const auto declared = [](const QString &side) { return !side.isNull() && !side.endsWith(u'%'); };
    // A percentage counts as undeclared: width "50%" with height "300" loses the height and keeps
    // the percentage.
    if (embedded && declared(size.width) != declared(size.height))
        (declared(size.width) ? size.width : size.height) = QString();
    const qint64 w = declared(size.width) ? size.width.toInt() : 0;
    const qint64 h = declared(size.height) ? size.height.toInt() : 0;
    // A lone side is squared: width 200 without a height counts 200 * 200 = 40000; with neither
    // side the area is 0.
    const qint64 area = (declared(size.width) ? w : h) * (declared(size.height) ? h : w);
    // An area equal to the rest still fits. A refused picture takes nothing from areaLeft, so a
    // smaller one after it may fit.
    if (area > areaLeft)
        return {QStringLiteral("0"), QStringLiteral("0")};
    areaLeft -= area;
    return size;
}

} // namespace platform::attributebounds
