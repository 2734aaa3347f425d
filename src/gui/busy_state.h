#pragma once
// The busy state of the main window while a command fills a list: the loading panel over that
// list shown, both lists and the search button disabled, the tool-state panel saying so; leaving
// it undoes this, writes the done text and counts the filled list's rows.
//
// Each command enters and leaves it in its own order of the same steps. The orders are kept here
// as data, one per command, so that a command names its order and cannot miss a step. Once
// entered, leaving is owed: on every way out but leave() (an exception, an early return) the
// destructor leaves as after a failure.
#include <QString>
#include <span>

class QLabel;
class QPushButton;
class RowList;

// The widgets every command's busy state changes.
struct BusyWidgets {
    RowList *resultList = nullptr;
    RowList *chapterList = nullptr;
    QPushButton *searchButton = nullptr;
    QLabel *toolState = nullptr; // status panel
};

// The list a command fills, with the loading panel over it and the status panel counting it.
struct FilledList {
    RowList *list = nullptr;
    QLabel *loadingPanel = nullptr;
    QLabel *countPanel = nullptr;
};

enum class BusyStep {
    ShowLoadingPanel,
    DisableLists, // the result list, then the chapter list
    DisableSearchButton,
    ShowBusyText,
    PaintNow, // handles the pending events once, so the changes so far are painted
    Pause,    // a listing's short wait before the lists are emptied
    HideLoadingPanel,
    EnableLists, // the result list, then the chapter list
    EnableSearchButton,
    ShowDoneText,
    ShowRowCount, // the filled list's rows in its count panel
};

// The commands' orders of entering and of leaving.
enum class BusyEntering { Search, Listing, ChapterList };
enum class BusyLeaving { SearchSingleBook, SearchResultPage, Listing, ChapterList };
std::span<const BusyStep> enteringSteps(BusyEntering order);
std::span<const BusyStep> leavingSteps(BusyLeaving order);

class BusyState {
public:
    BusyState(const BusyWidgets &widgets, const FilledList &filled);
    ~BusyState();
    BusyState(const BusyState &) = delete;
    BusyState &operator=(const BusyState &) = delete;

    void enter(BusyEntering order);
    void leave(BusyLeaving order);

    // The failure path: loading panel hidden, both lists and the search button enabled, the
    // tool-state panel cleared.
    void leaveAfterFailure();

    // Whether a command is in its busy state now: background work that the busy state's one
    // processing of events would run leaves it for after the command.
    static bool anyEntered() { return s_entered > 0; }

private:
    void run(BusyStep step);
    void setLists(bool enabled);
    void setToolState(const QString &text);

    const BusyWidgets m_widgets;
    const FilledList m_filled;
    bool m_entered = false;
    static inline int s_entered = 0;
};
