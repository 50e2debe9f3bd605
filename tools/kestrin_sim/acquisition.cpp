#include "tools/kestrin_sim/acquisition.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kestrin::sim {

namespace {

constexpr const char* kind_names[] = {"cold", "warm"};

// Quarters of PDOP when tracking holds no geometry of its own (fewer than
// four satellites above its mask): the figure for the first solution's four.
constexpr int fallback_pdop_quarters = 12;

}  // namespace

const char* start_kind_name(StartKind kind) {
    return kind_names[static_cast<int>(kind)];
}

double draw_fix_epoch(SimRandom& rng, TtffRange range, double started_at) {
    const double drawn = started_at + rng.uniform(range.min_s, range.max_s);
    const double epoch = std::ceil(drawn);
    // With a span of a second or more the whole second below lies inside.
    return epoch <= started_at + range.max_s ? epoch : std::floor(drawn);
}

Acquisition plan_acquisition(StartKind kind, double started_at, double fix_at,
                             const TrackingState& st) {
    Acquisition a;
    a.active = true;
    a.kind = kind;
    a.started_at = started_at;
    a.fix_at = fix_at;
    a.verify_at = fix_at + verify_after_s;

    Fix sky;
    tracking_fill(st, false, sky);
    std::array<std::size_t, wire::channel_count> order{};
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&sky](std::size_t p, std::size_t q) {
        return sky.channels[p].elevation > sky.channels[q].elevation;
    });
    const double ttff = fix_at - started_at;
    const double last_early = started_at + first_fix_sats * acquire_share * ttff;
    for (int j = 0; j < wire::channel_count; ++j) {
        const std::size_t k = order[static_cast<std::size_t>(j)];
        a.first_used[k] = j < first_fix_sats;
        a.acquired_at[k] = j < first_fix_sats
                               ? started_at + (j + 1) * acquire_share * ttff
                               : last_early + (j - first_fix_sats + 1) * later_acquire_step_s;
    }
    return a;
}

void acquisition_fill(const Acquisition& a, double t, Fix& fix) {
    if (!a.active) {
        return;
    }
    const bool solved = t >= a.fix_at;
    const bool verifying = t >= a.verify_at;
    int used = 0;
    int verified = 0;
    for (std::size_t k = 0; k < fix.channels.size(); ++k) {
        TrackedChannel& c = fix.channels[k];
        if (t < a.acquired_at[k]) {
            c = TrackedChannel{};
            continue;
        }
        c.pvt = solved && (c.pvt || a.first_used[k]);
        c.verif = c.pvt && verifying && (c.verif || a.first_used[k]);
        used += c.pvt ? 1 : 0;
        verified += c.verif ? 1 : 0;
    }
    fix.sats = used;
    fix.verified = used > 0 && verified >= first_fix_sats;
    if (solved) {
        fix.propag_time = 0;
        if (fix.pdop == 0) {
            fix.pdop = fallback_pdop_quarters / 4.0;
            fix.gdop = (fallback_pdop_quarters + 1) / 4.0;
        }
        return;
    }
    // No solution yet: the position fields all zero, which the frames show
    // as "No pos".
    fix.position_known = false;
    fix.x = fix.y = fix.z = 0;
    fix.vx = fix.vy = fix.vz = 0;
    fix.lat = fix.lon = fix.h = 0;
    fix.pdop = fix.gdop = 0;
    // A cold start knows no earlier solution; a warm one ages the last.
    fix.propag_time = a.kind == StartKind::cold ? propag_class_max : propag_class(t - a.started_at);
}

bool acquisition_over(const Acquisition& a, double t) {
    if (!a.active) {
        return true;
    }
    const double last = *std::max_element(a.acquired_at.begin(), a.acquired_at.end());
    return t >= last && t >= a.verify_at;
}

}  // namespace kestrin::sim
