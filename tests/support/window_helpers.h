#pragma once
// Small helpers shared by the tests that drive the two windows.
#include "row_list.h"
#include "test_windows.h"

#include <QCoreApplication>

inline void selectRow(RowList *list, int row) { list->selectRow(row); }

// Index of the selected row, -1 without one.
inline int selectedRow(const RowList *list) { return list->selectedRow().value_or(-1); }

// Hotkey presses and a loaded page arrive through the event loop.
inline void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}
