#pragma once
// The receiver in a thermal chamber: the chamber follows a set-point profile,
// the board follows the chamber with a thermal lag and sits some degrees
// above it, and the supply current, the C/N0 and (as a fault to test with)
// the lock follow the board's temperature. A plain state record and one step
// function, deterministic for a seed, like tracking.h.
//
// Current: I(T) = I20 * (1 + slope * (T - 20 C) / 100 K) + noise + step,
// with I20 the current at 20 C (the antenna's feed added while it is fed), slope a
// share per 100 K (0.08: +8 % per 100 K) and T the board's true temperature.
// C/N0: cn0_per_k dB-Hz less per kelvin above 20 C. The frame carries -64 to
// +63.5 C; the board's true temperature goes beyond that, the frame saturates.
#include <optional>
#include <string>
#include <vector>

#include "tools/kestrin_sim/fix.h"
#include "tools/kestrin_sim/sim_random.h"

namespace kestrin::sim {

// Chamber set-point against time since power-up, linear between its points
// and held before the first and after the last.
struct ThermalPoint {
    double t = 0;  // s since power-up
    double c = 0;  // deg C
};

struct ThermalProfile {
    std::vector<ThermalPoint> points;  // times strictly rising; empty: no chamber
};

double chamber_setpoint(const ThermalProfile& p, double t);

// "cycle:LO:HI:N[:DWELL[:RAMP]]": from 20 C, N cycles of ramp to HI, dwell,
// ramp to LO, dwell, then back to 20 C; DWELL and RAMP are durations ("2h",
// "90m", "3600"; defaults 2 h and 1 h). Anything else names a CSV file of
// "time,setpoint" lines (s, deg C; an optional header line), read by the
// caller and given to parse_thermal_csv. nullopt and the reason on error.
std::optional<ThermalProfile> parse_thermal_cycle(const std::string& spec, std::string& error);
bool is_thermal_cycle(const std::string& spec);
std::optional<ThermalProfile> parse_thermal_csv(const std::string& text, std::string& error);

constexpr double reference_temperature_c = 20.0;
constexpr double default_board_offset_c = 5.0;
constexpr double default_thermal_lag_s = 600.0;
constexpr double default_current_20c_ma = 125.0;  // antenna unfed
constexpr double default_current_slope = 0.08;    // +8 % per 100 K
constexpr double default_current_noise_ma = 0.8;
constexpr double default_cn0_per_k = 0.05;  // dB-Hz per kelvin above 20 C

struct CurrentStep {
    double at = 0;  // s since power-up
    double ma = 0;  // added from then on
};

struct ThermalConfig {
    ThermalProfile profile;  // empty: the board's values drift as tracking.h has them
    double board_offset_c = default_board_offset_c;
    double lag_s = default_thermal_lag_s;
    double current_20c_ma = default_current_20c_ma;
    double current_slope = default_current_slope;
    double current_noise_ma = default_current_noise_ma;
    double cn0_per_k = default_cn0_per_k;
    std::optional<double> lose_lock_above_c;  // no lock while the board is hotter
    std::optional<CurrentStep> current_step;

    bool active() const { return !profile.points.empty(); }
};

struct ThermalState {
    explicit ThermalState(std::uint32_t seed) : rng(seed) {}

    SimRandom rng;
    double since_start = 0;  // s since power-up
    double board_c = 0;      // the board's true temperature
    double noise_ma = 0;     // this epoch's current noise
};

// The board at the chamber's first set-point plus its offset, as after a
// night in the closed chamber.
void thermal_start(const ThermalConfig& c, ThermalState& st);
// Advances by dt seconds (the board's first-order lag solved exactly).
void thermal_step(const ThermalConfig& c, ThermalState& st, double dt);

// The current without its noise: what the truth log gives as the model.
double model_current_ma(const ThermalConfig& c, const ThermalState& st, bool antenna_fed);

// True while the board is too hot to hold lock (the fault asked for).
bool lock_lost(const ThermalConfig& c, const ThermalState& st);

// Applies temperature, current and the C/N0's fall to fix; fix.ant_current
// says whether the antenna is fed.
void thermal_fill(const ThermalConfig& c, const ThermalState& st, Fix& fix);

}  // namespace kestrin::sim
