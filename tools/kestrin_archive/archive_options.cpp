/*
 * Turns the arguments into ArchiveOptions or one line of error text, and holds the usage and help
 * texts. parse_archive_options gives read_options one table joined from the tool's own rows and
 * the bus's rows; the function in a row checks one value and stores it in the options. The
 * required URL and folder are looked at only after that has succeeded, so a bad value is reported
 * before a missing option.
 */
#include "tools/kestrin_archive/archive_options.h"

#include <optional>
#include <string_view>

#include "common/bus/bus_names.h"
#include "common/option_table.h"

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

// Points into full_help, which is built during static initialization and lives until exit. Another
// file's static initializer must not read this pointer, as it may still be null then.
const char* const archive_help_text = full_help.c_str();

namespace {

using Error = std::optional<std::string>;

// clang-format off
const OptionRow<ArchiveOptions> own_rows[] = {
    {"dir", "DIR", [](std::string_view v, ArchiveOptions& o) { return text_arg("dir", v, o.dir); }},
    {"client-id", "ID", [](std::string_view v, ArchiveOptions& o) {
         return bus::unit_option("client-id", v, o.client_id); }},
    {"duration", "SECONDS", [](std::string_view v, ArchiveOptions& o) {
         // The smallest value accepted is above 0, so a duration_s of 0 can only mean that the
         // option was not given, which main takes as no limit.
         return decimal_option("duration", v, {min_archive_duration_s, max_archive_duration_s,
                                               "seconds"}, o.duration_s); }},
    {"help", "", [](std::string_view, ArchiveOptions& o) -> Error {
         o.help = true;
         return std::nullopt; }},
    {"version", "", [](std::string_view, ArchiveOptions& o) -> Error {
         o.version = true;
         return std::nullopt; }},
};
// clang-format on

// The program's rows and the bus's, one table.
const std::vector<OptionRow<ArchiveOptions>>& option_table() {
    // Built on the first call and kept, so the reference returned stays valid.
    static const std::vector<OptionRow<ArchiveOptions>> table =
        table_with_part(own_rows, bus::bus_option_rows, &ArchiveOptions::bus);
    return table;
}

}  // namespace

ArchiveParse parse_archive_options(const std::vector<std::string>& args) {
    ArchiveOptions o;
    const OptionForms forms{{{"-h", "help"}}, false};
    if (Error e = read_options(args, option_table(), o, forms, NoOperands{})) {
        return {std::nullopt, *e};
    }
    // --help and --version stand alone, so the required options are waived for them.
    if (!o.help && !o.version) {
        if (o.bus.url.empty()) {
            return {std::nullopt, "missing --mqtt"};
        }
        if (o.dir.empty()) {
            return {std::nullopt, "missing --dir"};
        }
    }
    return {o, {}};
}

}  // namespace kestrin
