#pragma once
// The serial side of kestrin_config (Qt): the port at 9600 baud through the
// project's serial link on a QCoreApplication event loop that never waits on
// the port. Lines go to the caller's printers; the result is the exit status.
#include <functional>
#include <string>

#include "tools/kestrin_config/config_options.h"

namespace kestrin {

struct Printers {
    std::function<void(const std::string&)> out;    // one line on standard output, flushed
    std::function<void(const std::string&)> error;  // one line on standard error
};

// Sends sentence, then waits for the answer unless o.no_wait.
int run_command(const ConfigOptions& o, const std::string& sentence, const Printers& print);

// Prints the status sentences until Ctrl-C, the duration or a lost port.
int run_listen(const ConfigOptions& o, const Printers& print);

}  // namespace kestrin
