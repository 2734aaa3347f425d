#include "windows.h"

#include "Unit1.h"
#include "Unit2.h"

void connectWindows(TForm1 &main, TForm2 &reader)
{
    main.connectReader(&reader);
    reader.connectHost(&main);
    reader.connectChapterRows(&main);
    // Whichever goes first, the other no longer reaches it.
    QObject::connect(&reader, &QObject::destroyed, &main, [&main] { main.connectReader(nullptr); });
    QObject::connect(&main, &QObject::destroyed, &reader, [&reader] {
        reader.connectHost(nullptr);
        reader.connectChapterRows(nullptr);
    });
}

Windows makeWindows(const QString &siteBase)
{
    Windows windows;
    windows.main = std::make_unique<TForm1>(siteBase);
    windows.reader = std::make_unique<TForm2>();
    connectWindows(*windows.main, *windows.reader);
    return windows;
}
