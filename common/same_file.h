#pragma once
// Whether two names reach one file, so that a tool never writes onto its
// input (a capture, the port it reads) or puts two outputs into one file.
#include <string>

namespace kestrin {

// Names are in the platform's narrow encoding, as the command line gives
// them. True when a and b name one file: the same file where the system can
// compare them (hard and symbolic links included), else the same full path
// (a file not made yet; device files, which the standard library may decline
// to compare).
bool same_file(const std::string& a, const std::string& b);

}  // namespace kestrin
