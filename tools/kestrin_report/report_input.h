#pragma once
// Reading a whole input file into a RunData: a capture or a measurement log,
// told apart by its first bytes, and refused when it is neither.
#include <istream>
#include <string>

#include "run_data.h"

namespace kestrin::report {

enum class LoadEnd {
    ok,
    read_error,
    empty,           // no byte at all (or, in a log, no line but blanks)
    not_recognised,  // neither a capture with a good frame nor a log with a record
};

// Reads in to its end. On anything but ok, error holds one line for the user
// (without the file name).
LoadEnd load_run(std::istream& in, RunData& run, std::string& error);

}  // namespace kestrin::report
