#pragma once
// Small helpers shared by the tests that drive the two windows.
#include "row_list.h"
#include "test_windows.h"

#include <QCoreApplication>
#include <vector>

inline void selectRow(RowList *list, int row) { list->selectRow(row); }

// Index of the selected row, -1 without one.
inline int selectedRow(const RowList *list) { return list->selectedRow().value_or(-1); }

// Rows of the list that carry a font of their own: the chapter list's mark of the chapter last
// shown.
inline std::vector<int> markedRows(const RowList *list)
{
    std::vector<int> rows;
    for (int i = 0; i < list->rowCount(); ++i) {
        if (list->rows()->index(i, 0).data(Qt::FontRole).isValid())
            rows.push_back(i);
    }
    return rows;
}

// Hotkey presses and a loaded page arrive through the event loop.
inline void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}
