#pragma once
// The one place the tests make the program's two windows. Every test makes them through these
// functions (or the fixture layers in window_fixtures.h, which call them), and connects them with
// the program's own wiring (connectWindows, as main() does).
#include "Unit1.h"
#include "Unit2.h"
#include "windows.h"

#include <QGuiApplication>
#include <QString>

#include <memory>

// The main window over the site at siteBase, not yet shown.
inline std::unique_ptr<TForm1> makeMainWindow(const QString &siteBase) { return std::make_unique<TForm1>(siteBase); }

enum class ReaderActivation {
    LeftToTheTest,  // offscreen windows change the application's state as they show and hide
    AsInTheProgram, // the reader reacts to the program becoming active or inactive
};

// The reader window, hidden, with its handlers of the application's activation left to the test
// unless asked for.
inline std::unique_ptr<TForm2> makeReaderWindow(ReaderActivation activation = ReaderActivation::LeftToTheTest)
{
    auto form2 = std::make_unique<TForm2>();
    if (activation == ReaderActivation::LeftToTheTest)
        QObject::disconnect(qApp, &QGuiApplication::applicationStateChanged, form2.get(), nullptr);
    return form2;
}

// The same, connected to the main window as the program connects the two.
inline std::unique_ptr<TForm2> makeReaderWindow(TForm1 &main,
                                                ReaderActivation activation = ReaderActivation::LeftToTheTest)
{
    auto form2 = makeReaderWindow(activation);
    connectWindows(main, *form2);
    return form2;
}
