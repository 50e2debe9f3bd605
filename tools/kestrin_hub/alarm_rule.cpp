/*
 * Turns the operator's alarm lines into AlarmRule values. parse_alarm_rules cuts a file into lines
 * and hands those with content to parse_alarm_rule, which splits at the comparison sign, looks the
 * metric up in metric_table, then reads the limit and the option pairs after it. The table row
 * decides whether the limit is a plain number or a duration, and supplies the default hysteresis.
 * The views used on the way point into the caller's text, but a finished rule holds copies and may
 * outlive it.
 */
#include "tools/kestrin_hub/alarm_rule.h"

#include <cmath>
#include <cstdlib>

#include "common/number_arg.h"
#include "decoder/number_text.h"

namespace kestrin::hub {

namespace {

// '\r' counts as space so that lines ending in CR LF parse like others; '\n' is left out, as
// parse_alarm_rules has already cut there.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_space(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Seconds: "30s", "30", "2m", "1h".
std::optional<double> seconds(std::string_view s) {
    double factor = 1;
    // The suffix must go before decimal_arg sees the text: "2m" becomes "2" with factor 60 and
    // yields 120, while "30" keeps factor 1.
    if (!s.empty() && (s.back() == 's' || s.back() == 'm' || s.back() == 'h')) {
        factor = s.back() == 'm' ? 60 : s.back() == 'h' ? 3600 : 1;
        s.remove_suffix(1);
    }
    const auto v = decimal_arg(s);
    if (!v || *v < 0) {
        return std::nullopt;
    }
    return *v * factor;
}

std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_space(s[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < s.size() && !is_space(s[i])) {
            ++i;
        }
        // Trailing space leaves i equal to start at the end of the text; the check keeps an empty
        // word out of the list.
        if (i > start) {
            out.push_back(s.substr(start, i - start));
        }
    }
    return out;
}

// Numbers in rule names as people write them: 0 and 2.5, not 0.0.
std::string plain(double v) {
    std::string s = shortest(v);
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) {
        s.resize(s.size() - 2);
    }
    return s;
}

}  // namespace

const MetricEntry& metric_entry(Metric m) {
    for (const MetricEntry& e : metric_table) {
        if (e.metric == m) {
            return e;
        }
    }
    return metric_table[0];
}

