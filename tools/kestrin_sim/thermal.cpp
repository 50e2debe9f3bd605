/*
 * Turns a chamber profile, given as a cycle spec or as CSV text, into a list of set-points and
 * derives from it the board's temperature, the supply current and the fall in C/N0. Both parsers
 * refuse times that do not rise, because the interpolation in chamber_setpoint relies on them.
 * thermal_start puts the state at time 0 and has to run before the first thermal_step, which moves
 * temperature, time and noise on; the other functions only read the state. thermal_fill lowers the
 * C/N0 it finds in the Fix and replaces temperature and current, so it takes effect only after
 * tracking_fill.
 */
#include "tools/kestrin_sim/thermal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "common/number_arg.h"
#include "tools/kestrin_sim/tracking.h"

namespace kestrin::sim {

namespace {

constexpr double default_dwell_s = 2 * 3600.0;
constexpr double default_ramp_s = 3600.0;
constexpr int max_cycles = 1000;
// Chamber set-points a profile may ask for: wider than any chamber, narrow
// enough to catch a column of another unit.
constexpr double setpoint_min_c = -200.0;
constexpr double setpoint_max_c = 300.0;

// A number of a profile's CSV file: any form from_chars reads, as a
// chamber's export may write one (the command line's are decimal_arg's).
std::optional<double> number(std::string_view s) {
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops at the first character it cannot use, so the end pointer is what rejects
    // "12x". It also reads "inf" and "nan", which isfinite turns away.
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

// Keeps empty parts: "a::b" gives three and an empty string gives one, so the result is never
// empty. The parts are views into the caller's text, which must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    while (true) {
        const std::size_t at = s.find(sep);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) {
            return parts;
        }
        s.remove_prefix(at + 1);
    }
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    // A '\r' goes too, so files with CRLF line ends read like those with LF.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

bool setpoint_ok(double c) {
    return c >= setpoint_min_c && c <= setpoint_max_c;
}

}  // namespace

bool is_thermal_cycle(const std::string& spec) {
    return spec.rfind("cycle:", 0) == 0;
}

std::optional<ThermalProfile> parse_thermal_cycle(const std::string& spec, std::string& error) {
    // Skips the six characters of "cycle:" without looking at them, so is_thermal_cycle must have
    // accepted spec before; substr throws on a spec shorter than that.
    const auto fields = split(std::string_view(spec).substr(6), ':');
    const auto lo = fields.size() >= 3 ? decimal_arg(fields[0]) : std::nullopt;
    const auto hi = fields.size() >= 3 ? decimal_arg(fields[1]) : std::nullopt;
    const auto n = fields.size() >= 3 ? decimal_arg(fields[2]) : std::nullopt;
    const auto dwell =
        fields.size() >= 4 ? parse_duration(fields[3]) : std::optional<double>(default_dwell_s);
    const auto ramp =
        fields.size() >= 5 ? parse_duration(fields[4]) : std::optional<double>(default_ramp_s);
    // The tests for missing values stand first because the later terms dereference them. Once n is
    // known to be whole and within 1..max_cycles, the cast to int below loses nothing.
    if (fields.size() < 3 || fields.size() > 5 || !lo || !hi || !n || !dwell || !ramp ||
        *lo >= *hi || !setpoint_ok(*lo) || !setpoint_ok(*hi) || *n < 1 || *n > max_cycles ||
        *n != std::floor(*n) || *dwell <= 0 || *ramp <= 0) {
        error = "expected cycle:LO:HI:N[:DWELL[:RAMP]], LO < HI in deg C, N cycles 1.." +
                std::to_string(max_cycles) + ", DWELL and RAMP durations above 0 (2h, 90m, 600s)";
        return std::nullopt;
    }
    ThermalProfile p;
    double t = 0;
    p.points.push_back({t, reference_temperature_c});
    // Each cycle adds four points, the two ends of each dwell. With the defaults, cycle:-20:50:1
    // gives (0, 20), (3600, 50), (10800, 50), (14400, -20), (21600, -20) and, from the push after
    // the loop, (25200, 20).
    for (int i = 0; i < static_cast<int>(*n); ++i) {
        for (double c : {*hi, *lo}) {
            t += *ramp;
            p.points.push_back({t, c});
            t += *dwell;
            p.points.push_back({t, c});
        }
    }
    p.points.push_back({t + *ramp, reference_temperature_c});
    return p;
}

