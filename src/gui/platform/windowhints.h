#pragma once
// What the program's windows ask of the window manager beyond Qt's window flags. Qt's X11 layer
// always offers resizing in a window's Motif hints, so a fixed-size window with only a minimise
// and a close button still gets a maximise button from window managers that read those hints
// (openbox among them). A window that chooses its title-bar buttons itself
// (Qt::CustomizeWindowHint), has no maximise button and a fixed size asks for no resizing.

namespace platform {

// Installs the rule above on the application, for its whole life (X11 only; elsewhere nothing).
void installWindowHints();

} // namespace platform
