/*
 * Writes a finished ThermalResult as one "thermal" object: the settings and frame counts, the
 * plateaus with their resets, the ramps, and the current fit. It goes through the result once, in
 * stored order, and changes nothing in it. Values that were not measured are written as null, so a
 * reader can tell them from a real 0.
 */
#include "tools/kestrin_report/thermal_json.h"

#include <cmath>

namespace kestrin::report {

namespace {

void stats(JsonWriter& j, std::string_view key, const RunningStats& s) {
    // With no samples the mean and the extremes mean nothing, so the whole object gives way to
    // null under the same key.
    if (s.n == 0) {
        j.null(key);
        return;
    }
    j.begin_object(key);
    j.number("mean", s.mean);
    j.number("sigma", s.sigma());
    j.number("min", s.min);
    j.number("max", s.max);
    j.end_object();
}

}  // namespace

void write_thermal(JsonWriter& j, const ThermalResult& th) {
    j.begin_object("thermal");
    j.number("plateau_band_c", th.settings.band_c);
    j.number("plateau_min_s", th.settings.min_s);
    j.number("status_frames", static_cast<std::int64_t>(th.status_frames));
    j.number("saturated_frames", static_cast<std::int64_t>(th.saturated));
    j.begin_array("plateaus");
    for (const PlateauFigures& f : th.plateaus) {
        const Plateau& p = f.plateau;
        j.begin_object();
        j.number("start", p.start);
        j.number("end", p.end);
        j.number("mean_c", p.mean_c);
        j.number("min_c", p.min_c);
        j.number("max_c", p.max_c);
        j.boolean("saturated", p.saturated);
        j.number("frames", static_cast<std::int64_t>(f.frames));
        j.number("fixes", static_cast<std::int64_t>(f.fixes));
        // A share from 0 to 1, not the percentage that the availability-min limit is given in.
        j.number("availability", f.availability());
        stats(j, "current_ma", f.current_ma);
        stats(j, "voltage_v", f.voltage_v);
        stats(j, "tracked", f.tracked);
        // Can be empty on a plateau that has frames, since a frame without tracked channels adds
        // no C/N0.
        if (f.cn0.n > 0) {
            j.number("mean_cn0", f.cn0.mean);
        } else {
            j.null("mean_cn0");
        }
        j.begin_array("starts");
        for (const PlateauStart& s : f.starts) {
            j.begin_object();
            j.number("gps_seconds", s.at);
            if (s.ttff) {
                j.number("ttff", *s.ttff);
            } else {
                j.null("ttff");
            }
            j.end_object();
        }
        j.end_array();
        // Without a truth the key is left out altogether. With one but no judged fix, the object
        // is there with a count of 0 and four nulls.
        if (th.judged) {
            j.begin_object("pos3d");
            j.number("count", static_cast<std::int64_t>(f.judged));
            // The first pair spells out its type so that the list's element type can be deduced;
            // the others follow it.
            for (const auto& [key, v] : {std::pair<const char*, double>{"mean", f.err_mean},
                                         {"rms", f.err_rms},
                                         {"p95", f.err_p95},
                                         {"max", f.err_max}}) {
                if (f.judged > 0) {
                    j.number(key, v);
                } else {
                    j.null(key);
                }
            }
            j.end_object();
        }
        j.end_object();
    }
    j.end_array();
    j.begin_array("ramps");
    for (const Ramp& r : th.ramps) {
        j.begin_object();
        j.number("start", r.start);
        j.number("end", r.end);
        j.number("from_c", r.from_c);
        j.number("to_c", r.to_c);
        // Signed: from 20 C to -20 C in 1800 s is -80 K/h.
        j.number("rate_k_per_h", r.rate_k_per_h());
        j.end_object();
    }
    j.end_array();
    if (th.current_fit.valid()) {
        j.begin_object("current_fit");
        j.number("ma_per_k", th.slope.ma_per_k);
        j.number("percent_per_100k", th.slope.percent_per_100k);
        j.number("current_at_20c_ma", th.slope.current_at_20c_ma);
        j.number("r_squared", th.slope.r_squared);
        // The frames in the fit, which leaves out the saturated ones, so it can be lower than
        // status_frames.
        j.number("frames", static_cast<std::int64_t>(th.current_fit.n));
        j.end_object();
    } else {
        j.null("current_fit");
    }
    j.end_object();
}

}  // namespace kestrin::report
