#include "windows.h"

#include "Unit1.h"
#include "Unit2.h"

void connectWindows(TForm1 &main, TForm2 &reader)
{
    main.connectReader(&reader);
    reader.connectHost(&main);
}

Windows makeWindows(const QString &siteBase)
{
    Windows windows;
    windows.main = std::make_unique<TForm1>(siteBase);
    windows.reader = std::make_unique<TForm2>();
    connectWindows(*windows.main, *windows.reader);
    return windows;
}
