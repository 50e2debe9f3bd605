#pragma once
// A start of the receiver: after power-up or a reset it holds no solution
// and tracks nothing, acquires satellites one by one, reaches its first fix
// ("GPS pos") after a time drawn for the kind of start and, a little later,
// a verified one ("Verif GPS pos"). A plain record, planned once at the
// start and applied to every epoch's fix until tracking takes over again.
#include <array>
#include <cstdint>

#include "tools/kestrin_sim/fix.h"
#include "tools/kestrin_sim/sim_random.h"
#include "tools/kestrin_sim/tracking.h"

namespace kestrin::sim {

// Cold: almanac and ephemeris forgotten (factory reset, power-up). Warm: a
// restart with what the receiver knew (receiver reset after a fix).
enum class StartKind { cold, warm };

const char* start_kind_name(StartKind kind);

// Range of the time from the start to the first solution, s.
struct TtffRange {
    double min_s = 0;
    double max_s = 0;
};

constexpr TtffRange default_ttff_cold{40, 90};
constexpr TtffRange default_ttff_warm{15, 35};
// Epochs fall on whole seconds, so a range must hold at least one of them.
constexpr double ttff_min_span_s = 1.0;
constexpr double ttff_lowest_s = 1.0;
constexpr double ttff_highest_s = 3600.0;

// Timing of an acquisition, as shares of the time to first fix and seconds.
constexpr int first_fix_sats = 4;             // satellites of the first solution
constexpr double acquire_share = 0.15;        // satellite j of them at (j+1) * share * TTFF
constexpr double later_acquire_step_s = 3.0;  // the rest, one every step after them
constexpr double verify_after_s = 10.0;       // first fix to verified position

struct Acquisition {
    bool active = false;
    StartKind kind = StartKind::cold;
    double started_at = 0;  // GPS s of the power-up or reset
    double fix_at = 0;      // GPS s, a whole second: the first epoch with a solution
    double verify_at = 0;   // GPS s: position verified from here on
    std::array<double, wire::channel_count> acquired_at{};  // GPS s, per channel
    // The channels of the first solution, used from fix_at whatever their
    // elevation does meanwhile.
    std::array<bool, wire::channel_count> first_used{};
};

// The first epoch with a solution after a start at started_at: a whole
// second within [started_at + min, started_at + max], drawn uniformly.
// range.max_s - range.min_s >= ttff_min_span_s.
double draw_fix_epoch(SimRandom& rng, TtffRange range, double started_at);

// Plans the acquisition of the sky that tracking holds now: the channels
// highest in the sky first.
Acquisition plan_acquisition(StartKind kind, double started_at, double fix_at,
                             const TrackingState& st);

// Over a fix filled from tracking (tracking_fill) for GPS time t: what the
// receiver shows at t while acquiring. No solution before fix_at: position,
// velocity, DOPs and satellites used all zero; channels not yet acquired
// empty.
void acquisition_fill(const Acquisition& a, double t, Fix& fix);

// True once every channel is acquired and the position verified; from then
// on tracking alone decides.
bool acquisition_over(const Acquisition& a, double t);

}  // namespace kestrin::sim