std::optional<ThermalProfile> parse_thermal_csv(const std::string& text, std::string& error) {
    ThermalProfile p;
    int line_no = 0;
    for (std::string_view line : split(text, '\n')) {
        // Counted before blank lines are skipped, so the number in an error message is the line's
        // place in the text.
        ++line_no;
        line = trimmed(line);
        if (line.empty()) {
            continue;
        }
        const auto cells = split(line, ',');
        const auto t = cells.size() == 2 ? number(trimmed(cells[0])) : std::nullopt;
        const auto c = cells.size() == 2 ? number(trimmed(cells[1])) : std::nullopt;
        if (!t || !c) {
            // Only the very first line may be a header, and it needs two cells as well; after a
            // leading blank line the same text is an error.
            if (line_no == 1 && p.points.empty() && cells.size() == 2) {
                continue;  // a header
            }
            error = "line " + std::to_string(line_no) + ": expected time,setpoint (seconds, deg C)";
            return std::nullopt;
        }
        // The first time may lie above 0. An equal time is refused as well as an earlier one,
        // since chamber_setpoint divides by the difference between neighbours.
        if (!setpoint_ok(*c) || *t < 0 || (!p.points.empty() && *t <= p.points.back().t)) {
            error = "line " + std::to_string(line_no) +
                    ": times must rise from 0 and set-points lie within -200..300 deg C";
            return std::nullopt;
        }
        p.points.push_back({*t, *c});
    }
    if (p.points.empty()) {
        error = "no set-points";
        return std::nullopt;
    }
    return p;
}

double chamber_setpoint(const ThermalProfile& p, double t) {
    const auto& pts = p.points;
    if (pts.empty()) {
        return reference_temperature_c;
    }
    if (t <= pts.front().t) {
        return pts.front().c;
    }
    // Finds the first point later than t. The front was dealt with above, so there is a point
    // before it to start from. Between (0, 20) and (3600, 50), t = 900 gives 20 + 30 * 900 / 3600
    // = 27.5.
    const auto after = std::upper_bound(pts.begin(), pts.end(), t,
                                        [](double v, const ThermalPoint& q) { return v < q.t; });
    if (after == pts.end()) {
        return pts.back().c;
    }
    const ThermalPoint& a = *(after - 1);
    const ThermalPoint& b = *after;
    return a.c + (b.c - a.c) * (t - a.t) / (b.t - a.t);
}

// Does not reseed st.rng: a second start on the same state goes on with the random sequence and
// gets other noise.
void thermal_start(const ThermalConfig& c, ThermalState& st) {
    st.since_start = 0;
    st.board_c = chamber_setpoint(c.profile, 0) + c.board_offset_c;
    st.noise_ma = c.current_noise_ma * st.rng.normal();
}

void thermal_step(const ThermalConfig& c, ThermalState& st, double dt) {
    // The chamber's air moves linearly over one step, so the lag is solved
    // against the step's middle set-point: exact enough at 1 s against a
    // lag of minutes.
    const double target = chamber_setpoint(c.profile, st.since_start + dt / 2) + c.board_offset_c;
    // The share of the distance to the target that is left after dt. With a lag of 600 s and a
    // step of 1 s it is about 0.9983, so a board 10 K away closes in by some 0.017 K. A lag of 0
    // makes the board follow at once and avoids the division.
    const double keep = c.lag_s > 0 ? std::exp(-dt / c.lag_s) : 0.0;
    st.board_c = target + (st.board_c - target) * keep;
    st.since_start += dt;
    st.noise_ma = c.current_noise_ma * st.rng.normal();
}

double model_current_ma(const ThermalConfig& c, const ThermalState& st, bool antenna_fed) {
    const double i20 = c.current_20c_ma + (antenna_fed ? antenna_feed_current : 0);
    // The slope acts on the antenna's feed too: with the defaults, a fed antenna and a board at 70
    // C, 137 mA * 1.04 = 142.48 mA. The current step is added afterwards and does not scale with
    // temperature.
    double i = i20 * (1.0 + c.current_slope * (st.board_c - reference_temperature_c) / 100.0);
    if (c.current_step && st.since_start >= c.current_step->at) {
        i += c.current_step->ma;
    }
    return i;
}

// A board exactly at the limit still holds lock, and without a limit it is never lost.
bool lock_lost(const ThermalConfig& c, const ThermalState& st) {
    return c.lose_lock_above_c && st.board_c > *c.lose_lock_above_c;
}

void thermal_fill(const ThermalConfig& c, const ThermalState& st, Fix& fix) {
    fix.rx_temp = st.board_c;
    fix.rx_i =
        static_cast<int>(std::lround(model_current_ma(c, st, fix.ant_current) + st.noise_ma));
    // A board below 20 C gains nothing. At 60 C the default 0.05 per kelvin takes 2 dB-Hz off
    // every channel that has a satellite, down to 0 at the lowest and not to cn0_min.
    const double hot = std::max(0.0, st.board_c - reference_temperature_c);
    const int drop = static_cast<int>(std::lround(c.cn0_per_k * hot));
    for (TrackedChannel& ch : fix.channels) {
        if (ch.prn != 0) {
            ch.cn0 = std::max(0, ch.cn0 - drop);
        }
    }
}

}  // namespace kestrin::sim
