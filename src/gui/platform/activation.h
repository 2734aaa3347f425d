#pragma once
// How the program's windows take the keyboard focus. A window the program shows comes to the
// front with the focus, and a dialog that closes hands the focus back to its owner, as windows on
// the desktop the program was made for do; without a window manager, or under one that leaves new
// windows behind, the keys would otherwise stay with the window before or go nowhere. That holds
// only while the program is the active application, and for its first window at start: a chapter
// or an error that arrives after the user has switched to another program appears without taking
// the focus from it.

namespace platform {

// Installs the activation rule above on the application, for its whole life.
void installWindowActivation();

// Whether the program is the active application right now. A chapter is fetched without the event
// loop running, so Qt's application state can still say "active" although the user has switched
// to another program meanwhile; under X11 the server is asked whether another program's window
// holds the focus.
bool programIsActive();

} // namespace platform
