/*
 * Takes the raw chunks of every unit from the broker and stores them through one bus::UnitArchive
 * per unit. Two threads meet here: the client's thread runs on_message and the subscribe
 * callbacks, which write chunks and leave text in news and failure, while the caller's thread
 * picks that text up in tick. What both touch is guarded by lock. The calls go start, then tick
 * repeatedly, then finish; start must have succeeded first, since the other two use the client it
 * makes.
 */
#include "tools/kestrin_archive/archiver.h"

#include <mqtt/async_client.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

#include "common/bus/broker_link.h"
#include "common/bus/bus_names.h"
#include "common/bus/chunk_envelope.h"
#include "common/bus/mqtt_session.h"
#include "common/bus/unit_archive.h"

namespace kestrin {

using Clock = std::chrono::steady_clock;

namespace {

// The least time between two rounds of syncing in tick. A longer interval leaves more fresh chunks
// to lose in a power cut; a shorter one holds lock, and with it on_message, more often.
constexpr std::chrono::seconds sync_interval{1};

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
    bus::BrokerLink link;
    // A member because the client calls it after subscribe has returned, so it must outlive that
    // call.
    bus::CallbackListener subscribe_listener;
    std::string filter;

    // Shared with the client's thread.
    std::mutex lock;
    // Keyed by the unit's name from the topic. An archive is added only once its open has
    // succeeded, so tick and finish can sync each entry without asking whether it is open.
    std::map<std::string, std::unique_ptr<bus::UnitArchive>> units;
    std::vector<std::string> news;  // lines to say, made on the client's thread
    // Empty while all is well. Once it is set, on_message drops what still arrives and the next
    // tick returns false.
    std::string failure;            // a file that failed: the archive stops

    // Used by start and tick alone, on the caller's thread, so it needs no lock.
    Clock::time_point last_sync;

    void on_message(const mqtt::const_message_ptr& m);
};

Archiver::Archiver(Say say) : impl_(std::make_unique<Impl>(std::move(say))) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
Archiver::~Archiver() = default;

// Decodes before taking lock, then writes the chunk while holding it, so a sync from tick or
// finish cannot fall in the middle of a write.
void Archiver::Impl::on_message(const mqtt::const_message_ptr& m) {
    const std::string& t = m->get_topic();
    const auto unit = bus::unit_of(o.bus.prefix, t, "raw");
    const std::string& payload = m->get_payload_str();
    const auto chunk = bus::decode_chunk(payload);
    std::lock_guard<std::mutex> g(lock);
    if (!failure.empty()) {
        return;
    }
    // A stray message costs a warning and not the run: failure stays empty and later chunks are
    // still stored.
    if (!unit || !chunk) {
        news.push_back("warning: " + t + ": not a raw chunk (" + std::to_string(payload.size()) +
                       " bytes), left out");
        return;
    }
    // The first chunk of a unit in this run opens its folder. If an earlier run left chunks there,
    // say up to 41, last_seq() is 41 and the line ends in "from chunk 42".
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
    // A gap is no failure: the chunk that revealed it has been accepted, and only a line is left
    // for tick to say.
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
    // The + stands for exactly one topic level: with the prefix "lab", lab/u1/raw matches and
    // lab/u1/x/raw does not.
    p.filter = p.o.bus.prefix + "/+/raw";
    p.link.attach(*p.client, p.o.bus, p.credentials, std::nullopt, p.say,
                  {"; trying again every few seconds", "",
                   "connection to the broker lost; the broker keeps the chunks for this archive"});
    p.subscribe_listener.ok = [&p](const mqtt::token& t) {
        const mqtt::subscribe_response r = t.get_subscribe_response();
        const auto& codes = r.get_reason_codes();
        std::lock_guard<std::mutex> g(p.lock);
        // The request can complete and still be refused: in MQTT 5 a reason code of 0x80 or above
        // is a failure, so the code has to be checked here as well as in fail.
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
    // Set before connecting, because a session the broker kept can deliver its queued chunks as
    // soon as the connection stands, before tick has subscribed.
    p.client->set_message_callback([&p](mqtt::const_message_ptr m) { p.on_message(m); });
    p.say("archiving " + p.filter + " from " + p.o.bus.url + " into " + p.o.dir);
    p.last_sync = Clock::now();
    p.link.connect();
    return true;
}

bool Archiver::tick() {
    Impl& p = *impl_;
    std::vector<std::string> news;
    std::string failure;
    {
        // The lines are swapped out under lock and said after it is released, so slow output does
        // not hold up on_message.
        std::lock_guard<std::mutex> g(p.lock);
        news.swap(p.news);
        failure = p.failure;
    }
    // Said before the failure is looked at, so the lines that led up to it are not lost.
    for (const std::string& line : news) {
        p.say(line);
    }
    if (!failure.empty()) {
        error_ = failure;
        return false;
    }
    bool came_up = false;
    if (!p.link.turn(came_up, error_)) {
        return false;
    }
    // Runs again after a reconnection. Subscribing to a filter the kept session already holds
    // replaces that subscription and does not add a second one.
    if (came_up) {
        try {
            p.client->subscribe(p.filter, 1, nullptr, p.subscribe_listener);
        } catch (const mqtt::exception& e) {
            error_ = "subscribing to " + p.filter + ": " + e.what();
            return false;
        }
    }
    const auto now = Clock::now();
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

// Disconnects before syncing, so that chunks arriving up to then are synced too. It also serves
// after a failed tick.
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
        // One unit's failure does not keep the others from being synced; error_ keeps the first
        // reason, which may come from tick.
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