std::optional<AlarmRule> parse_alarm_rule(std::string_view text, std::string& error) {
    const std::string_view all = trim(text);
    AlarmRule r;
    std::string_view s = all;
    // The comparison: the first '>' or '<'.
    const std::size_t op = s.find_first_of("<>");
    if (op == std::string_view::npos) {
        error = "alarm '" + std::string(all) + "': no '>' or '<'";
        return std::nullopt;
    }
    std::string_view left = trim(s.substr(0, op));
    // The last ':' divides, so a unit name may itself hold colons: "rack:3:voltage" gives unit
    // "rack:3" and metric "voltage".
    if (const std::size_t colon = left.rfind(':'); colon != std::string_view::npos) {
        r.unit = std::string(trim(left.substr(0, colon)));
        left = trim(left.substr(colon + 1));
        if (r.unit.empty()) {
            error = "alarm '" + std::string(all) + "': empty unit name before ':'";
            return std::nullopt;
        }
    }
    const MetricEntry* metric = nullptr;
    for (const MetricEntry& e : metric_table) {
        if (left == e.name) {
            metric = &e;
        }
    }
    if (metric == nullptr) {
        error = "alarm '" + std::string(all) + "': unknown value '" + std::string(left) +
                "' (temperature, current, voltage, satellites, cn0-mean, fix-lost, offline)";
        return std::nullopt;
    }
    r.metric = metric->metric;
    r.above = s[op] == '>';
    // Set before the options are read, so that a hysteresis option can override it.
    r.hysteresis = metric->default_hysteresis;
    const std::vector<std::string_view> rest = words(s.substr(op + 1));
    if (rest.empty()) {
        error = "alarm '" + std::string(all) + "': no limit after '" + s[op] + "'";
        return std::nullopt;
    }
    const auto limit = metric->duration ? seconds(rest[0]) : decimal_arg(rest[0]);
    if (!limit) {
        error = "alarm '" + std::string(all) + "': '" + std::string(rest[0]) + "' is not a " +
                (metric->duration ? "duration (30s)" : "number");
        return std::nullopt;
    }
    if (metric->duration && !r.above) {
        error = "alarm '" + std::string(all) + "': " + metric->name + " takes '>' only";
        return std::nullopt;
    }
    r.limit = *limit;
    // Options come in pairs after the limit in rest[0]. For a duration metric "hysteresis" matches
    // neither branch and is refused as an unknown word.
    for (std::size_t i = 1; i < rest.size(); i += 2) {
        if (i + 1 >= rest.size()) {
            error =
                "alarm '" + std::string(all) + "': '" + std::string(rest[i]) + "' needs a value";
            return std::nullopt;
        }
        if (rest[i] == "hysteresis" && !metric->duration) {
            const auto h = decimal_arg(rest[i + 1]);
            if (!h || *h < 0) {
                error = "alarm '" + std::string(all) + "': bad hysteresis '" +
                        std::string(rest[i + 1]) + "'";
                return std::nullopt;
            }
            r.hysteresis = *h;
        } else if (rest[i] == "for") {
            const auto d = seconds(rest[i + 1]);
            if (!d) {
                error = "alarm '" + std::string(all) + "': bad duration '" +
                        std::string(rest[i + 1]) + "'";
                return std::nullopt;
            }
            r.hold = *d;
        } else {
            error = "alarm '" + std::string(all) + "': unknown word '" + std::string(rest[i]) +
                    "' (hysteresis N, for Ns)";
            return std::nullopt;
        }
    }
    if (metric->duration) {
        r.hold = 0;  // the limit is the duration itself
    }
    // The rule's name: the metric, comparison and limit as written, plus
    // what differs from the defaults.
    r.text = std::string(metric->name) + (r.above ? ">" : "<") + std::string(rest[0]);
    // "temperature > 40 hysteresis 2 for 10s" is named "temperature>40 hysteresis 2 for 10s",
    // since 2 differs from the metric's 1.0 and 10 from 3. HubCore looks up active alarms by this
    // text, so its form must stay stable.
    if (!metric->duration && r.hysteresis != metric->default_hysteresis) {
        r.text += " hysteresis " + plain(r.hysteresis);
    }
    // The 3 has to match the default of AlarmRule::hold; "for 3s" written out then gives the same
    // name as leaving it away.
    if (!metric->duration && r.hold != 3) {
        r.text += " for " + plain(r.hold) + "s";
    }
    return r;
}

// Stops at the first bad line, but rules read before it stay in out, so on false the caller must
// not take out as a complete set.
bool parse_alarm_rules(std::string_view file_text, std::vector<AlarmRule>& out,
                       std::string& error) {
    int line_no = 0;
    while (!file_text.empty()) {
        const std::size_t end = file_text.find('\n');
        std::string_view line = file_text.substr(0, end);
        // Without a final newline end is npos: the line above took the whole rest, and an empty
        // view here ends the loop.
        file_text = end == std::string_view::npos ? std::string_view{} : file_text.substr(end + 1);
        ++line_no;
        // A '#' cuts the line wherever it stands, so a unit name in a file cannot contain one.
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) {
            line = line.substr(0, hash);
        }
        if (trim(line).empty()) {
            continue;
        }
        std::string why;
        auto rule = parse_alarm_rule(line, why);
        if (!rule) {
            error = "line " + std::to_string(line_no) + ": " + why;
            return false;
        }
        out.push_back(std::move(*rule));
    }
    return true;
}

}  // namespace kestrin::hub
