/*
 * Turns the broker options into checked settings, a client address and credentials. The option
 * rows store each value in a BusSettings as it is parsed, and only the prefix is checked for its
 * form there. Rules that span several options wait for settings_conflict(), which needs the
 * complete settings because the options may come in any order. client_uri() and load_credentials()
 * then work from the same settings and report failure by their return value.
 */
#include "common/bus/bus_settings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/bus/bus_names.h"

namespace kestrin::bus {

const char* const bus_options_help =
    "  --mqtt URL           the broker: mqtts://HOST:8883 (TLS) or mqtt://HOST:1883\n"
    "  --mqtt-prefix P      topic prefix (default kestrin): topics are P/<unit>/...\n"
    "  --mqtt-ca FILE       the CA (PEM) that signed the broker's certificate (mqtts://)\n"
    "  --mqtt-cert FILE     a client certificate (PEM), with --mqtt-key FILE its key\n"
    "  --mqtt-insecure      mqtts:// without checking the broker's certificate (warns)\n"
    "  --mqtt-auth FILE     user name on the first line, password on the second (a file\n"
    "                       only its owner may read); otherwise KESTRIN_MQTT_USER and\n"
    "                       KESTRIN_MQTT_PASSWORD from the environment, if set\n";

namespace {

// The form is checked after text_arg() has stored the value, so a refused prefix is still left in
// s.prefix; the returned error is what tells the caller not to use it.
OptionError prefix_value(std::string_view v, BusSettings& s) {
    if (OptionError e = text_arg("mqtt-prefix", v, s.prefix)) {
        return e;
    }
    if (!valid_prefix(s.prefix)) {
        return option_value_text("mqtt-prefix", v,
                                 "levels of letters, digits, '-', '_' or '.' joined by '/'");
    }
    return std::nullopt;
}

}  // namespace

// clang-format off
const OptionRow<BusSettings> bus_option_rows[7] = {
    {"mqtt", "URL", [](std::string_view v, BusSettings& s) { return text_arg("mqtt", v, s.url); }},
    {"mqtt-prefix", "P", prefix_value},
    {"mqtt-ca", "FILE", [](std::string_view v, BusSettings& s) { return text_arg("mqtt-ca", v, s.ca); }},
    {"mqtt-cert", "FILE",
     [](std::string_view v, BusSettings& s) { return text_arg("mqtt-cert", v, s.cert); }},
    {"mqtt-key", "FILE", [](std::string_view v, BusSettings& s) { return text_arg("mqtt-key", v, s.key); }},
    {"mqtt-insecure", "",
     [](std::string_view, BusSettings& s) -> OptionError { s.insecure = true; return std::nullopt; }},
    {"mqtt-auth", "FILE",
     [](std::string_view v, BusSettings& s) { return text_arg("mqtt-auth", v, s.auth_file); }},
};
// clang-format on

bool bus_options_beyond_url(const BusSettings& s) {
    // A default-made BusSettings supplies the default prefix for comparison. Giving --mqtt-prefix
    // with exactly that default therefore counts as not given.
    const BusSettings none;
    return s.prefix != none.prefix || !s.ca.empty() || !s.cert.empty() || !s.key.empty() ||
           s.insecure || !s.auth_file.empty();
}

OptionError unit_option(std::string_view name, std::string_view value, std::string& target) {
    if (OptionError e = text_arg(name, value, target)) {
        return e;
    }
    if (!valid_unit(value)) {
        return option_value_text(name, value, "1 to 64 letters, digits, '-', '_' or '.'");
    }
    return std::nullopt;
}

std::optional<std::string> client_uri(const std::string& url, bool& tls) {
    static const std::pair<const char*, const char*> schemes[] = {
        {"mqtts://", "ssl://"}, {"ssl://", "ssl://"}, {"mqtt://", "tcp://"}, {"tcp://", "tcp://"}};
    std::string rest = url;
    std::string scheme = "tcp://";
    if (url.find("://") != std::string::npos) {
        bool known = false;
        for (const auto& [given, client] : schemes) {
            if (url.rfind(given, 0) == 0) {
                rest = url.substr(std::string(given).size());
                scheme = client;
                known = true;
            }
        }
        if (!known) {
            return std::nullopt;
        }
    }
    // A slash after the host is refused, even a single trailing one, because the address has no
    // path.
    if (rest.empty() || rest.find('/') != std::string::npos) {
        return std::nullopt;
    }
    tls = scheme == "ssl://";
    // The standard ports when none is given (an IPv6 address comes in [ ]).
    const std::size_t colon = rest.rfind(':');
    // An IPv6 address holds colons of its own, so a colon alone does not prove a port. "[::1]"
    // ends in the bracket and gets one; "[::1]:1884" does not and is kept.
    if (colon == std::string::npos || (rest.front() == '[' && rest.back() == ']')) {
        rest += tls ? ":8883" : ":1883";
    }
    return scheme + rest;
}

std::optional<std::string> settings_conflict(const BusSettings& s) {
    bool tls = false;
    // An empty URL also ends here, so this check is for settings where --mqtt was given. The call
    // sets tls for the tests below.
    if (!client_uri(s.url, tls)) {
        return "--mqtt " + s.url + ": not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]";
    }
    if (!tls && (s.insecure || !s.ca.empty() || !s.cert.empty())) {
        return std::string("--mqtt-ca, --mqtt-cert and --mqtt-insecure need mqtts://");
    }
    // This also catches a key given alone with a plain connection, which the test above does not
    // look at.
    if (s.cert.empty() != s.key.empty()) {
        return std::string("--mqtt-cert and --mqtt-key go together");
    }
    if (s.insecure && !s.ca.empty()) {
        return std::string("--mqtt-insecure and --mqtt-ca contradict each other");
    }
    // There is no fallback to the system's certificates: the user names a CA or gives up the check
    // explicitly.
    if (tls && !s.insecure && s.ca.empty()) {
        return std::string("mqtts:// needs --mqtt-ca FILE (or --mqtt-insecure)");
    }
    return std::nullopt;
}

bool load_credentials(const BusSettings& s, Credentials& out, std::string& error) {
    // Cleared first, so nothing from an earlier call remains in out.
    out = {};
    if (s.auth_file.empty()) {
        const char* user = std::getenv(user_variable);
        const char* password = std::getenv(password_variable);
        // An unset variable and an empty one count the same. With both empty the call succeeds and
        // the connection is made without credentials; a password without a user is an error.
        out.user = user != nullptr ? user : "";
        out.password = password != nullptr ? password : "";
        if (out.user.empty() && !out.password.empty()) {
            error = std::string(password_variable) + " is set without " + user_variable;
            return false;
        }
        return true;
    }
    const std::filesystem::path path(s.auth_file);
    std::error_code ec;
    // status() follows symbolic links, so the type and permissions tested are those of the target.
    // With the error code, a missing file is reported and does not throw.
    const std::filesystem::file_status st = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::is_regular_file(st)) {
        error = s.auth_file + ": not a readable file";
        return false;
    }
#ifndef _WIN32
    // Windows has no such bits: its file's access list is the user's to set.
    using std::filesystem::perms;
    // Either read bit is enough to refuse the file: mode 640 fails, 600 passes.
    if ((st.permissions() & (perms::group_read | perms::others_read)) != perms::none) {
        error =
            s.auth_file + ": others can read it; make it readable by its owner only (chmod 600)";
        return false;
    }
#endif
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A file that could not be opened has its fail bit set without end-of-file, and is caught
    // here.
    if (!in.good() && !in.eof()) {
        error = s.auth_file + ": cannot read";
        return false;
    }
    std::size_t pos = 0;
    std::string* fields[] = {&out.user, &out.password};
    // Takes the first line as the user and the second as the password, dropping a carriage return
    // from Windows line ends. Without a second line the password is empty, and further lines are
    // ignored.
    for (std::string* f : fields) {
        const std::size_t lf = text.find('\n', pos);
        *f = text.substr(pos, lf == std::string::npos ? std::string::npos : lf - pos);
        if (!f->empty() && f->back() == '\r') {
            f->pop_back();
        }
        // text.size() is still a valid start for substr(), which then gives an empty field.
        pos = lf == std::string::npos ? text.size() : lf + 1;
    }
    if (out.user.empty()) {
        error = s.auth_file + ": the first line (the user name) is empty";
        return false;
    }
    return true;
}

}  // namespace kestrin::bus
