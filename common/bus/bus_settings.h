#pragma once
// How a program reaches the broker: the options kestrin_decode and
// kestrin_archive share (--mqtt URL, --mqtt-prefix, --mqtt-ca, --mqtt-cert,
// --mqtt-key, --mqtt-insecure, --mqtt-auth) and the credentials, which come
// from a file or the environment, never from the command line.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/option_table.h"

namespace kestrin::bus {

struct BusSettings {
    std::string url;  // mqtt://, mqtts://, tcp://, ssl://; HOST[:PORT] alone is mqtt://
    std::string prefix = "kestrin";
    std::string ca, cert, key;  // PEM files; cert and key: the client's own (optional)
    bool insecure = false;      // mqtts:// without checking the broker's certificate
    std::string auth_file;      // user name on the first line, password on the second
};

// Environment variables read when --mqtt-auth is not given.
constexpr const char* user_variable = "KESTRIN_MQTT_USER";
constexpr const char* password_variable = "KESTRIN_MQTT_PASSWORD";

// The rows of the shared options, which each program adds to its own table
// with table_with_part(its_rows, bus_option_rows, &ItsOptions::bus).
extern const OptionRow<BusSettings> bus_option_rows[7];
// Whether any of them was given besides --mqtt (they mean nothing without it).
bool bus_options_beyond_url(const BusSettings& s);
// A unit's name, or a name of the same form (an MQTT client id), as the
// value of --name: "--name X: expected 1 to 64 letters, digits, '-', '_' or
// '.'" when it is not one.
OptionError unit_option(std::string_view name, std::string_view value, std::string& target);
// Why the settings do not go together (a client key without its
// certificate, --mqtt-insecure or a CA for a plain connection), or nothing.
std::optional<std::string> settings_conflict(const BusSettings& s);
// The options' lines for --help.
extern const char* const bus_options_help;

// The broker's address as the MQTT client takes it ("ssl://host:8883",
// "tcp://host:1883"); nothing when the scheme is not one of the four.
std::optional<std::string> client_uri(const std::string& url, bool& tls);

struct Credentials {
    std::string user, password;  // both empty: connect without
};

// Reads --mqtt-auth's file, or the environment. The file is refused on
// Linux and other Unix systems when its group or others may read it. The
// error never contains the password.
bool load_credentials(const BusSettings& s, Credentials& out, std::string& error);

}  // namespace kestrin::bus
