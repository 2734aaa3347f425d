/*
 * Builds the windows and the library, then gives each side a pointer to the other, withdrawn
 * through QObject::destroyed.
 */
#include "windows.h"

#include "Unit1.h"
#include "Unit2.h"
#include "library/library_controller.h"

void connectWindows(TForm1 &main, TForm2 &reader)
{
    main.connectReader(&reader);
    reader.connectHost(&main);
    reader.connectChapterRows(&main);
    // Whichever goes first, the other no longer reaches it.
    QObject::connect(&reader, &QObject::destroyed, &main, [&main] { main.connectReader(nullptr); });
    // The handler touches the reader alone, since the main window's own part is already gone when
    // destroyed is emitted. With the reader as context, the connection ends with it.
    QObject::connect(&main, &QObject::destroyed, &reader, [&reader] {
        reader.connectHost(nullptr);
        reader.connectChapterRows(nullptr);
    });
}

void connectLibrary(TForm1 &main, LibraryController &library)
{
    main.connectLibrary(&library);
    library.connectHost(&main);
    QObject::connect(&main, &QObject::destroyed, &library, [&library] { library.connectHost(nullptr); });
}

// Defaulted here, where the types are complete, as unique_ptr needs for deleting them.
Windows::Windows() = default;
Windows::Windows(Windows &&) noexcept = default;
Windows::~Windows() = default;

Windows makeWindows(const QString &siteBase)
{
    Windows windows;
    windows.library = std::make_unique<LibraryController>();
    windows.main = std::make_unique<TForm1>(siteBase);
    windows.reader = std::make_unique<TForm2>();
    connectWindows(*windows.main, *windows.reader);
    connectLibrary(*windows.main, *windows.library);
    return windows;
}
