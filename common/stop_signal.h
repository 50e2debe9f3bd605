#pragma once
// Ctrl-C for the command-line programs: SIGINT and SIGTERM (and on Windows
// SIGBREAK, Ctrl+Break) only set a flag, which the program's loop polls, so
// that it can write out what it holds and close its files before it ends.
namespace kestrin {

// Routes SIGINT and SIGTERM (and SIGBREAK) to the flag and clears it.
void catch_stop_signals();
// Gives them back their default action.
void release_stop_signals();
// True once one of them has arrived since catch_stop_signals().
bool stop_requested();

}  // namespace kestrin
