#pragma once
// Esc pressed while a GET waits. The wait holds all input back (get_pump.h); Esc alone is looked
// for among what it holds, and taken out: it ends the GET and reaches no window afterwards.
//
// Where Qt's platform plugin hands input on as window-system events (Wayland, offscreen), the
// held input waits in Qt's queue of those events, and Esc is taken from there. The X11 plugin
// holds input further down, as X events that nothing outside it can look into. There the watch
// asks the X server for a copy of the key presses in the program's windows over a connection of
// its own (any number of clients may select key presses on a window). An Esc that comes through
// it ends the GET, and its original, handed out by the plugin after the GET, is kept from the
// windows by its time stamp.
#include <QList>

namespace platform {

class EscapeWatch {
public:
    EscapeWatch();
    ~EscapeWatch();
    EscapeWatch(const EscapeWatch &) = delete;
    EscapeWatch &operator=(const EscapeWatch &) = delete;

    // A GET begins: an Esc pressed before now is not for it.
    void begin();
    // Whether Esc has been pressed in one of the program's windows since begin(). The press found
    // is taken: it reaches no window.
    bool pressed();

private:
    bool takeFromQtQueue();
    QList<const void *> m_heldAtBegin; // Esc presses already waiting when the GET began
};

} // namespace platform
