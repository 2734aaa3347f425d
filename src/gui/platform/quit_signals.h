#pragma once
// Ending the program other than by closing its windows without losing what waits to be written
// (the chapter shown last waits for a pause before it goes to yuedu.ini):
// - SIGTERM (a logout, a shutdown), SIGINT (Ctrl+C) and SIGHUP (the terminal gone) are taken
//   through the event loop: the handler only puts the signal's number into a pipe, and the loop,
//   reading it, writes what waits and quits with the status 128 + the number; main() then returns
//   and the windows go as when the main window is closed. A signal ignored at the start (nohup)
//   stays ignored. While a command's GET waits, the loop takes the signal when the GET ends.
// - A lost X connection: Qt's xcb plugin ends the program with exit(), and an exit handler writes
//   what waits.
// Only SIGKILL and a crash can lose it.
namespace platform {

// Writes what waits, at once, on the GUI thread.
using PendingWrites = void (*)();

// Adds writes for the quit on a signal and the exit through exit(); the first call registers the
// exit handler. Call it once the writes have run through the code they need (the exit handler
// runs before the static objects made until then are destroyed).
void addPendingWrites(PendingWrites writes);

// Takes the three signals through the event loop. Once, with the QApplication made.
void installQuitSignals();

} // namespace platform
