#pragma once
// The command line of kestrin_archive.
#include <optional>
#include <string>
#include <vector>

#include "common/bus/bus_settings.h"

namespace kestrin {

struct ArchiveOptions {
    bus::BusSettings bus;
    std::string dir;                            // the archive's folder
    std::string client_id = "kestrin-archive";  // the broker keeps its session by this name
    double duration_s = 0;                      // 0: until Ctrl-C
    bool help = false;
    bool version = false;
};

extern const char* const archive_usage_line;
extern const char* const archive_help_text;

// The range --duration accepts: a millisecond up to ten years (of 365 days).
constexpr double min_archive_duration_s = 0.001;
constexpr double max_archive_duration_s = 10 * 365 * 86400.0;

struct ArchiveParse {
    std::optional<ArchiveOptions> options;  // nothing on a usage error
    std::string error;                      // one line, when there are no options
};

// Reads the arguments after the program name. A usage error: an unknown
// option, a missing, empty, repeated or bad value, an argument that is no
// option, no --mqtt or --dir (unless --help or --version).
ArchiveParse parse_archive_options(const std::vector<std::string>& args);

}  // namespace kestrin
