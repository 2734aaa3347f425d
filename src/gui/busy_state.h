#pragma once
// The busy state of the main window while a command fills a list: the loading panel over that
// list shown, both lists and the search button disabled, the tool-state panel saying so.
//
// Each command enters and leaves it in its own order of steps, so the steps are separate calls.
// Once any step of entering has run, leaving is owed: a command that finishes calls left() after
// its own leaving steps; on every other way out (an exception, an early return) the destructor
// leaves as after a failure.
class QLabel;
class TForm1;

class BusyState {
public:
    BusyState(TForm1 &form, QLabel *loadingPanel);
    ~BusyState();
    BusyState(const BusyState &) = delete;
    BusyState &operator=(const BusyState &) = delete;

    // Entering.
    void showLoadingPanel();
    void disableLists();
    void disableSearchButton();
    void showBusyText();
    // Paints what the steps so far changed before the command blocks on its request.
    void paintNow();

    // Leaving.
    void hideLoadingPanel();
    void enableLists();
    void enableSearchButton();
    void showDoneText();
    // The command has left the busy state by its own steps.
    void left() { m_entered = false; }

    // The failure path: loading panel hidden, both lists and the search button enabled, the
    // tool-state panel cleared.
    void leaveAfterFailure();

private:
    TForm1 &m_form;
    QLabel *const m_loadingPanel;
    bool m_entered = false;
};
