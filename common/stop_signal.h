#pragma once
// Ctrl-C for the command-line programs: SIGINT and SIGTERM (and on Windows
// SIGBREAK, Ctrl+Break) only set a flag, which the program's loop polls, so
// that it can write out what it holds and close its files before it ends.
namespace kestrin {

// Routes SIGINT and SIGTERM (and SIGBREAK) to the flag and clears it. Calls
// nest: inside an outer catch, an inner one (a reading loop's) neither
// clears the flag nor, at its release, gives the signals back, so a stop
// that came before the loop began still ends it.
void catch_stop_signals();
// Gives them back their default action once the outermost catch is released.
void release_stop_signals();
// True once one of them has arrived since the outermost catch_stop_signals().
bool stop_requested();

// Catches the stop signals for its lifetime: a program holds one from the
// moment it starts making outputs, so that a stop at any point, even before
// its loop runs, leaves them whole.
class CaughtStopSignals {
  public:
    CaughtStopSignals() { catch_stop_signals(); }
    ~CaughtStopSignals() { release_stop_signals(); }
    CaughtStopSignals(const CaughtStopSignals&) = delete;
    CaughtStopSignals& operator=(const CaughtStopSignals&) = delete;
};

}  // namespace kestrin
