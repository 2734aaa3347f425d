#pragma once
// The grid the text engine makes of a table, followed as the table is written: the engine gives
// the table as many rows as it has rows and as many columns as its widest row, where a row's
// width counts the columns its cells span and the columns still taken by cells of the rows above
// that span down to it (rowspan). Every place of the grid is a cell laid out, filled or not, so a
// writer keeps the grid within bounds by the spans it lets a cell have.
#include <QList>

namespace platform {

class TableGrid {
public:
    // Columns of a row, counting those taken from above.
    explicit TableGrid(int maxColumns) : m_maxColumns(maxColumns) { }

    // A new row; the places it adds to the grid (one for each column the table has).
    int startRow();

    // A cell placed in the row: the spans it is given and the places it adds to the grid.
    struct Cell {
        int columnSpan;
        int rowSpan;
        int added;
    };
    // Places a cell that asks for the spans given (each at least 1) in a row that is not full:
    // its column span shrinks to fit the row, and to add at most room places to the grid (down
    // to one column, which always goes in); its row span goes (to 1) when the rows below would
    // have no free column left, so that every row has room for a cell.
    Cell placeCell(int columnSpan, int rowSpan, int room);

    // Whether the row has no room for a cell of one column.
    bool rowFull() const { return width(m_row) >= m_maxColumns; }
    int rows() const { return m_row + 1; }
    int columns() const { return m_columns; }

private:
    // The columns of row taken by cells of rows above it.
    int takenFromAbove(int row) const;
    int width(int row) const { return (row == m_row ? m_ownColumns : 0) + takenFromAbove(row); }

    // A cell that spans rows: it takes its columns in the rows after its own, up to lastRow.
    struct Span {
        int firstRow;
        int lastRow;
        int columns;
    };
    int m_maxColumns;
    int m_row = -1;
    int m_ownColumns = 0; // of the row's own cells
    int m_columns = 0;
    QList<Span> m_spans;
};

} // namespace platform
