#pragma once
// Reading a whole input into a RunData: a capture or a measurement log, told
// apart by the whole input's evidence (or named by the user), and refused
// when it is neither.
#include <cstdint>
#include <istream>
#include <optional>
#include <string>

#include "tools/kestrin_report/run_data.h"

namespace kestrin::report {

enum class LoadEnd {
    ok,
    read_error,
    empty,           // no byte at all (or, in a log, no line but blanks)
    not_recognised,  // neither a capture with a good frame nor a log with a record
};

// Reads in to its end. Without a kind given, the input goes through both
// readers and is what explains more of its bytes: bytes in good frames of a
// known kind against bytes in lines that are records. So a log with a
// byte-order mark or a stray binary byte stays a log, and a capture behind a
// few KiB of text (a terminal's banner) stays a capture. On anything but ok,
// error holds one line for the user (without the file name).
// Position frames go through a RunBuilder made with options. size, the
// input's length where it is known, lets the reader that can no longer win
// stop early.
LoadEnd load_run(std::istream& in, RunData& run, std::string& error,
                 std::optional<InputKind> kind = std::nullopt, const RunOptions& options = {},
                 std::optional<std::uint64_t> size = std::nullopt);

}  // namespace kestrin::report
