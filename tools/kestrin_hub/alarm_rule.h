#pragma once
// Alarm limits as the operator writes them, one per --alarm or per line of
// an --alarm-file:
//   [UNIT:]METRIC OP LIMIT [hysteresis H] [for Ns]
// METRIC is a supply or fix value (temperature, current, voltage,
// satellites, cn0-mean) compared with > or <, or a duration (fix-lost,
// offline) compared with > and given in seconds ("30s"). Without UNIT the
// limit holds for every unit. A value alarm is raised once the value has
// been past the limit for the hold time ("for", default 3 s) and cleared
// once it has been back by the hysteresis (default per metric) for as long,
// so one noisy value neither raises nor clears it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::hub {

enum class Metric { temperature, current, voltage, satellites, cn0_mean, fix_lost, offline };

struct MetricEntry {
    Metric metric;
    const char* name;
    const char* unit;           // shown after values
    double default_hysteresis;  // in the metric's unit
    bool duration;              // seconds since an event, compared with '>' only
};

inline constexpr MetricEntry metric_table[] = {
    {Metric::temperature, "temperature", "C", 1.0, false},
    {Metric::current, "current", "mA", 10.0, false},
    {Metric::voltage, "voltage", "V", 0.05, false},
    {Metric::satellites, "satellites", "", 1.0, false},
    {Metric::cn0_mean, "cn0-mean", "dB-Hz", 1.0, false},
    {Metric::fix_lost, "fix-lost", "s", 0.0, true},
    {Metric::offline, "offline", "s", 0.0, true},
};

const MetricEntry& metric_entry(Metric m);

struct AlarmRule {
    std::string unit;  // empty: every unit
    Metric metric = Metric::temperature;
    bool above = true;  // '>' (else '<')
    double limit = 0;
    double hysteresis = 0;
    double hold = 3;   // s
    std::string text;  // the rule as written, without the unit: its name in lists and logs

    bool applies_to(std::string_view unit_name) const { return unit.empty() || unit == unit_name; }
};

// One rule; on failure nothing and error says why.
std::optional<AlarmRule> parse_alarm_rule(std::string_view text, std::string& error);

// A file of rules: one a line, '#' starts a comment, blank lines skipped.
// Errors name the line.
bool parse_alarm_rules(std::string_view file_text, std::vector<AlarmRule>& out, std::string& error);

}  // namespace kestrin::hub
