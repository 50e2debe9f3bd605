#pragma once
// Where kestrin_decode may not write: onto its input (a capture emptied
// before it is read) or both outputs into one file (raw bytes and records
// mixed). Checked on the names alone, before anything is opened.
#include <optional>
#include <string>

#include "tools/kestrin_decode/options.h"

namespace kestrin {

// Why the outputs the options name cannot be written (one line, names made
// printable), or nothing when they can. stdin_path is what standard input
// can be reached by as a file where the system has such a name
// ("/dev/stdin"), else empty.
std::optional<std::string> output_conflict(const Options& o, const std::string& stdin_path);

// Why a --kml or --gpx file may not be replaced: it exists and is not a KML
// or GPX document (`--kml capture.bin -o out.kml`, the capture taken for the
// track's name). Nothing when every track may be written.
std::optional<std::string> track_conflict(const Options& o);

}  // namespace kestrin
