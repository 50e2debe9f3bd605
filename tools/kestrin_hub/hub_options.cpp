/*
 * Turns the arguments of the command line into a HubOptions, or into an error text that stops the
 * start. parse_hub_options hands the arguments and option_table to read_options; the row of an
 * option checks its value and stores it through a Reading, which carries the options being filled
 * and the function that reads the alarm file. When all arguments are in, the rules that tie
 * options to each other are checked, so the order on the command line makes no difference to them.
 * On an error the half-filled options are dropped and the result holds the text alone.
 */
#include "tools/kestrin_hub/hub_options.h"

#include <boost/asio/ip/address.hpp>
#include <cstdint>

#include "common/number_arg.h"
#include "common/option_table.h"

namespace kestrin::hub {

// Plain text, tied to nothing: a default changed in HubOptions, or a row changed in option_table,
// has to be changed here by hand.
const char* const hub_help_text =
    R"(usage: kestrin_hub [--mqtt URL] [--http HOST:PORT] [--alarm RULE]... [options]

Subscribes to the bus (PREFIX/#) and serves one page with every unit live,
their alarms and the alarm log.

  --mqtt URL             the broker (default tcp://127.0.0.1:1883)
  --mqtt-prefix PREFIX   topic prefix (default kestrin)
  --http HOST:PORT       where the page is served (default 127.0.0.1:8080;
                         port 0: any free port). Beyond the loopback it needs
                         --http-cert, --http-key and --http-auth.
  --http-cert FILE       certificate chain (PEM): serve HTTPS
  --http-key FILE        its private key (PEM)
  --http-auth FILE       the users who may sign in on the page, one a line as
                         --hash-password prints it (a salted hash, never a
                         password); read once at start. With it, viewing needs
                         signing in (unless --http-open-view) and acknowledging
                         an alarm needs a signed-in user. Without it (loopback
                         only) anyone who reaches the page sees it and nobody
                         can acknowledge alarms.
  --http-open-view       with --http-auth: viewing without signing in
  --alarm RULE           [UNIT:]METRIC>LIMIT or <LIMIT [hysteresis H] [for Ns]:
                         temperature>60, current>400, voltage<3.1,
                         satellites<4, cn0-mean<30, fix-lost>30s, offline>10s
  --alarm-file FILE      rules, one a line ('#' comments)
  --alarm-log FILE       the alarm log, appended (default kestrin_hub_alarms.csv)
  --archive DIR          kestrin_archive's folder: link each unit's days to a report
  --report PROGRAM       kestrin_report (default: the one beside kestrin_hub)
  --stale-after SECONDS  a tile with no frame for this long says so (default 5)
  --hash-password NAME   read a password on standard input, print a users-file line
  --help, --version
)";

bool is_loopback_host(const std::string& host) {
    if (host == "localhost") {
        return true;
    }
    boost::system::error_code ec;
    const auto a = boost::asio::ip::make_address(host, ec);
    return !ec && a.is_loopback();
}

namespace {

// A tile is old after at most a day without a frame: the page counts the
// seconds, and a longer wait is no wait.
constexpr double stale_after_max_s = 86400;

// What an option works on: the options, and how the alarm file is read.
struct Reading {
    // Refers to the local options of parse_hub_options, which the rows fill in place.
    HubOptions& o;
    std::optional<std::string> (*read_file)(const std::string&);
};

// Splits at the last colon and takes the brackets off an IPv6 host: [::1]:8080 has its last colon
// at 5, so the digits are 8080 and the host [::1], kept as ::1. Host and port are stored after
// both are read, so a refused value changes neither.
OptionError http_value(std::string_view text, Reading& r) {
    std::string host;
    if (OptionError e = text_arg("http", text, host)) {
        return e;
    }
    // The port after the last colon (an IPv6 host has colons of its own),
    // a whole number as every program reads one, written without a sign.
    const std::size_t colon = host.rfind(':');
    const std::string_view digits =
        colon == std::string::npos ? std::string_view() : text.substr(colon + 1);
    // Without a colon, or with nothing after it, digits is empty and there is no port. The minus
    // sign is refused here, so the test below needs no lower limit and the cast to unsigned short
    // loses nothing.
    const std::optional<std::int64_t> port =
        digits.empty() || digits.front() == '-' ? std::nullopt : whole_arg(digits);
    if (!port || *port > 65535) {
        return option_value_text("http", text, "HOST:PORT, a PORT from 0 to 65535");
    }
    // A colon was found, or the return above was taken; a resize to npos would throw.
    host.resize(colon);
    // Without its brackets the host is in the form make_address reads. The length test leaves a
    // bare [] as it is.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    r.o.http_host = host;
    r.o.http_port = static_cast<unsigned short>(*port);
    return std::nullopt;
}

// The rules go into the same list that --alarm pushes to. An unreadable file is reported under the
// option's name, a bad rule under the file's path with what parse_alarm_rules said of it.
OptionError alarm_file_value(std::string_view text, Reading& r) {
    const std::string path(text);
    const auto rules = r.read_file(path);
    if (!rules) {
        return "--alarm-file " + path + ": cannot be read";
    }
    std::string error;
    if (!parse_alarm_rules(*rules, r.o.alarms, error)) {
        return path + ": " + error;
    }
    return std::nullopt;
}

// apply is a plain function pointer, so the lambdas in the table capture nothing and reach their
// state through the Reading. It returns nullopt when the value was taken, else the error text.
struct OptionRow {
    std::string_view name;
    std::string_view value;  // what its value is; empty: a flag
    bool repeats;            // the alarm rules add up
    OptionError (*apply)(std::string_view value, Reading& r);
};

// clang-format off
constexpr OptionRow option_table[] = {
    {"mqtt", "URL", false,
     [](std::string_view v, Reading& r) -> OptionError { r.o.mqtt = v; return std::nullopt; }},
    {"mqtt-prefix", "PREFIX", false, [](std::string_view v, Reading& r) -> OptionError {
         // Stored before it is checked, which is enough because an error makes parse_hub_options
         // drop the options whole. + and # are wildcards in MQTT subscriptions, so they cannot be
         // part of a literal prefix.
         r.o.prefix = v;
         if (v.empty() || v.find_first_of("+#") != std::string_view::npos) {
             return std::string("--mqtt-prefix: empty or with a wildcard");
         }
         return std::nullopt; }},
    {"http", "HOST:PORT", false, http_value},
    {"http-cert", "FILE", false,
     [](std::string_view v, Reading& r) -> OptionError { r.o.http_cert = v; return std::nullopt; }},
    {"http-key", "FILE", false,
     [](std::string_view v, Reading& r) -> OptionError { r.o.http_key = v; return std::nullopt; }},
    {"http-auth", "FILE", false,
     [](std::string_view v, Reading& r) -> OptionError { r.o.http_auth = v; return std::nullopt; }},
    {"http-open-view", "", false,
     [](std::string_view, Reading& r) -> OptionError { r.o.open_view = true; return std::nullopt; }},
    {"alarm", "RULE", true, [](std::string_view v, Reading& r) -> OptionError {
         std::string error;
         auto rule = parse_alarm_rule(std::string(v), error);
         if (!rule) {
             return error;
         }
         r.o.alarms.push_back(std::move(*rule));
         return std::nullopt; }},
    {"alarm-file", "FILE", true, alarm_file_value},
    {"alarm-log", "FILE", false,
     [](std::string_view v, Reading& r) -> OptionError { r.o.alarm_log = v; return std::nullopt; }},
    {"archive", "DIR", false,
     [](std::string_view v, Reading& r) -> OptionError { r.o.archive = v; return std::nullopt; }},
    {"report", "PROGRAM", false,
     [](std::string_view v, Reading& r) -> OptionError { r.o.report = v; return std::nullopt; }},
    {"stale-after", "SECONDS", false, [](std::string_view v, Reading& r) {
         return decimal_option("stale-after", v, {0, stale_after_max_s, "seconds", false},
                               r.o.stale_after); }},
    {"hash-password", "NAME", false, [](std::string_view v, Reading& r) -> OptionError {
         r.o.hash_password = v;
         if (v.empty() || v.find(':') != std::string_view::npos) {
             return std::string("--hash-password: a user name without ':'");
         }
         return std::nullopt; }},
    {"help", "", false,
     [](std::string_view, Reading& r) -> OptionError { r.o.help = true; return std::nullopt; }},
    {"version", "", false,
     [](std::string_view, Reading& r) -> OptionError { r.o.version = true; return std::nullopt; }},
};
// clang-format on

}  // namespace

HubParse parse_hub_options(const std::vector<std::string>& args,
                           std::optional<std::string> (*read_file)(const std::string&)) {
    HubOptions o;
    // A failed result holds no options, which is how a caller tells it from a success, whose error
    // is empty.
    auto fail = [](std::string why) { return HubParse{std::nullopt, std::move(why)}; };
    Reading reading{o, read_file};
    const OptionForms forms{{{"-h", "help"}}, false};
    if (OptionError e = read_options(args, option_table, reading, forms, NoOperands{})) {
        return fail(*e);
    }
    // True when exactly one of the two is given. Past this test a certificate implies a key, so
    // the next one looks at the certificate alone.
    if (o.http_cert.empty() != o.http_key.empty()) {
        return fail("--http-cert and --http-key go together");
    }
    if (!is_loopback_host(o.http_host) && (o.http_cert.empty() || o.http_auth.empty())) {
        return fail("--http " + o.http_host +
                    " is beyond the loopback: it needs --http-cert, --http-key and --http-auth");
    }
    if (o.open_view && o.http_auth.empty()) {
        return fail("--http-open-view goes with --http-auth");
    }
    return {std::move(o), {}};
}

}  // namespace kestrin::hub
