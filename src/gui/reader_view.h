#pragma once
// What the main window's commands ask of the reader window: the one way from the main window to
// the reader. The reader window implements it; connectWindows() (windows.h) hands it to the main
// window.
#include <QString>

class ReaderView {
public:
    // Whether the reader window is on screen.
    virtual bool isShowing() const = 0;
    // Shows the page file (page_file.h) under caption: loaded anew when the reader is showing,
    // else the reader window shows and loads it. Its first paint shows place (reading/page_place.h),
    // 0 being the page's top.
    virtual void showChapterPage(const QString &caption, int place) = 0;
    // Hides the loading panel that the chapter buttons and the hotkeys show.
    virtual void hideLoadingPanel() = 0;

protected:
    ~ReaderView() = default;
};
