#pragma once
// What WholeFile needs from the operating system beyond standard C++:
// putting a file's data on the disk, and renaming a file over an existing
// one (which std::filesystem::rename does not promise on Windows). POSIX and
// Windows calls both live in whole_file_platform.cpp.
#include <cstdio>
#include <string>

namespace kestrin {

// Flushes f and has the system write its data to the disk. A file that
// cannot be synced by its nature (a device, a pipe) counts as done. False
// with errno set when the data could not be written.
bool flush_to_disk(std::FILE* f);

// Renames from over to, replacing to if it exists, in one step. False with
// the system's reason.
bool rename_over(const std::string& from, const std::string& to, std::string& error);

}  // namespace kestrin
