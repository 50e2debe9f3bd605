#include "tools/kestrin_archive/archive_options.h"

#include <optional>

#include "common/bus/bus_names.h"
#include "common/number_arg.h"

namespace kestrin {

const char* const archive_usage_line =
    "usage: kestrin_archive --mqtt URL --dir DIR [--client-id ID] [--duration SECONDS] "
    "[MQTT OPTIONS]";

namespace {

const char* const help_head =
    "usage: kestrin_archive --mqtt URL --dir DIR [--client-id ID] [--duration SECONDS] "
    "[MQTT OPTIONS]\n"
    "Subscribes to every unit's raw chunks on the lab's MQTT bus (PREFIX/+/raw, QoS 1,\n"
    "a session the broker keeps while the archive is away) and writes them to\n"
    "DIR/<unit>/<UTC date>.bin, a capture per unit and day that kestrin_decode and\n"
    "kestrin_report read; on the disk within a second. Repeated chunks are dropped by\n"
    "their sequence number; missing ones are listed in DIR/<unit>/gaps.csv.\n"
    "  --dir DIR            the archive's folder (made if missing)\n"
    "  --client-id ID       the name the broker keeps the session under (default\n"
    "                       kestrin-archive; two archives need two names)\n"
    "  --duration SECONDS   stop after SECONDS; otherwise at Ctrl-C\n"
    "  --version            print the version and end\n";
const char* const help_tail = "Exit status: 0 done, 1 the broker or a file failed, 2 bad usage.\n";
const std::string full_help = std::string(help_head) + bus::bus_options_help + help_tail;

}  // namespace

const char* const archive_help_text = full_help.c_str();

std::optional<ArchiveOptions> parse_archive_options(const std::vector<std::string>& args) {
    ArchiveOptions o;
    bool have_id = false, have_duration = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (const int used = bus::take_bus_option(args, i, o.bus); used != 0) {
            if (used < 0) {
                return std::nullopt;
            }
            i += static_cast<std::size_t>(used) - 1;
        } else if (a == "--dir" || a == "--client-id" || a == "--duration") {
            if (i + 1 == args.size() || args[i + 1].empty()) {
                return std::nullopt;
            }
            const std::string& v = args[++i];
            if (a == "--dir") {
                if (!o.dir.empty()) {
                    return std::nullopt;
                }
                o.dir = v;
            } else if (a == "--client-id") {
                if (have_id || !bus::valid_unit(v)) {
                    return std::nullopt;
                }
                o.client_id = v;
                have_id = true;
            } else {
                const std::optional<double> s = decimal_arg(v);
                if (have_duration || !s || !(*s >= 0.001) || !(*s <= 315360000.0)) {
                    return std::nullopt;
                }
                o.duration_s = *s;
                have_duration = true;
            }
        } else if (a == "-h" || a == "--help") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else {
            return std::nullopt;
        }
    }
    if (!o.help && !o.version && (o.bus.url.empty() || o.dir.empty())) {
        return std::nullopt;
    }
    return o;
}

}  // namespace kestrin
