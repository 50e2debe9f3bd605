#pragma once
// The command line of kestrin_hub. Any mistake is a usage error (exit 2);
// so is listening beyond the loopback without TLS and users.
#include <optional>
#include <string>
#include <vector>

#include "tools/kestrin_hub/alarm_rule.h"

namespace kestrin::hub {

struct HubOptions {
    std::string mqtt = "tcp://127.0.0.1:1883";
    std::string prefix = "kestrin";
    std::string http_host = "127.0.0.1";
    unsigned short http_port = 8080;  // 0: any free port (the address is printed)
    std::string http_cert, http_key;  // PEM files: HTTPS only
    std::string http_auth;            // users file; acknowledging needs a user from it
    bool open_view = false;           // with --http-auth: viewing without signing in
    std::vector<AlarmRule> alarms;    // --alarm and the lines of --alarm-file
    std::string alarm_log = "kestrin_hub_alarms.csv";
    std::string archive;  // kestrin_archive's folder
    std::string report;   // the kestrin_report program (default: beside the hub)
    double stale_after = 5;
    std::string hash_password;  // --hash-password NAME: print a users-file line and stop
    bool help = false;
    bool version = false;
};

struct HubParse {
    std::optional<HubOptions> options;
    std::string error;
};

// args: the arguments after the program name. read_file gives a file's
// text (the alarm file) or nothing when it cannot be read.
HubParse parse_hub_options(const std::vector<std::string>& args,
                           std::optional<std::string> (*read_file)(const std::string&));

// Whether host is a loopback address (127.0.0.0/8, ::1) or "localhost".
bool is_loopback_host(const std::string& host);

extern const char* const hub_help_text;

}  // namespace kestrin::hub
