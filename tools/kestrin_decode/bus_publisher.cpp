/*
 * Turns the bytes of one run into MQTT messages that survive an absent broker. add() journals the
 * bytes, then feeds the decoder, whose JSON lines come back through publish_frame() as live
 * messages. publish_chunk() wraps the journal's content in an envelope, hands it to the client and
 * moves the journal on; add(), tick(), cut() and finish() decide when. The client's callbacks
 * share counters and a refusal text with the run's thread under one mutex, and tick() acts on
 * them. start() has to succeed before add() or tick() is called, and finish() ends the run.
 */
#include "tools/kestrin_decode/bus_publisher.h"

#include <mqtt/async_client.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/bus/broker_link.h"
#include "common/bus/bus_names.h"
#include "common/bus/chunk_envelope.h"
#include "common/bus/chunk_journal.h"
#include "common/bus/mqtt_session.h"
#include "common/bus/store_budget.h"
#include "tools/kestrin_decode/stream_decoder.h"

namespace kestrin {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A chunk is closed this long after its first byte, or once the line has
// been quiet this long: the receiver sends a frame in a burst, which then
// reaches the bus a tenth of a second after its last byte, not a second.
constexpr std::int64_t chunk_span_ms = 1000;
// With a first byte at 0 ms and a last one at 40 ms, the chunk goes out at the first tick from 140
// ms on; an unbroken stream is cut at 1000 ms instead.
constexpr std::int64_t chunk_quiet_ms = 100;
// The store's folder is measured again at most this often, when nothing of
// this run is on its way (chunks of earlier runs are acknowledged unseen).
constexpr std::chrono::seconds scan_interval{5};

// Adds up the regular files below dir. A folder that is missing or cannot be read gives 0, an
// error during the walk ends it with the sum so far, and a file that vanishes before it is
// measured counts as 0, so the client may delete files meanwhile.
std::uint64_t folder_bytes(const fs::path& dir) {
    std::uint64_t sum = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code size_ec;
        if (it->is_regular_file(size_ec)) {
            const std::uintmax_t n = it->file_size(size_ec);
            sum += size_ec ? 0 : n;
        }
    }
    return sum;
}

// Decimal units with one digit after the point: 52300 gives "52.3 kB" and 1500000 gives "1.5 MB".
std::string megabytes(std::uint64_t bytes) {
    char text[32];
    if (bytes < 1000000) {
        std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(bytes) / 1e3);
    } else {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    }
    return text;
}

std::string json_text(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(c));
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The bus topics of a frame by its kind (--json's "kind"): a status frame
// is both a fix and the unit's health.
struct KindTopics {
    const char* kind;
    const char* first;
    const char* second;
    // Applies to the first topic alone; the second is always sent unretained.
    bool retained;
};
// Matched by exact name; a frame whose kind is not in this table is not published live, though its
// bytes still travel in the raw chunks.
constexpr KindTopics kind_topics[] = {
    {"LLH_POS", "fix", nullptr, false},
    {"ECEF_POS", "fix", nullptr, false},
    {"ECEF_POS_VELOCITY", "fix", nullptr, false},
    {"ECEF_POS_VELOCITY_STATUS", "fix", "health", false},
    {"settings_report", "settings", nullptr, true},
    {"error_report", "error", nullptr, false},
};

}  // namespace

// With HOME=/home/lab, no XDG_STATE_HOME and unit u1 this gives
// /home/lab/.local/state/kestrin/mqtt-store/u1. An XDG_STATE_HOME that is set but empty counts as
// unset, and with no usable variable the path is relative to the working directory.
std::string default_store_dir(const std::string& unit) {
    fs::path base;
#ifdef _WIN32
    const char* local = std::getenv("LOCALAPPDATA");
    base = fs::path(local != nullptr ? local : ".") / "kestrin";
#else
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    base = state != nullptr && *state != '\0' ? fs::path(state)
           : home != nullptr                  ? fs::path(home) / ".local" / "state"
                                              : fs::path(".");
    base /= "kestrin";
#endif
    return (base / "mqtt-store" / unit).string();
}

