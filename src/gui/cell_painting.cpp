#include "cell_painting.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

namespace {

// Styles whose item drawing is QCommonStyle's, as Qt ships them.
bool drawsItemsAsQtDoes(const QStyle *style)
{
    const QString name = style->name();
    return name.compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0
           || name.compare(QLatin1String("windows"), Qt::CaseInsensitive) == 0;
}

} // namespace

bool paintOneLineCell(QPainter *painter, QStyleOptionViewItem &cell)
{
    constexpr auto otherParts =
        QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::WrapText;
    QStyle *style = cell.widget ? cell.widget->style() : QApplication::style();
    // A selected cell's highlight depends on its text's size in some styles.
    constexpr auto otherStates = QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_Editing;
    if ((cell.features & otherParts) || (cell.state & otherStates)
        || !drawsItemsAsQtDoes(style) || cell.text.contains(QChar::LineSeparator))
        return false;

    // The text's place as QCommonStyle finds it: the cell less the focus frame's margin on
    // either side, the line aligned in it as the cell asks.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, cell.widget) + 1;
    const QRect textRect = cell.rect.adjusted(margin, 0, -margin, 0);
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(cell.direction);
    textOption.setAlignment(QStyle::visualAlignment(cell.direction, cell.displayAlignment));
    QTextLayout layout(cell.text, cell.font);
    layout.setTextOption(textOption);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(textRect.width());
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
    if (line.isValid() && line.naturalTextWidth() > textRect.width())
        return false; // cut with an ellipsis: Qt's work

    // The style draws the cell's background without the text, then the text goes on top.
    const bool hasText = !cell.text.isEmpty();
    cell.text.clear();
    cell.features &= ~QStyleOptionViewItem::HasDisplay;
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);
    if (!hasText)
        return true;

    QPalette::ColorGroup group = (cell.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(cell.state & QStyle::State_Active))
        group = QPalette::Inactive;
    const QRect lineRect = QStyle::alignedRect(Qt::LayoutDirectionAuto, cell.displayAlignment,
                                               layout.boundingRect().size().toSize(), textRect);
    painter->save();
    painter->setClipRect(cell.rect, painter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    painter->setPen(cell.palette.color(group, QPalette::Text));
    layout.draw(painter, QPointF(textRect.x(), lineRect.top()));
    painter->restore();
    return true;
}

QColor gridLineColour(const QPalette &palette)
{
    // The active colours in every state: a disabled or inactive list keeps its lines.
    const QColor base = palette.color(QPalette::Active, QPalette::Base).toRgb();
    const QColor text = palette.color(QPalette::Active, QPalette::Text).toRgb();
    // 39/255 of the way: white to black gives 0xd8, the grey the lists have always had.
    const auto towardsText = [](int from, int to) { return from + (to - from) * 39 / 255; };
    return QColor(towardsText(base.red(), text.red()), towardsText(base.green(), text.green()),
                  towardsText(base.blue(), text.blue()));
}

void paintGridLines(QPainter *painter, const QRect &cell, const QPalette &palette)
{
    painter->save();
    painter->setPen(gridLineColour(palette));
    painter->drawLine(cell.topRight(), cell.bottomRight());
    painter->drawLine(cell.bottomLeft(), cell.bottomRight());
    painter->restore();
}
