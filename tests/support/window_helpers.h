#pragma once
// Small helpers shared by the tests that drive the two windows.
#include "Unit2.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTreeWidget>
#include <memory>

// The reader window, with its activation handlers left to the test: offscreen windows change
// the application's state as they show and hide.
inline std::unique_ptr<TForm2> makeReaderWindow()
{
    auto form2 = std::make_unique<TForm2>();
    QObject::disconnect(qApp, &QGuiApplication::applicationStateChanged, form2.get(), nullptr);
    return form2;
}

inline void selectRow(QTreeWidget *list, int row) { list->setCurrentItem(list->topLevelItem(row)); }

// Index of the selected row, -1 without one.
inline int selectedRow(const QTreeWidget *list)
{
    const auto rows = list->selectedItems();
    return rows.isEmpty() ? -1 : list->indexOfTopLevelItem(rows.first());
}

// Hotkey presses and a loaded page arrive through the event loop.
inline void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}
