/*
 * Lays the thermal results out as text tables with one column per unit: an overview, one table per
 * plateau number, the ramps, and the current's fit. Plateaus and ramps are matched across units by
 * position alone, so the first plateau of one unit stands beside the first of the next whatever
 * their temperatures. Each row begins with its label and then gains one cell per unit in the order
 * of units; a skipped cell would shift the later units under the wrong heading, so missing values
 * are written as text. The result is empty when no unit has anything to report.
 */
#include "tools/kestrin_report/thermal_tables.h"

#include <algorithm>
#include <cmath>

#include "decoder/number_text.h"
#include "tools/kestrin_report/run_timeline.h"

namespace kestrin::report {

namespace {

// Infinities and NaN become a dash, such as the infinite extremes that a RunningStats holds before
// its first value.
std::string num(double v, int decimals) {
    return std::isfinite(v) ? fixed(v, 0, decimals) : "-";
}

// A single sample still gives full text: sigma is 0 below two values, so one reading of 5 at one
// decimal reads "5.0 (σ 0.0, 5.0 to 5.0)".
std::string stats_text(const RunningStats& s, int decimals) {
    if (s.n == 0) {
        return "-";
    }
    return num(s.mean, decimals) + " (σ " + num(s.sigma(), decimals) + ", " + num(s.min, decimals) +
           " to " + num(s.max, decimals) + ")";
}

// "none" means that no start was seen within the plateau, while "no fix" stands for a start that
// has no time to first fix. Two starts may read "35.2 s, no fix".
std::string starts_text(const PlateauFigures& f) {
    if (f.starts.empty()) {
        return "none";
    }
    std::string out;
    for (const PlateauStart& s : f.starts) {
        if (!out.empty()) {
            out += ", ";
        }
        out += s.ttff ? fixed(*s.ttff, 0, 1) + " s" : std::string("no fix");
    }
    return out;
}

// The unit with the most plateaus sets how many plateau tables there are; 0 gives none.
std::size_t most_plateaus(const std::vector<ThermalUnit>& units) {
    std::size_t n = 0;
    for (const ThermalUnit& u : units) {
        n = std::max(n, u.thermal->plateaus.size());
    }
    return n;
}

// The first cell heads the label column, so the heading has one cell more than there are units, as
// the rows do.
std::vector<std::string> head(const std::vector<ThermalUnit>& units, const std::string& first) {
    std::vector<std::string> h{first};
    for (const ThermalUnit& u : units) {
        h.push_back(u.name);
    }
    return h;
}

}  // namespace

std::string temperature_text(double c) {
    return fixed(c, 0, 1) + " °C";
}

std::vector<SummaryTable> thermal_tables(const std::vector<ThermalUnit>& units) {
    std::vector<SummaryTable> out;
    // This also holds for an empty list, so units.front() below always has a unit to refer to.
    if (std::none_of(units.begin(), units.end(),
                     [](const ThermalUnit& u) { return u.thermal->any(); })) {
        return out;
    }
    // The first unit's settings describe the plateaus of all columns, so the units are expected to
    // have been analysed with the same ones.
    const PlateauSettings& ps = units.front().thermal->settings;
    // One judged unit is enough to show the error rows in every plateau table; a unit with no
    // judged fixes then shows 0 and dashes.
    const bool judged = std::any_of(units.begin(), units.end(),
                                    [](const ThermalUnit& u) { return u.thermal->judged; });

    SummaryTable overview{"Temperature plateaus", head(units, ""), {}, {}};
    overview.notes.push_back("A plateau: the receiver's temperature within " +
                             fixed(ps.band_c, 0, 1) + " K for at least " + duration_text(ps.min_s) +
                             " (--plateau-band, --plateau-min), its edges trimmed to the frames "
                             "near its median; the ramps lie between.");
    overview.notes.push_back(
        "Per plateau: fix availability is the share of its status frames in GPS pos or Verif GPS "
        "pos; TTFF runs to the first fix after each reset seen within it (the conservative "
        "bound).");
    // Each row starts as its label alone; the loop adds the units' cells.
    std::vector<std::string> found{"Plateaus found"}, ramps{"Ramps"}, sat{"Saturated frames"};
    for (const ThermalUnit& u : units) {
        found.push_back(whole(static_cast<long long>(u.thermal->plateaus.size())));
        ramps.push_back(whole(static_cast<long long>(u.thermal->ramps.size())));
        sat.push_back(whole(static_cast<long long>(u.thermal->saturated)));
    }
    overview.rows = {found, ramps, sat};
    if (std::any_of(units.begin(), units.end(),
                    [](const ThermalUnit& u) { return u.thermal->saturated > 0; })) {
        overview.notes.push_back(
            "Frames at -64 °C or +63.5 °C, the ends of what the frame carries, may be saturated: "
            "they are kept out of every fit and of the plots against temperature, and a plateau "
            "holding them is marked.");
    }
    out.push_back(overview);

    // k counts from 0 and the titles from 1.
    for (std::size_t k = 0; k < most_plateaus(units); ++k) {
        SummaryTable t{"Plateau " + whole(static_cast<long long>(k + 1)), head(units, ""), {}, {}};
        const std::vector<std::string> names{"Start (UTC)",
                                             "End (UTC)",
                                             "Duration",
                                             "Temperature mean (min to max)",
                                             "Supply current, mA: mean (σ, min to max)",
                                             "Supply voltage, V: mean (σ, min to max)",
                                             "Satellites tracked: mean, min",
                                             "Mean C/N0 of tracked channels, dB-Hz",
                                             "Fix availability",
                                             "TTFF after each reset or power-up"};
        std::vector<std::vector<std::string>> rows;
        // Rows are filled by index below, so the order of names and the numbers in rows[0] to
        // rows[9] must change together.
        for (const std::string& n : names) {
            rows.push_back({n});
        }
        std::vector<std::string> acc_rows[4] = {{"Judged fixes"},
                                                {"3D position error mean, RMS, m"},
                                                {"3D position error 95 %, max, m"},
                                                {}};
        bool any_saturated = false;
        // NaN marks that no unit has supplied a temperature yet. The first unit that has a plateau
        // k names the table; as k is below the largest plateau count, there is at least one.
        double title_c = std::nan("");
        for (const ThermalUnit& u : units) {
            const auto& ps_ = u.thermal->plateaus;
            if (k >= ps_.size()) {
                // A unit with fewer plateaus gets a dash in every row, the error rows included,
                // which keeps the columns aligned.
                for (auto& r : rows) {
                    r.push_back("-");
                }
                for (int a = 0; a < 3; ++a) {
                    acc_rows[a].push_back("-");
                }
                continue;
            }
            const PlateauFigures& f = ps_[k];
            const Plateau& p = f.plateau;
            if (std::isnan(title_c)) {
                title_c = p.mean_c;
            }
            any_saturated = any_saturated || p.saturated;
            rows[0].push_back(utc_text(p.start));
            rows[1].push_back(utc_text(p.end));
            rows[2].push_back(duration_text(p.end - p.start));
            // Reads like "25.3 °C (24.5 to 26.0)", with "saturated" after it when a sample lay at
            // the frame's limits.
            rows[3].push_back(temperature_text(p.mean_c) + " (" + fixed(p.min_c, 0, 1) + " to " +
                              fixed(p.max_c, 0, 1) + ")" + (p.saturated ? " saturated" : ""));
            rows[4].push_back(stats_text(f.current_ma, 1));
            rows[5].push_back(stats_text(f.voltage_v, 3));
            // The test for no values also guards the cast: the minimum is then still infinite,
            // which no integer can hold.
            rows[6].push_back(f.tracked.n == 0 ? "-"
                                               : num(f.tracked.mean, 1) + ", " +
                                                     whole(static_cast<long long>(f.tracked.min)));
            // A plateau can have frames without any C/N0 value, so this cell has its own wording
            // instead of a dash.
            rows[7].push_back(f.cn0.n == 0 ? "none tracked" : num(f.cn0.mean, 1));
            rows[8].push_back(fixed(f.availability() * 100, 0, 2) + " % (" +
                              whole(static_cast<long long>(f.fixes)) + " of " +
                              whole(static_cast<long long>(f.frames)) + " frames)");
            rows[9].push_back(starts_text(f));
            // The error cells are gathered whether or not any unit was judged; they join the table
            // only after the loop, when judged is set.
            acc_rows[0].push_back(whole(static_cast<long long>(f.judged)));
            acc_rows[1].push_back(f.judged == 0 ? "-"
                                                : num(f.err_mean, 3) + ", " + num(f.err_rms, 3));
            acc_rows[2].push_back(f.judged == 0 ? "-"
                                                : num(f.err_p95, 3) + ", " + num(f.err_max, 3));
        }
        // Added only after all units were visited, since the temperature may come from a later
        // column.
        t.title += ": " + temperature_text(title_c);
        t.rows = rows;
        if (judged) {
            for (int a = 0; a < 3; ++a) {
                t.rows.push_back(acc_rows[a]);
            }
        }
        if (any_saturated) {
            t.notes.push_back(
                "This plateau holds frames at the frame's temperature limit: its "
                "temperature may be beyond what the frame shows.");
        }
        out.push_back(t);
    }

    SummaryTable rt{"Ramps", head(units, "Ramp"), {}, {}};
    // As with the plateaus, the longest list sets the row count and the shorter ones are filled up
    // with dashes.
    std::size_t most_ramps = 0;
    for (const ThermalUnit& u : units) {
        most_ramps = std::max(most_ramps, u.thermal->ramps.size());
    }
    for (std::size_t k = 0; k < most_ramps; ++k) {
        std::vector<std::string> row{whole(static_cast<long long>(k + 1))};
        for (const ThermalUnit& u : units) {
            if (k >= u.thermal->ramps.size()) {
                row.push_back("-");
                continue;
            }
            const Ramp& r = u.thermal->ramps[k];
            // One cell holds the whole ramp: temperatures from and to, its times, and the rate in
            // kelvin per hour.
            row.push_back(fixed(r.from_c, 0, 1) + " → " + fixed(r.to_c, 0, 1) + " °C, " +
                          utc_text(r.start) + " to " + utc_text(r.end) + " (" +
                          fixed(r.rate_k_per_h(), 0, 1) + " K/h)");
        }
        rt.rows.push_back(row);
    }
    if (most_ramps == 0) {
        rt.notes.push_back("No ramp: the run is one plateau.");
    }
    // Added even without rows, so that its note can say there was no ramp.
    out.push_back(rt);

    SummaryTable ft{"Supply current against temperature", head(units, ""), {}, {}};
    std::vector<std::string> r1{"Slope, mA/K"}, r2{"Slope, % per 100 K (of the current at 20 °C)"},
        r3{"Fitted current at 20 °C, mA"}, r4{"R²"}, r5{"Frames fitted"};
    for (const ThermalUnit& u : units) {
        const ThermalResult& th = *u.thermal;
        // Without a valid fit the slope's figures are all left at 0. A dash keeps that from
        // reading as a measured slope of zero.
        const bool ok = th.current_fit.valid();
        r1.push_back(ok ? fixed(th.slope.ma_per_k, 0, 4) : "-");
        r2.push_back(ok ? fixed(th.slope.percent_per_100k, 0, 2) : "-");
        r3.push_back(ok ? fixed(th.slope.current_at_20c_ma, 0, 1) : "-");
        r4.push_back(ok ? fixed(th.slope.r_squared, 0, 4) : "-");
        // Shown even when there is no fit. A count of 2 or more beside dashes means that the
        // frames all had one temperature.
        r5.push_back(whole(static_cast<long long>(th.current_fit.n)));
    }
    ft.rows = {r1, r2, r3, r4, r5};
    ft.notes.push_back(
        "Least squares line through every status frame's supply current against "
        "its temperature, saturated frames left out.");
    out.push_back(ft);
    return out;
}

}  // namespace kestrin::report
