#pragma once
// The console beside a window program. On Windows both windows are console
// programs, so a window started from Explorer has a console window of its
// own; closing that console (or Ctrl+C, Ctrl+Break, logging off, shutting
// down) would end the program at once, with its log file unclosed. Here such
// an event closes the window as its own close button does, and the system
// is held off until that is done. Elsewhere nothing is installed.
#include <QWidget>

namespace kestrin {

// The console events, numbered as Windows numbers them (CTRL_C_EVENT, ...).
enum class ConsoleEvent : unsigned long {
    ctrl_c = 0,
    ctrl_break = 1,
    close = 2,
    logoff = 5,
    shutdown = 6,
};

// From now on the console's events close window (which must outlive the
// event loop's end or be deleted on close).
void close_with_console(QWidget* window);

// What the system's handler does with an event, on a thread of the system's
// (tests call it from a thread of their own): asks the window to close on its
// own thread and waits until it has, at most a few seconds. False when the
// event is not one of those above or no window is set: the system's default
// then applies.
bool on_console_event(unsigned long event);

}  // namespace kestrin
