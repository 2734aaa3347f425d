#pragma once
// The program's two windows and how they are wired: the main window opens chapters in the reader
// through ReaderView, the reader asks the main window for chapter moves through ReaderHost.
// main() composes the pair here, and so do the tests, so both run the same wiring.
#include <QString>
#include <memory>

class LibraryController;
class TForm1;
class TForm2;

// Connects a main window and a reader window in both directions; when either is destroyed, the
// other lets go of it.
void connectWindows(TForm1 &main, TForm2 &reader);

// Connects the main window and the library both ways; when the main window goes, the library no
// longer reaches it.
void connectLibrary(TForm1 &main, LibraryController &library);

// The main window over the site at siteBase, the hidden reader window and the library (its
// window made when first shown, its file opened when first needed), connected. The reader is
// declared last, so that it goes first; the library first, so that it goes last.
struct Windows {
    std::unique_ptr<LibraryController> library;
    std::unique_ptr<TForm1> main;
    std::unique_ptr<TForm2> reader;
    Windows();
    Windows(Windows &&) noexcept;
    ~Windows();
};
Windows makeWindows(const QString &siteBase);
