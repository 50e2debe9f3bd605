/*
 * Builds the connect options for a session that outlives its connection, and puts the failure of a
 * token into words. A caller fills its own options object with lasting_session before it connects.
 * When a token fails, refused tells the broker's answer from an error of the client, and
 * reason_text gives the text for either; both judge the number that broker_code picks.
 */
#include "common/bus/mqtt_session.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>

namespace kestrin::bus {

void lasting_session(mqtt::connect_options& o, const BusSettings& s, const Credentials& c,
                     const std::optional<mqtt::message>& will) {
    // client_uri is called here only for what it stores in tls; the address it returns is not
    // used.
    bool tls = false;
    client_uri(s.url, tls);
    // Clean start off asks the broker to resume the session it holds for this client id. The
    // library does not reconnect by itself here, so the client's owner has to connect again after
    // a loss.
    auto b = mqtt::connect_options_builder()
                 .mqtt_version(MQTTVERSION_5)
                 .clean_start(false)
                 .keep_alive_interval(std::chrono::seconds(30))
                 .connect_timeout(std::chrono::seconds(5))
                 .automatic_reconnect(false);
    if (!c.user.empty()) {
        b.user_name(c.user).password(c.password);
    }
    if (will) {
        b.will(*will);
    }
    if (tls) {
        auto ssl = mqtt::ssl_options_builder();
        if (s.insecure) {
            ssl.enable_server_cert_auth(false).verify(false);
        } else {
            ssl.trust_store(s.ca).enable_server_cert_auth(true).verify(true);
        }
        // The key store is Paho's name for the client's own certificate; it is set whether or not
        // the server's is checked.
        if (!s.cert.empty()) {
            ssl.key_store(s.cert).private_key(s.key);
        }
        b.ssl(ssl.finalize());
    }
    // This assignment replaces everything in o, so the properties have to be set after it. Without
    // an expiry interval an MQTT 5 session ends with its connection, even with clean start off.
    o = b.finalize();
    // Set on the caller's object, not through the builder: a copy of
    // connect options keeps pointing at the original's properties.
    o.set_properties({{mqtt::property::SESSION_EXPIRY_INTERVAL, session_expiry_s}});
}

namespace {

// Looked up by code, not by position, so the table may have holes.
struct Reason {
    int code;
    const char* text;
};

// MQTT 5 reason codes a publisher or subscriber meets.
constexpr Reason reasons[] = {
    {0x80, "unspecified error"},
    {0x81, "malformed packet"},
    {0x82, "protocol error"},
    {0x83, "implementation specific error"},
    {0x84, "unsupported protocol version"},
    {0x85, "client identifier not valid"},
    {0x86, "bad user name or password"},
    {0x87, "not authorized"},
    {0x88, "server unavailable"},
    {0x89, "server busy"},
    {0x8a, "banned"},
    {0x8c, "bad authentication method"},
    {0x8e, "session taken over"},
    {0x90, "topic name invalid"},
    {0x95, "packet too large"},
    {0x97, "quota exceeded"},
    {0x99, "payload format invalid"},
    {0x9f, "connection rate exceeded"},
};

}  // namespace

namespace {

// A refused connection comes as the client's return code, a refused
// message as the token's reason code.
int broker_code(const mqtt::token& tok) {
    return tok.get_reason_code() >= 0x80 ? tok.get_reason_code() : tok.get_return_code();
}

}  // namespace

// Paho's own errors are negative and fall outside the range: 0x87 is a refusal, -1 is not.
bool refused(const mqtt::token& tok) {
    return broker_code(tok) >= 0x80 && broker_code(tok) <= 0xff;
}

std::string reason_text(const mqtt::token& tok) {
    const int code = broker_code(tok);
    if (refused(tok)) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%02x", code);
        for (const Reason& r : reasons) {
            if (r.code == code) {
                return std::string(r.text) + " (" + hex + ")";
            }
        }
        // A code the table lacks still shows its number: 0x91 gives "refused (0x91)".
        return std::string("refused (") + hex + ")";
    }
    const std::string text = mqtt::exception::error_str(tok.get_return_code());
    if (!text.empty()) {
        return text;
    }
    return "client error " + std::to_string(tok.get_return_code());
}

void keep_broken_connections_harmless() {
#ifdef SIGPIPE
    // Holds for the whole process: a write to a closed pipe or socket then fails with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

std::string persistence_folder(const std::string& store_dir) {
    return (std::filesystem::path(store_dir) / "mqtt").string();
}

}  // namespace kestrin::bus
