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

// Nothing when the arguments make no sense (unknown option, missing or
// repeated value, no --mqtt or --dir, a bad client id or duration).
std::optional<ArchiveOptions> parse_archive_options(const std::vector<std::string>& args);

}  // namespace kestrin
