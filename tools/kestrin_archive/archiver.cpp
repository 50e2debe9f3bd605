#include "archiver.h"

#include <mqtt/async_client.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

#include "bus_names.h"
#include "chunk_envelope.h"
#include "mqtt_session.h"
#include "unit_archive.h"

namespace kestrin {

using Clock = std::chrono::steady_clock;

namespace {

constexpr std::chrono::seconds sync_interval{1};
constexpr int max_backoff_s = 5;

class Listener : public mqtt::iaction_listener {
  public:
    std::function<void(const mqtt::token&)> ok, fail;

  private:
    void on_success(const mqtt::token& t) override { ok(t); }
    void on_failure(const mqtt::token& t) override { fail(t); }
};

}  // namespace

struct Archiver::Impl {
    explicit Impl(Say to_say) : say(std::move(to_say)) {}
    // The client first: its callbacks use the members below until it is gone.
    ~Impl() { client.reset(); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    Say say;
    ArchiveOptions o;
    bus::Credentials credentials;
    std::unique_ptr<mqtt::async_client> client;
    Listener connect_listener, subscribe_listener;
    std::string filter;

    // Shared with the client's thread.
    std::mutex lock;
    std::map<std::string, std::unique_ptr<bus::UnitArchive>> units;
    std::vector<std::string> news;  // lines to say, made on the client's thread
    std::string failure;            // a file that failed: the archive stops
    bool connected = false, connecting = false, came_up = false, went_down = false;
    std::string connect_error;
    bool connect_refused = false;

    Clock::time_point next_attempt, last_sync;
    int backoff_s = 1;
    bool was_connected = false, said_unreachable = false;

    void on_message(const mqtt::const_message_ptr& m);
    void connect();
};

Archiver::Archiver(Say say) : impl_(std::make_unique<Impl>(std::move(say))) {}

Archiver::~Archiver() = default;

void Archiver::Impl::on_message(const mqtt::const_message_ptr& m) {
    const std::string& t = m->get_topic();
    const auto unit = bus::unit_of(o.bus.prefix, t, "raw");
    const std::string& payload = m->get_payload_str();
    const auto chunk = bus::decode_chunk(payload);
    std::lock_guard<std::mutex> g(lock);
    if (!failure.empty()) {
        return;
    }
    if (!unit || !chunk) {
        news.push_back("warning: " + t + ": not a raw chunk (" + std::to_string(payload.size()) +
                       " bytes), left out");
        return;
    }
    auto it = units.find(*unit);
    if (it == units.end()) {
        auto a = std::make_unique<bus::UnitArchive>(std::filesystem::path(o.dir) / *unit);
        std::string why;
        if (!a->open(why)) {
            failure = why;
            return;
        }
        news.push_back("unit " + *unit + ": archived in " + a->dir().string() +
                       (a->last_seq() > 0 ? " from chunk " + std::to_string(a->last_seq() + 1)
                                          : std::string()));
        it = units.emplace(*unit, std::move(a)).first;
    }
    bus::UnitArchive::Outcome outcome{};
    std::optional<bus::Gap> gap;
    std::string why;
    if (!it->second->accept(*chunk, outcome, gap, why)) {
        failure = why;
        return;
    }
    if (gap) {
        news.push_back("unit " + *unit + ": chunks " + std::to_string(gap->first_seq) + " to " +
                       std::to_string(gap->last_seq) + " never came (listed in gaps.csv)");
    }
}

bool Archiver::start(const ArchiveOptions& options) {
    Impl& p = *impl_;
    p.o = options;
    if (!bus::load_credentials(p.o.bus, p.credentials, error_)) {
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(p.o.dir, ec);
    if (ec) {
        error_ = p.o.dir + ": " + ec.message();
        return false;
    }
    if (p.o.bus.insecure) {
        p.say(
            "warning: --mqtt-insecure: the broker's certificate is not checked; anyone on the "
            "way can pose as the broker");
    }
    bool tls = false;
    const std::string uri = *bus::client_uri(p.o.bus.url, tls);
    bus::keep_broken_connections_harmless();
    try {
        p.client = std::make_unique<mqtt::async_client>(uri, p.o.client_id,
                                                        mqtt::create_options(MQTTVERSION_5));
    } catch (const mqtt::exception& e) {
        error_ = "MQTT client: " + std::string(e.what());
        return false;
    }
    p.filter = p.o.bus.prefix + "/+/raw";
    p.connect_listener.ok = [&p](const mqtt::token&) {
        std::lock_guard<std::mutex> g(p.lock);
        p.connected = true;
        p.connecting = false;
        p.came_up = true;
    };
    p.connect_listener.fail = [&p](const mqtt::token& t) {
        std::lock_guard<std::mutex> g(p.lock);
        p.connecting = false;
        p.connect_error = bus::reason_text(t);
        p.connect_refused = bus::refused(t);
    };
    p.subscribe_listener.ok = [&p](const mqtt::token& t) {
        const mqtt::subscribe_response r = t.get_subscribe_response();
        const auto& codes = r.get_reason_codes();
        std::lock_guard<std::mutex> g(p.lock);
        if (!codes.empty() && codes.front() >= 0x80) {
            p.failure = "the broker refused the subscription to " + p.filter +
                        " (not authorized to read it?)";
        } else {
            p.news.push_back("subscribed to " + p.filter);
        }
    };
    p.subscribe_listener.fail = [&p](const mqtt::token& t) {
        std::lock_guard<std::mutex> g(p.lock);
        p.failure =
            "the broker refused the subscription to " + p.filter + ": " + bus::reason_text(t);
    };
    p.client->set_connection_lost_handler([&p](const std::string&) {
        std::lock_guard<std::mutex> g(p.lock);
        p.connected = false;
        p.went_down = true;
    });
    p.client->set_message_callback([&p](mqtt::const_message_ptr m) { p.on_message(m); });
    p.say("archiving " + p.filter + " from " + p.o.bus.url + " into " + p.o.dir);
    p.last_sync = Clock::now();
    p.connect();
    return true;
}

void Archiver::Impl::connect() {
    {
        std::lock_guard<std::mutex> g(lock);
        if (connected || connecting) {
            return;
        }
        connecting = true;
    }
    try {
        // Options made afresh for every attempt: a copy of ones used before
        // carries the client's stale pointers to its MQTT 5 properties.
        mqtt::connect_options options;
        bus::lasting_session(options, o.bus, credentials, std::nullopt);
        client->connect(options, nullptr, connect_listener);
    } catch (const mqtt::exception& e) {
        std::lock_guard<std::mutex> g(lock);
        connecting = false;
        connect_error = e.what();
    }
    next_attempt = Clock::now() + std::chrono::seconds(backoff_s);
    backoff_s = std::min(backoff_s * 2, max_backoff_s);
}

bool Archiver::tick() {
    Impl& p = *impl_;
    std::vector<std::string> news;
    std::string failure, connect_error;
    bool came_up = false, went_down = false, connected = false, connecting = false, refused = false;
    {
        std::lock_guard<std::mutex> g(p.lock);
        news.swap(p.news);
        failure = p.failure;
        std::swap(came_up, p.came_up);
        std::swap(went_down, p.went_down);
        std::swap(connect_error, p.connect_error);
        refused = p.connect_refused;
        connected = p.connected;
        connecting = p.connecting;
    }
    for (const std::string& line : news) {
        p.say(line);
    }
    if (!failure.empty()) {
        error_ = failure;
        return false;
    }
    if (!connect_error.empty()) {
        if (refused) {
            error_ = p.o.bus.url + ": the broker refused the connection: " + connect_error;
            return false;
        }
        if (!p.said_unreachable) {
            p.say(p.o.bus.url + ": cannot reach the broker (" + connect_error +
                  "); trying again every few seconds");
            p.said_unreachable = true;
        }
    }
    const auto now = Clock::now();
    if (came_up) {
        p.say((p.was_connected ? "connected again to " : "connected to ") + p.o.bus.url);
        p.was_connected = true;
        p.said_unreachable = false;
        p.backoff_s = 1;
        try {
            p.client->subscribe(p.filter, 1, nullptr, p.subscribe_listener);
        } catch (const mqtt::exception& e) {
            error_ = "subscribing to " + p.filter + ": " + e.what();
            return false;
        }
    }
    if (went_down) {
        p.say("connection to the broker lost; the broker keeps the chunks for this archive");
        p.next_attempt = now + std::chrono::seconds(1);
    }
    if (!connected && !connecting && now >= p.next_attempt) {
        p.connect();
    }
    if (now - p.last_sync >= sync_interval) {
        p.last_sync = now;
        std::lock_guard<std::mutex> g(p.lock);
        for (auto& [unit, a] : p.units) {
            std::string why;
            if (!a->sync(why)) {
                error_ = why;
                return false;
            }
        }
    }
    return true;
}

bool Archiver::finish() {
    Impl& p = *impl_;
    try {
        if (p.client->is_connected()) {
            p.client->disconnect()->wait_for(std::chrono::seconds(5));
        }
    } catch (const mqtt::exception&) {
        // Gone already; the broker keeps the session either way.
    }
    std::lock_guard<std::mutex> g(p.lock);
    bool ok = true;
    for (auto& [unit, a] : p.units) {
        std::string why;
        if (!a->sync(why)) {
            if (error_.empty()) {
                error_ = why;
            }
            ok = false;
        }
    }
    return ok;
}

}  // namespace kestrin
