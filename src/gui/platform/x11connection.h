#pragma once
// The program's connection to the X server, for the few requests Qt has no call for.
#if TOLVANE_HAVE_XCB
#include <xcb/xcb.h>

namespace platform {

// The connection when the program runs on X11 through Qt's xcb platform, else nullptr (Wayland,
// offscreen: the offscreen platform offers an X11 interface without a connection).
xcb_connection_t *x11Connection();

} // namespace platform
#endif
