#pragma once
// Ctrl-C for the command-line programs: SIGINT and SIGTERM only set a flag,
// which the program's loop polls, so that it can write out what it holds and
// close its files before it ends.
namespace kestrin {

// Routes SIGINT and SIGTERM to the flag and clears it.
void catch_stop_signals();
// Gives both signals back their default action.
void release_stop_signals();
// True once either signal has arrived since catch_stop_signals().
bool stop_requested();

}  // namespace kestrin
