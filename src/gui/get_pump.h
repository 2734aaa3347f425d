#pragma once
// While a GET waits for the site, the windows repaint what is uncovered or resized and answer the
// window system (its ping, its expose), and nothing more happens: keys, clicks, the wheel and
// close requests wait for the command to end and are then handled in the order they came; the
// program's timers do not fire inside a GET. Queued calls still run: the program posts only
// paint work while a command runs (the web view laying in the rest of a long page). Esc is the
// one key looked at: it ends the GET at once, and the command ends as after a failure, without a
// message (platform::Cancelled). A quit signal ends it the same way (platform/quit_signals.h).
namespace site {
class HttpClient;
} // namespace site

// Gives the client the program's pump for its waits.
void installGetPump(site::HttpClient &client);

// Whether the pump is handling events now, inside a command's GET: work the program has posted
// that is not paint waits for the command to end (it posts itself again).
bool insideGetWait();
