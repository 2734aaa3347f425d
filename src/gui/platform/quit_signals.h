#pragma once
// Ending the program other than by closing its windows without losing what waits to be written
// (the chapter shown last waits for a pause before it goes to yuedu.ini):
// - SIGTERM (a logout, a shutdown), SIGINT (Ctrl+C) and SIGHUP (the terminal gone) are taken
//   through the event loop: the handler only puts the signal's number into a pipe, and the loop,
//   reading it, writes what waits and quits with the status 128 + the number; main() then returns
//   and the windows go as when the main window is closed. A signal ignored at the start (nohup)
//   stays ignored. A signal that comes while a command's GET waits ends that GET at once, as
//   Esc does (quitSignalCame()), so that the program ends then and not when the site answers.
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

// Whether one of the three signals has come: it waits for the event loop, or the loop has taken
// it and ends once the command running has.
bool quitSignalCame();

} // namespace platform
