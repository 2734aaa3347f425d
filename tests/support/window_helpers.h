#pragma once
// Small helpers shared by the tests that drive the two windows.
#include "Unit1.h"
#include "Unit2.h"
#include "row_list.h"
#include "windows.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <memory>

// The reader window connected to the main window, as the program connects them, with its
// activation handlers left to the test: offscreen windows change the application's state as they
// show and hide.
inline std::unique_ptr<TForm2> makeReaderWindow(TForm1 &main)
{
    auto form2 = std::make_unique<TForm2>();
    connectWindows(main, *form2);
    QObject::disconnect(qApp, &QGuiApplication::applicationStateChanged, form2.get(), nullptr);
    return form2;
}

inline void selectRow(RowList *list, int row) { list->selectRow(row); }

// Index of the selected row, -1 without one.
inline int selectedRow(const RowList *list) { return list->selectedRow().value_or(-1); }

// Hotkey presses and a loaded page arrive through the event loop.
inline void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}
