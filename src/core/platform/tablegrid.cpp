#include "platform/tablegrid.h"

#include <algorithm>

namespace platform {

int TableGrid::startRow()
{
    ++m_row;
    m_ownColumns = 0;
    // Spans that ended above this row take nothing any more.
    m_spans.removeIf([this](const Span &span) { return span.lastRow < m_row; });
    const int width = takenFromAbove(m_row);
    const int added = std::max(width, m_columns);
    m_columns = added;
    return added;
}

int TableGrid::takenFromAbove(int row) const
{
    int taken = 0;
    for (const Span &span : m_spans) {
        if (span.firstRow < row && row <= span.lastRow)
            taken += span.columns;
    }
    return taken;
}

TableGrid::Cell TableGrid::placeCell(int columnSpan, int rowSpan, int room)
{
    if (m_row < 0)
        startRow();
    const int before = width(m_row);
    // The grid widens by what the row grows past the table's columns, in every row so far.
    const auto widening = [this, before](int columns) { return std::max(0, before + columns - m_columns) * rows(); };
    int columns = std::max(1, std::min(columnSpan, m_maxColumns - before));
    while (columns > 1 && widening(columns) > room)
        --columns;
    // A row span is kept while the rows below it keep a free column; it may reach past the
    // table's last row, which the text engine ignores.
    if (rowSpan > 1 && takenFromAbove(m_row + 1) + columns >= m_maxColumns)
        rowSpan = 1;
    if (rowSpan > 1)
        m_spans.append({m_row, m_row + rowSpan - 1, columns});
    const Cell cell{columns, rowSpan, widening(columns)};
    m_ownColumns += columns;
    m_columns = std::max(m_columns, width(m_row));
    return cell;
}

} // namespace platform
