// kestrin_hub: every unit on the bus live in one browser page, with alarms.
// This file wires the parts together: the options, the broker client, the
// page server and a timer, all handing work to one thread that owns the
// hub's core (hub_core.h), so the core needs no locks.
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/unicode_io.h"
#include "kestrin_version.h"
#include "tools/kestrin_hub/archive_pages.h"
#include "tools/kestrin_hub/hub_core.h"
#include "tools/kestrin_hub/hub_options.h"
#include "tools/kestrin_hub/hub_server.h"
#include "tools/kestrin_hub/mqtt_link.h"
#include "tools/kestrin_hub/user_auth.h"

namespace {

using namespace kestrin::hub;
namespace fs = std::filesystem;

// Empty only when the file cannot be opened; an empty file gives an empty string, which callers
// must tell apart. Binary mode keeps every byte, line ends included, as stored.
std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(fs::u8path(path), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void error_line(const std::string& text) {
    std::cerr << kestrin::printable(text) << std::endl;
}

// Wall-clock time with fractions of a second, used for arriving messages and timer rounds alike so
// that both share one scale. It is not monotonic: setting the system clock moves it.
double now_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Prints the reason and gives exit code 1, so main can return it directly; unusable options exit
// with 2 instead.
int fail(const std::string& why) {
    error_line("kestrin_hub: " + why);
    return 1;
}

// Reads the password from standard input, which keeps it off the command line. Only the first line
// counts.
int hash_password(const std::string& name) {
    std::string password;
    if (!std::getline(std::cin, password)) {
        return fail("no password on standard input");
    }
    // getline removes just the line feed: "secret" ended by CR LF arrives as "secret\r", and the
    // hash would then cover the carriage return too. Done before the empty check, so a bare CR LF
    // is refused as well.
    if (!password.empty() && password.back() == '\r') {
        password.pop_back();
    }
    if (password.empty()) {
        return fail("an empty password");
    }
    kestrin::console_line(hash_password_line(name, password));
    return 0;
}

// The flush period: a frame reaches the pages within this of its arrival.
constexpr auto flush_every = std::chrono::milliseconds(200);

}  // namespace

int main(int argc, char** argv) {
    // On Windows the wide command line, as UTF-8: names beyond the ANSI
    // code page (an archive folder "Messung ü", a unit's log) reach the hub.
    const kestrin::Utf8Arguments utf8_arguments(argc, argv);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const HubParse parsed = parse_hub_options(args, read_file);
    if (!parsed.options) {
        error_line("kestrin_hub: " + parsed.error);
        error_line("usage: see kestrin_hub --help");
        return 2;
    }
    const HubOptions& o = *parsed.options;
    if (o.help) {
        std::cout << hub_help_text << std::flush;
        return 0;
    }
    if (o.version) {
        kestrin::console_line(std::string("kestrin_hub ") + kestrin::kestrin_version);
        return 0;
    }
    // Handled before any log, port or broker is touched, so a line can be made while another hub
    // is running.
    if (!o.hash_password.empty()) {
        return hash_password(o.hash_password);
    }

    ServerSettings server_settings;
    server_settings.host = o.http_host;
    server_settings.port = o.http_port;
    server_settings.cert_file = o.http_cert;
    server_settings.key_file = o.http_key;
    server_settings.open_view = o.open_view;
    if (!o.http_auth.empty()) {
        const auto text = read_file(o.http_auth);
        if (!text) {
            return fail("--http-auth " + o.http_auth + ": cannot be read");
        }
        std::string error;
        if (!parse_users(*text, server_settings.users, error)) {
            return fail(o.http_auth + ": " + error);
        }
        // An empty user map tells the server there is no signing in, so a users file that names
        // nobody must stop the start rather than switch signing in off.
        if (server_settings.users.empty()) {
            return fail(o.http_auth + ": no users");
        }
    }

    HubSettings settings;
    settings.prefix = o.prefix;
    settings.rules = o.alarms;
    settings.stale_after = o.stale_after;
    settings.archive = !o.archive.empty();
    // Declared before the server and the link, which use it by reference, so it is destroyed after
    // them.
    HubCore core(settings);
    {
        std::string error;
        if (!core.open_log(fs::u8path(o.alarm_log), error)) {
            return fail(error);
        }
        // open_log can succeed and still leave a message: that is a warning, and the hub goes on.
        if (!error.empty()) {
            error_line("kestrin_hub: " + error);
        }
    }

    // Stays null without --archive. The server gets only the raw pointer, so this owner is
    // declared first and outlives it.
    std::unique_ptr<ArchivePages> archive;
    if (!o.archive.empty()) {
        if (!fs::is_directory(fs::u8path(o.archive))) {
            return fail("--archive " + o.archive + ": not a folder");
        }
        // Without --report the program is looked for beside the hub itself: /opt/hub/kestrin_hub
        // gives /opt/hub/kestrin_report, and an .exe suffix is carried over.
        fs::path report =
            o.report.empty()
                ? fs::absolute(fs::u8path(argv[0])).parent_path() /
                      fs::u8path(std::string("kestrin_report") +
                                 (fs::u8path(argv[0]).extension() == ".exe" ? ".exe" : ""))
                : fs::absolute(fs::u8path(o.report));  // it runs in a unit's folder
        archive = std::make_unique<ArchivePages>(
            fs::absolute(fs::u8path(o.archive)), report,
            // A hub on a fixed port keeps its reports across restarts; one
            // on any free port (0) has a folder of its own.
            fs::temp_directory_path() /
                ("kestrin_hub_reports_" +
                 (o.http_port != 0 ? std::to_string(o.http_port) : random_token().substr(0, 16))));
    }

    // The hint 1 matches the single io.run() below: one thread runs the handlers.
    boost::asio::io_context io(1);
    HubServer server(io, core, server_settings, archive.get());
    unsigned short port = 0;
    {
        std::string error;
        if (!server.start(port, error)) {
            return fail(error);
        }
    }

    // A plain bool is enough: the link's callback only posts the change, so it is written and read
    // on the hub's thread.
    bool broker = false;
    MqttLink link(
        o.mqtt, o.prefix,
        [&io, &core](std::string topic, std::string payload) {
            // Paho's thread does no more than queue the strings. The time is taken when the
            // handler runs, so a message that waited in the queue counts as arriving then.
            boost::asio::post(io, [&core, topic = std::move(topic), payload = std::move(payload)] {
                core.on_message(topic, payload, now_seconds());
            });
        },
        [&io, &broker](bool connected, std::string why) {
            boost::asio::post(io, [&broker, connected, why = std::move(why)] {
                // Speaks on a change or whenever a reason is given. A broker that is down at the
                // start leaves the flag false, yet each failed attempt is still reported because
                // it carries a reason.
                if (broker != connected || !why.empty()) {
                    error_line(connected ? std::string("kestrin_hub: connected to the broker")
                                         : "kestrin_hub: broker: " + why);
                }
                broker = connected;
            });
        });
    {
        std::string why;
        // A broker that does not answer is no failure here; only an exception from the client is.
        // The timer tries again later.
        if (!link.start(why)) {
            return fail("--mqtt " + o.mqtt + ": " + why);
        }
    }

    const std::string url =
        std::string(o.http_cert.empty() ? "http" : "https") + "://" +
        (o.http_host.find(':') != std::string::npos ? "[" + o.http_host + "]" : o.http_host) + ":" +
        std::to_string(port) + "/";
    kestrin::console_line("kestrin_hub: serving " + url);

    boost::asio::steady_timer timer(io);
    int polls = 0;
    // A std::function, because the lambda has to call itself by name. tick() comes first, so
    // whatever it queues for the broker or the pages leaves in the same round.
    std::function<void()> on_timer = [&] {
        const double now = now_seconds();
        core.tick(now);
        for (const Publish& p : core.take_publishes()) {
            link.publish_retained(p.topic, p.payload);
        }
        if (const int failed = core.take_log_failures(); failed > 0) {
            error_line("kestrin_hub: " + std::to_string(failed) +
                       " alarm log lines could not be written to " + o.alarm_log);
        }
        server.flush(now, broker);
        // Every fifth round of 200 ms, about once a second. The call returns at once while an
        // attempt is running or after a first success.
        if (++polls % 5 == 0) {
            link.retry_first_connect();
        }
        // Counted from the end of the round's work, so a slow round delays the next one instead of
        // piling up. A cancelled wait arrives with an error code and ends the chain.
        timer.expires_after(flush_every);
        timer.async_wait([&](const boost::system::error_code& ec) {
            if (!ec) {
                on_timer();
            }
        });
    };
    // The first round runs directly and arms the timer, which keeps io.run() supplied with work.
    on_timer();

    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code&, int) {
        // Runs on the hub's thread like the other handlers, so it cannot cut into a timer round.
        // After io.stop() the messages still queued are not handled.
        server.stop();
        timer.cancel();
        io.stop();
    });
    io.run();
    // The order matters: password checks end while the io_context still exists, then the link
    // disconnects, waiting two seconds at most. Paho may post until then; those handlers are
    // queued but never run.
    server.finish_checks();
    link.stop();
    return 0;
}
