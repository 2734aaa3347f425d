#pragma once
// The program's two windows and how they are wired: the main window opens chapters in the reader
// through ReaderView, the reader asks the main window for chapter moves through ReaderHost.
// main() composes the pair here, and so do the tests, so both run the same wiring.
#include <QString>
#include <memory>

class TForm1;
class TForm2;

// Connects a main window and a reader window in both directions; when either is destroyed, the
// other lets go of it.
void connectWindows(TForm1 &main, TForm2 &reader);

// The main window over the site at siteBase and the hidden reader window, connected. The reader
// is declared last, so that it goes first.
struct Windows {
    std::unique_ptr<TForm1> main;
    std::unique_ptr<TForm2> reader;
};
Windows makeWindows(const QString &siteBase);
