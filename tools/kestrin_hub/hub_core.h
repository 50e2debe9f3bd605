#pragma once
// The hub without its sockets: messages of the bus in, the state of every
// unit and its alarms kept, and out of it the page's messages (JSON text),
// the retained alarm states to publish and the lines of the alarm log. The
// program (main.cpp) only moves bytes between this, the broker and the
// pages, so everything here is tested without a network.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/kestrin_hub/alarm_engine.h"
#include "tools/kestrin_hub/alarm_log.h"
#include "tools/kestrin_hub/unit_state.h"

namespace kestrin::hub {

struct HubSettings {
    std::string prefix = "kestrin";
    std::vector<AlarmRule> rules;
    double stale_after = 5;        // s without a frame before a tile says its data is old
    std::size_t max_units = 1000;  // further unit names are ignored: memory stays bounded
    bool archive = false;          // the page links to the archive's days
};

struct Publish {
    std::string topic;
    std::string payload;  // retained, QoS 1
};

class HubCore {
  public:
    explicit HubCore(HubSettings settings);

    // Reads the alarm log (if any) and goes on appending to it. error also
    // tells of unreadable lines that were skipped, with true returned.
    bool open_log(const std::filesystem::path& path, std::string& error);

    // One message of the bus at hub time now. Messages outside the prefix,
    // of leaves the hub does not read, and its own alarm states are ignored.
    void on_message(std::string_view topic, std::string_view payload, double now);
    // The passing of time: duration alarms (offline, fix-lost).
    void tick(double now);
    // An acknowledgement from the page by a signed-in user.
    bool acknowledge(std::uint64_t id, const std::string& user, double now);

    // Page messages. The first three a page gets on connecting; then the
    // changed units since the last call, and the alarm list when it changed.
    std::string hello_json(const std::string& user, bool can_ack, bool login_required,
                           double now) const;
    std::string snapshot_json(double now) const;
    std::string alarms_json(double now) const;
    std::string take_updates_json(double now);  // empty when nothing changed
    bool take_alarms_changed();
    std::string tick_json(double now) const;

    std::vector<Publish> take_publishes();
    // Alarm log writes that failed since the last call.
    int take_log_failures();

    const std::map<std::string, UnitState>& units() const { return units_; }
    const AlarmEngine& alarms() const { return engine_; }
    const HubSettings& settings() const { return settings_; }
    const AlarmLog& log() const { return log_; }

    // The retained alarm state of one unit.
    std::string alarm_state_json(const std::string& unit, double now) const;
    // One unit as the page gets it; with history, its sparklines too.
    std::string unit_json(const UnitState& u, bool history) const;

  private:
    void record(std::vector<AlarmChange>& changes);
    void publish_alarm_state(const std::string& unit, double now);

    HubSettings settings_;
    std::map<std::string, UnitState> units_;
    std::set<std::string> dirty_;
    AlarmEngine engine_;
    AlarmLog log_;
    std::vector<Publish> publishes_;
    bool alarms_changed_ = false;
    int log_failures_ = 0;
};

// "<prefix>/<unit>/<leaf>" split; false for any other topic. The unit name
// is anyone's text: any bytes but '/', valid UTF-8, 1 to 128 bytes.
bool split_topic(std::string_view topic, std::string_view prefix, std::string_view& unit,
                 std::string_view& leaf);

}  // namespace kestrin::hub
