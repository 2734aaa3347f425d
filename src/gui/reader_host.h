#pragma once
// What the reader window asks of the main window: the one way from the reader to the main window.
// The main window implements it; connectWindows() (windows.h) hands it to the reader.
#include "paging.h"

class ReaderHost {
public:
    using ChapterMove = paging::ChapterMove;
    // Opens the chapter a move names, counted from the chapter list's selected row.
    virtual void openChapter(ChapterMove move) = 0;
    // Whether a chapter follows the selected one (hands-free reading stops at the last).
    virtual bool hasNextChapter() const = 0;
    // The reader has closed: the main window shows again with its chapter list painted.
    virtual void readerClosed() = 0;
    // The place inside the chapter shown (reading/page_place.h) where the user is now: remembered
    // with the chapter.
    virtual void placeShown(int place) = 0;

protected:
    ~ReaderHost() = default;
};
