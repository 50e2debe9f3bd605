#pragma once
// Standard input, output and error as a tool finds them at its start, and
// what a file really is (its device and index), so that outputs land where
// they were asked:
// - a tool started with a standard descriptor closed (`>&-`) would hand that
//   number to the next file it opens, and another output's bytes would land
//   there; guard_standard_streams() opens each closed one on the null device
//   first, and remembers it was closed so that an output asked of it fails;
// - standard output is compared with the input by what the files are, not by
//   their names (`kestrin_decode c.bin 1<>c.bin`, `>> c.bin`);
// - what was written to standard output is checked at the end (a full disk,
//   /dev/full), so that a lost output is never exit status 0.
// POSIX and Windows calls live in standard_streams.cpp.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrin {

// The first thing main() does: every one of descriptors 0, 1 and 2 that is
// closed is opened on the null device.
void guard_standard_streams();

// Whether standard output (1) or standard error (2) was closed when the tool
// started (guard_standard_streams() must have run).
bool standard_output_closed();
bool standard_error_closed();

// What a file is, whatever its name: the device (a volume) and the file's
// index on it. device_like: a terminal, the null device or another character
// device, which two outputs may share without harm.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    bool device_like = false;
    bool operator==(const FileIdentity& o) const { return device == o.device && index == o.index; }
};

// The file a name reaches (symbolic links followed); nothing when it does
// not exist or cannot be asked. name is UTF-8, as the command line gives it.
std::optional<FileIdentity> identity_of(const std::string& name);
// The file behind standard input (0), output (1) or error (2); nothing for a
// closed one or one the system cannot tell (a pipe on Windows).
std::optional<FileIdentity> standard_identity(int fd);

// True when standard output is the file name reaches and writing both would
// lose or mix bytes (it is not a device).
bool is_standard_output(const std::string& name);

// Writes text to standard output and flushes it; false when standard output
// was closed at the start or the bytes could not be written.
bool put_standard_output(std::string_view text);
// Flushes standard output; false when it was closed at the start or
// anything written to it was lost. For a tool that has written to it.
bool standard_output_ok();

}  // namespace kestrin
