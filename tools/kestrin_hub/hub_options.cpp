#include "hub_options.h"

#include <boost/asio/ip/address.hpp>
#include <charconv>

#include "number_arg.h"

namespace kestrin::hub {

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

HubParse parse_hub_options(const std::vector<std::string>& args,
                           std::optional<std::string> (*read_file)(const std::string&)) {
    HubOptions o;
    auto fail = [](std::string why) { return HubParse{std::nullopt, std::move(why)}; };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool has_value = i + 1 < args.size();
        auto value = [&]() -> const std::string& { return args[++i]; };
        if (a == "--help" || a == "-h") {
            o.help = true;
            continue;
        }
        if (a == "--version") {
            o.version = true;
            continue;
        }
        if (a == "--http-open-view") {
            o.open_view = true;
            continue;
        }
        if (!has_value) {
            return fail(a.rfind("--", 0) == 0 ? a + " needs a value" : "unknown argument " + a);
        }
        if (a == "--mqtt") {
            o.mqtt = value();
        } else if (a == "--mqtt-prefix") {
            o.prefix = value();
            if (o.prefix.empty() || o.prefix.find_first_of("+#") != std::string::npos) {
                return fail("--mqtt-prefix: empty or with a wildcard");
            }
        } else if (a == "--http") {
            const std::string& v = value();
            const std::size_t colon = v.rfind(':');
            unsigned port = 0;
            if (colon == std::string::npos ||
                std::from_chars(v.data() + colon + 1, v.data() + v.size(), port).ptr !=
                    v.data() + v.size() ||
                port > 65535 || colon + 1 == v.size()) {
                return fail("--http " + v + ": not HOST:PORT");
            }
            o.http_host = v.substr(0, colon);
            if (o.http_host.size() > 2 && o.http_host.front() == '[' && o.http_host.back() == ']') {
                o.http_host = o.http_host.substr(1, o.http_host.size() - 2);
            }
            o.http_port = static_cast<unsigned short>(port);
        } else if (a == "--http-cert") {
            o.http_cert = value();
        } else if (a == "--http-key") {
            o.http_key = value();
        } else if (a == "--http-auth") {
            o.http_auth = value();
        } else if (a == "--alarm") {
            std::string error;
            auto rule = parse_alarm_rule(value(), error);
            if (!rule) {
                return fail(error);
            }
            o.alarms.push_back(std::move(*rule));
        } else if (a == "--alarm-file") {
            const std::string& path = value();
            const auto text = read_file(path);
            if (!text) {
                return fail("--alarm-file " + path + ": cannot be read");
            }
            std::string error;
            if (!parse_alarm_rules(*text, o.alarms, error)) {
                return fail(path + ": " + error);
            }
        } else if (a == "--alarm-log") {
            o.alarm_log = value();
        } else if (a == "--archive") {
            o.archive = value();
        } else if (a == "--report") {
            o.report = value();
        } else if (a == "--stale-after") {
            const auto v = decimal_arg(value());
            if (!v || !(*v > 0)) {
                return fail("--stale-after: not a positive number of seconds");
            }
            o.stale_after = *v;
        } else if (a == "--hash-password") {
            o.hash_password = value();
            if (o.hash_password.empty() || o.hash_password.find(':') != std::string::npos) {
                return fail("--hash-password: a user name without ':'");
            }
        } else {
            return fail("unknown option " + a);
        }
    }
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