struct BusPublisher::Impl {
    explicit Impl(Say to_say) : say(std::move(to_say)) {}
    // The client first: its callbacks use the members below until it is gone.
    ~Impl() { client.reset(); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    Say say;
    PublishSettings s;
    bus::Credentials credentials;
    bus::ChunkJournal journal;
    bus::StoreBudget budget{bus::default_store_max};
    std::unique_ptr<mqtt::async_client> client;
    bus::BrokerLink link;
    // Every QoS 1 message goes with a listener: the client mishandles a
    // refusal of one that has none.
    bus::CallbackListener delivery_listener, state_listener;
    std::unique_ptr<StreamDecoder> frames;
    std::string topic_raw, topic_online, topic_port;

    // Written by the client's callbacks, read by tick().
    std::mutex lock;
    // Not cleared once set, so every later tick() fails too. cut() also writes it, to pass on its
    // own failure.
    std::string refusal;
    std::uint64_t on_the_way = 0;    // chunks of this run not yet acknowledged
    // Callbacks add here instead of touching budget, which has no lock and belongs to the run's
    // thread.
    std::uint64_t acknowledged = 0;  // their bytes, since the last tick
    std::uint64_t lost_chunks = 0;   // failed without a refusal

    // The run's own state.
    Clock::time_point last_scan;
    // The last state port_state() built, kept after it is sent because each new connection
    // publishes it again. Empty means there is nothing to say yet.
    std::string port_payload;
    bool port_changed = false;
    bool dropping = false;      // chunks are not going into a full store
    std::uint64_t dropped = 0;  // chunks not kept
    // Set by add() before it feeds the decoder, so publish_frame() stamps a frame with the arrival
    // time of the bytes that completed it.
    std::int64_t last_rx_ms = 0;

    void publish_frame(const std::string& line);
    bool publish_chunk(std::string& error);
    void publish_state();
};

BusPublisher::BusPublisher(Say say) : impl_(std::make_unique<Impl>(std::move(say))) {}

// Defined here, where Impl is complete; in the header the unique_ptr could not delete it.
BusPublisher::~BusPublisher() = default;

// Connecting comes last: the journal, listeners, decoder and budget have to be in place before the
// first callback or message can use them. Each early return leaves its reason in error_.
bool BusPublisher::start(const PublishSettings& settings) {
    Impl& p = *impl_;
    p.s = settings;
    if (p.s.store_dir.empty()) {
        p.s.store_dir = default_store_dir(p.s.unit);
    }
    p.budget = bus::StoreBudget(p.s.store_max != 0 ? p.s.store_max : bus::default_store_max);
    if (!bus::load_credentials(p.s.bus, p.credentials, error_)) {
        return false;
    }
    if (!p.journal.open(p.s.store_dir, error_)) {
        error_ = "store: " + error_;
        return false;
    }
    const std::string prefix = p.s.bus.prefix;
    p.topic_raw = bus::topic(prefix, p.s.unit, "raw");
    p.topic_online = bus::topic(prefix, p.s.unit, "online");
    p.topic_port = bus::topic(prefix, p.s.unit, "port");

    bool tls = false;
    const std::string uri = *bus::client_uri(p.s.bus.url, tls);
    bus::keep_broken_connections_harmless();
    try {
        mqtt::create_options create(MQTTVERSION_5);
        // Chunks are taken while the broker is away, before the first
        // connection too, without a bound of the client's own: the store's
        // bound is ours (StoreBudget), which says when it is reached
        // rather than dropping the oldest.
        create.set_send_while_disconnected(true, true);
        create.set_max_buffered_messages(1 << 30);
        create.set_delete_oldest_messages(false);
        create.set_restore_messages(true);
        // Live frames go out at QoS 0 and are worth nothing later, so they take no room in the
        // store.
        create.set_persist_qos0(false);
        // The client id is fixed per unit so that a later run finds the messages this one left. It
        // also means one run per unit at a time: an MQTT broker closes the older connection when
        // the same id connects again.
        p.client = std::make_unique<mqtt::async_client>(uri, "kestrin-" + p.s.unit, create,
                                                        bus::persistence_folder(p.s.store_dir));
    } catch (const mqtt::exception& e) {
        error_ = "MQTT client: " + std::string(e.what());
        return false;
    }

    // The retained "false" is the will: the broker publishes it if the connection dies without a
    // proper disconnect, so the online topic does not stay "true" after a crash.
    p.link.attach(
        *p.client, p.s.bus, p.credentials, mqtt::message(p.topic_online, "false", 1, true), p.say,
        {"; chunks wait in the store, trying again every few seconds", " as unit " + p.s.unit,
         "connection to the broker lost; chunks wait in the store (" + p.s.store_dir + ")"});
    // Runs on the client's thread. The size is that of the whole payload, envelope included, the
    // same figure publish_chunk() added to the budget, so the two cancel out.
    p.delivery_listener.ok = [&p](const mqtt::token& t) {
        std::uint64_t size = 0;
        if (const auto* d = dynamic_cast<const mqtt::delivery_token*>(&t)) {
            if (const auto m = d->get_message()) {
                size = m->get_payload().size();
            }
        }
        std::lock_guard<std::mutex> g(p.lock);
        p.acknowledged += size;
        p.on_the_way -= p.on_the_way > 0 ? 1 : 0;
    };
    // The failed chunk's bytes are not reported as acknowledged, so the budget goes on counting
    // them until the next folder scan. A refusal ends the run at the next tick; other failures do
    // not.
    p.delivery_listener.fail = [&p](const mqtt::token& t) {
        std::lock_guard<std::mutex> g(p.lock);
        p.on_the_way -= p.on_the_way > 0 ? 1 : 0;
        if (bus::refused(t)) {
            p.refusal = "the broker refused " + p.topic_raw + ": " + bus::reason_text(t) +
                        " (may this user publish as unit " + p.s.unit + "? see the broker's ACL)";
        } else {
            ++p.lost_chunks;
        }
    };
    p.state_listener.ok = [](const mqtt::token&) {};
    p.state_listener.fail = [&p](const mqtt::token& t) {
        std::lock_guard<std::mutex> g(p.lock);
        // Keeps a refusal that is already there, so a reason given for the raw topic is not
        // replaced by this one.
        if (bus::refused(t) && p.refusal.empty()) {
            p.refusal = "the broker refused " + bus::topic(p.s.bus.prefix, p.s.unit, "online") +
                        ": " + bus::reason_text(t) + " (may this user publish as unit " + p.s.unit +
                        "? see the broker's ACL)";
        }
    };
    p.frames = std::make_unique<StreamDecoder>(
        OutputMode::json, [&p](const std::string& line) { p.publish_frame(line); });

    // What earlier runs left counts against the limit from the start.
    p.budget.set_used(folder_bytes(bus::persistence_folder(p.s.store_dir)));
    p.last_scan = Clock::now();
    if (p.budget.used() > 0 || p.journal.recovered()) {
        p.say("store " + p.s.store_dir + ": " + megabytes(p.budget.used()) +
              " from an earlier run wait for the broker; sent first");
    }
    p.port_payload.clear();
    p.link.connect();
    return true;
}

// Called after every new connection, not just the first: during an outage the broker may have
// published the will, and the retained "false" has to be replaced.
void BusPublisher::Impl::publish_state() {
    try {
        client->publish(mqtt::make_message(topic_online, "true", 1, true), nullptr, state_listener);
        if (!port_payload.empty()) {
            client->publish(mqtt::make_message(topic_port, port_payload, 1, true), nullptr,
                            state_listener);
        }
    } catch (const mqtt::exception&) {
        // The connection went again; the next connection says it again.
    }
}

// Works on the line's text without parsing the JSON: the kind must be the first key and the line
// must end in a brace. An empty line fails the compare, so back() is not reached on it.
void BusPublisher::Impl::publish_frame(const std::string& line) {
    if (!link.connected()) {
        return;  // live values only: the raw chunks carry everything
    }
    static const std::string head = "{\"kind\":\"";
    if (line.compare(0, head.size(), head) != 0 || line.back() != '}') {
        return;
    }
    // The head is 9 characters long; in {"kind":"LLH_POS",... the next quote is at 16, which
    // leaves the 7 characters LLH_POS.
    const std::string kind = line.substr(head.size(), line.find('"', head.size()) - head.size());
    for (const KindTopics& k : kind_topics) {
        if (kind != k.kind) {
            continue;
        }
        // Reopens the object to append the time: {"kind":"LLH_POS",...} becomes
        // {"kind":"LLH_POS",...,"t":"..."}.
        std::string payload = line;
        payload.pop_back();
        payload += ",\"t\":\"" + bus::utc_text(last_rx_ms) + "\"}";
        try {
            client->publish(mqtt::make_message(bus::topic(s.bus.prefix, s.unit, k.first), payload,
                                               0, k.retained));
            if (k.second != nullptr) {
                client->publish(mqtt::make_message(bus::topic(s.bus.prefix, s.unit, k.second),
                                                   payload, 0, false));
            }
        } catch (const mqtt::exception&) {
            // Lost with the connection; nothing to keep.
        }
        return;
    }
}

// The bytes are in the journal before the decoder sees them, so no live frame is published from
// bytes the store failed to take. With a first byte at 5000 ms, bytes at 5999 join the chunk,
// while bytes at 6000 close it first and start another.
bool BusPublisher::add(const std::uint8_t* data, std::size_t size) {
    Impl& p = *impl_;
    if (size == 0) {
        return true;
    }
    p.last_rx_ms = bus::now_unix_ms();
    // A chunk spans at most a second: bytes that come later start the next.
    if (!p.journal.bytes().empty() && p.last_rx_ms - p.journal.first_ms() >= chunk_span_ms &&
        !p.publish_chunk(error_)) {
        return false;
    }
    if (!p.journal.append(data, size, p.last_rx_ms, error_)) {
        error_ = "store: " + error_;
        return false;
    }
    p.frames->feed(data, size);
    return true;
}

// Needs a non-empty journal, which each caller checks. False means the client or the journal
// failed; a full store is no failure here, it only counts the chunk as dropped, and finish()
// reports the total.
bool BusPublisher::Impl::publish_chunk(std::string& error) {
    bus::ChunkHeader h;
    h.seq = journal.seq();
    h.t_ms = journal.last_ms();
    h.n = journal.bytes().size();
    h.store = journal.store_id();
    std::string payload = bus::encode_chunk(h, journal.bytes());
    const std::uint64_t size = payload.size();
    if (!budget.fits(size)) {
        if (!dropping) {
            say("error: the store is full (" + megabytes(budget.used()) + " of " +
                megabytes(budget.limit()) + "): chunk " + std::to_string(h.seq) +
                " and those after it are not kept until the broker takes what waits; archives "
                "list them as a gap");
        }
        dropping = true;
        ++dropped;
        // The journal moves on although nothing was published, so the sequence number is used up
        // and readers can see the gap.
        return journal.next(error);
    }
    if (dropping) {
        say("the store has room again: chunks are kept from chunk " + std::to_string(h.seq) +
            " on");
        dropping = false;
    }
    // journal.next() runs only after the client has taken the chunk. If publish throws, the bytes
    // are still in the journal.
    try {
        client->publish(mqtt::make_message(topic_raw, std::move(payload), 1, false), nullptr,
                        delivery_listener);
    } catch (const mqtt::exception& e) {
        error = "MQTT client: chunk " + std::to_string(h.seq) + " not taken: " + e.what();
        return false;
    }
    {
        std::lock_guard<std::mutex> g(lock);
        ++on_the_way;
    }
    budget.add(size);
    return journal.next(error);
}

// The order matters: a refusal ends the run before anything more is sent, the link is turned
// before its state is used, and acknowledged bytes leave the budget before its level is judged.
bool BusPublisher::tick() {
    Impl& p = *impl_;
    std::string refusal;
    std::uint64_t acknowledged = 0, on_the_way = 0;
    {
        // Copies the shared values and lets go of the lock at once, so callbacks are not held up
        // by the publishing and disk work below. The swap also resets the count, so each byte is
        // subtracted once.
        std::lock_guard<std::mutex> g(p.lock);
        refusal = p.refusal;
        std::swap(acknowledged, p.acknowledged);
        on_the_way = p.on_the_way;
    }
    if (!refusal.empty()) {
        error_ = refusal;
        return false;
    }
    bool came_up = false;
    if (!p.link.turn(came_up, error_)) {
        return false;
    }
    const auto now = Clock::now();
    // publish_state() sends the port state as well, so the pending change is settled and need not
    // go out a second time.
    if (came_up) {
        p.publish_state();
        p.port_changed = false;
    }
    if (p.link.connected() && p.port_changed) {
        p.port_changed = false;
        try {
            p.client->publish(mqtt::make_message(p.topic_port, p.port_payload, 1, true), nullptr,
                              p.state_listener);
        } catch (const mqtt::exception&) {
            // Kept pending, so a later tick tries again.
            p.port_changed = true;
        }
    }

    // A chunk recovered from an earlier run is complete as it stands and goes out whatever its
    // age.
    if (!p.journal.bytes().empty() &&
        (p.journal.recovered() || bus::now_unix_ms() - p.journal.first_ms() >= chunk_span_ms ||
         bus::now_unix_ms() - p.journal.last_ms() >= chunk_quiet_ms) &&
        !p.publish_chunk(error_)) {
        return false;
    }

    // Chunks of earlier runs have no listener in this run, so their acknowledgements do not show
    // up here; the scan below is what frees their share. It also replaces the running sum of
    // payload sizes with the real file sizes.
    p.budget.remove(acknowledged);
    if (on_the_way == 0 && now - p.last_scan >= scan_interval) {
        p.budget.set_used(folder_bytes(bus::persistence_folder(p.s.store_dir)));
        p.last_scan = now;
    }
    bus::StoreBudget::Level level{};
    // Speaks only when the level changes, not at every tick; the full store is announced by
    // publish_chunk().
    if (p.budget.level_changed(level) && level == bus::StoreBudget::Level::warning) {
        p.say("warning: the store is over " + std::to_string(bus::store_warning_percent) +
              " % full (" + megabytes(p.budget.used()) + " of " + megabytes(p.budget.limit()) +
              "): is the broker reachable?");
    }
    return true;
}

void BusPublisher::cut() {
    Impl& p = *impl_;
    if (!p.journal.bytes().empty() && !p.publish_chunk(error_)) {
        // Said by the next tick, which ends the run.
        std::lock_guard<std::mutex> g(p.lock);
        p.refusal = error_;
    }
}

// Sends nothing itself: the next tick with a connection does, so of several changes between two
// ticks only the last is published. The time is that of the change, not of the sending. state goes
// in unescaped and must be a plain word; port and cause are escaped.
void BusPublisher::port_state(const std::string& state, const std::string& cause) {
    Impl& p = *impl_;
    p.port_payload = "{\"state\":\"" + state + "\",\"port\":" + json_text(p.s.port) +
                     ",\"cause\":" + (cause.empty() ? std::string("null") : json_text(cause)) +
                     ",\"t\":\"" + bus::utc_text(bus::now_unix_ms()) + "\"}";
    p.port_changed = true;
}

// Publishes the last chunk, then ticks once more so that a pending port state such as "closed"
// goes out before the unit is declared offline.
bool BusPublisher::finish(std::chrono::milliseconds wait) {
    Impl& p = *impl_;
    bool ok = true;
    if (!p.journal.bytes().empty() && !p.publish_chunk(error_)) {
        ok = false;
    }
    tick();
    const auto until = Clock::now() + wait;
    bool connected = false;
    std::uint64_t on_the_way = 0;
    while (true) {
        connected = p.link.connected();
        {
            std::lock_guard<std::mutex> g(p.lock);
            on_the_way = p.on_the_way;
        }
        // Without a connection no acknowledgement can come, so waiting ends at once; the chunks
        // stay in the store.
        if (!connected || on_the_way == 0 || Clock::now() >= until) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (connected) {
        // A proper disconnect makes the broker discard the will, so "false" has to be published by
        // hand first. Both waits here have their own limit on top of the loop's: with wait at 2 s
        // the three can add up to about 6 s.
        try {
            p.client
                ->publish(mqtt::make_message(p.topic_online, "false", 1, true), nullptr,
                          p.state_listener)
                ->wait_for(wait);
            p.client->disconnect()->wait_for(wait);
        } catch (const mqtt::exception&) {
            // Gone meanwhile: the broker sends the will instead.
        }
    }
    if (on_the_way > 0 || !connected) {
        p.say(std::to_string(on_the_way) + " chunks of this run wait in the store " +
              p.s.store_dir + " for the broker; the next run with this store sends them");
    }
    // Replaces an earlier error text; chunks still waiting in the store do not make the result
    // false, dropped ones do.
    if (p.dropped > 0) {
        error_ = std::to_string(p.dropped) + " chunks were not kept: the store was full";
        ok = false;
    }
    return ok;
}

}  // namespace kestrin
