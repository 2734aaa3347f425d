#pragma once
// What the reader asks of the main window about its chapter list, for the chapter picker and the
// place indicator: the rows' titles, which row is shown and which is marked as where the user
// stopped, and opening a row as a double-click on it does. The main window implements it;
// connectWindows() (windows.h) hands it to the reader.
#include <QString>
#include <optional>

class ChapterRows {
public:
    virtual int chapterCount() const = 0;
    virtual QString chapterTitle(int row) const = 0;
    // The selected row (the chapter shown while the reader shows one).
    virtual std::optional<int> selectedChapter() const = 0;
    // The row marked as the chapter last shown of the book.
    virtual std::optional<int> markedChapter() const = 0;
    // Selects row in the chapter list and opens it as a double-click on that row does.
    virtual void openChapterRow(int row) = 0;

protected:
    ~ChapterRows() = default;
};
