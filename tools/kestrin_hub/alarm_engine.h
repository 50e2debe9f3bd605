#pragma once
// The alarms of every unit under the operator's rules: raised once a value
// has been past its limit for the hold time, cleared once it has been back
// by the hysteresis for as long, each with its start, end and peak, and an
// acknowledgement by a named user. Plain state: the hub feeds it values and
// the time, and gets back the events it must log, publish and show.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/kestrin_hub/alarm_rule.h"
#include "tools/kestrin_hub/unit_state.h"

namespace kestrin::hub {

// One alarm from raise to clear (and after, until it drops off the list).
struct AlarmRecord {
    std::uint64_t id = 0;
    std::string unit;
    std::string rule;  // AlarmRule::text
    Metric metric = Metric::temperature;
    bool above = true;
    double start = 0;
    std::optional<double> end;  // nothing while active
    double peak = 0;            // furthest value past the limit (a duration for fix-lost, offline)
    std::string acked_by;       // empty until acknowledged
    double acked_at = 0;

    bool active() const { return !end.has_value(); }
};

enum class AlarmEvent { raised, cleared, acknowledged };
const char* alarm_event_name(AlarmEvent e);

struct AlarmChange {
    AlarmEvent event;
    AlarmRecord record;  // as it is after the event
    double t = 0;
};

class AlarmEngine {
  public:
    explicit AlarmEngine(std::vector<AlarmRule> rules) : rules_(std::move(rules)) {}

    // Evaluates every rule that applies to u at hub time now, appending
    // what happened to changes.
    void evaluate(const UnitState& u, double now, std::vector<AlarmChange>& changes);

    // An acknowledgement of alarm id by user: false when there is no such
    // alarm or it was already acknowledged.
    bool acknowledge(std::uint64_t id, const std::string& user, double now,
                     std::vector<AlarmChange>& changes);

    // Alarms read back from the log at start: those still active go on as
    // raised (their rule still holding) until their values clear them; the
    // rest only fill the list. next_id continues after the largest.
    void restore(const std::vector<AlarmRecord>& records);

    // Alarms of the list, newest first, at most limit.
    std::vector<const AlarmRecord*> recent(std::size_t limit) const;
    // The alarm of unit under rule text now active, if any.
    std::vector<const AlarmRecord*> of_unit(const std::string& unit) const;
    bool unit_in_alarm(const std::string& unit) const;
    // The active alarm of unit under the rule named rule_text, or null.
    const AlarmRecord* active(const std::string& unit, const std::string& rule_text) const;

    const std::vector<AlarmRule>& rules() const { return rules_; }

  private:
    struct Track {
        std::optional<double> pending_since;  // condition for the next transition holds since
        double pending_peak = 0;              // furthest value while waiting to raise
        std::uint64_t active_id = 0;          // 0: not raised
    };

    void step(const AlarmRule& rule, Track& track, const std::string& unit, double value,
              bool beyond, bool back, double hold, double raise_start, double now,
              std::vector<AlarmChange>& changes);
    void forget_old();

    std::vector<AlarmRule> rules_;
    std::map<std::pair<std::string, std::string>, Track> tracks_;  // (unit, rule text)
    std::map<std::uint64_t, AlarmRecord> records_;
    std::uint64_t next_id_ = 1;
    static constexpr std::size_t kept_records = 500;
};

}  // namespace kestrin::hub
