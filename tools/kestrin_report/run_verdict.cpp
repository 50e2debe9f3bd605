/*
 * Turns NAME=VALUE texts into limits, collects the run's figures in the order of one table of
 * names, and holds the limits against them. parse_limit stores a limit as an index into that
 * table, run_figures fills a vector by the same index, and judge_limits pairs the two without a
 * search. A figure that cannot be given carries a reason in place of its value, and its limit then
 * fails.
 */
#include "tools/kestrin_report/run_verdict.h"

#include <algorithm>
#include <cmath>

#include "common/number_arg.h"
#include "common/option_table.h"
#include "decoder/number_text.h"

namespace kestrin::report {

// An entry's position is its identity: Limit::name, the vector from run_figures and the Name
// enumerators below all rely on it. An entry put in the middle shifts those after it, so the
// enumerators must move too.
const LimitName limit_names[] = {
    {"pos50", "m", "median (50th percentile) 3D position error of all fixes"},
    {"pos95", "m", "95th percentile 3D position error of all fixes"},
    {"pos-rms", "m", "RMS 3D position error of all fixes"},
    {"pos-max", "m", "largest 3D position error"},
    {"vel95", "m/s", "95th percentile 3D velocity error of all fixes"},
    {"vel-max", "m/s", "largest 3D velocity error"},
    {"not-judged", "fixes", "fixes outside the truth's span or in its gaps"},
    {"ttff95", "s", "95th percentile TTFF of the resets (conservative bound)"},
    {"ttff-max", "s",
     "longest TTFF of the resets (conservative bound); a reset that never fixed fails it"},
    {"no-fix-time", "s", "time without a fix: frames in No pos or Propag pos, one period each"},
    {"crc-failures", "frames", "frames failing the CRC (captures)"},
    {"gaps", "gaps", "gaps longer than 1.5 frame periods"},
    {"gap-time", "s", "time in those gaps, in all"},
    {"ttff95-cold", "s", "95th percentile TTFF of the cold starts (needs --campaign)"},
    {"ttff-max-cold", "s", "longest TTFF of the cold starts (needs --campaign)"},
    {"ttff95-warm", "s", "95th percentile TTFF of the warm starts (needs --campaign)"},
    {"ttff-max-warm", "s", "longest TTFF of the warm starts (needs --campaign)"},
    {"current-max", "mA", "highest supply current on any temperature plateau"},
    {"current-slope", "%/100K",
     "supply current's rise with temperature, per 100 K of its value at 20 C (size of the fitted "
     "slope)"},
    {"availability-min", "%", "lowest fix availability of a temperature plateau", true},
    {"cn0-drop", "dB-Hz", "mean C/N0 of the coldest plateau less that of the hottest"},
};
const std::size_t limit_name_count = std::size(limit_names);

namespace {

// Indexes of the first 17 table entries, in table order: pos50 is 0, ttff_max_warm is 16. The
// match is kept by hand, and a slip would judge one limit by another's figure. The names from
// current-max on have no enumerator, and run_figures leaves their entries empty.
enum Name {
    pos50,
    pos95,
    pos_rms,
    pos_max,
    vel95,
    vel_max,
    not_judged,
    ttff95,
    ttff_max,
    no_fix_time,
    crc_failures,
    gaps,
    gap_time,
    ttff95_cold,
    ttff_max_cold,
    ttff95_warm,
    ttff_max_warm
};

// NaN becomes a missing value with a reason. Kept as a value it would fail either comparison in
// judge_limits, yet look like something measured.
Figure of(double v) {
    if (std::isnan(v)) {
        return {std::nullopt, "no value"};
    }
    return {v, {}};
}

Figure none(std::string why) {
    return {std::nullopt, std::move(why)};
}

// The TTFF figures of one set of resets, or why there are none.
void ttff_figures(const TtffFigures* t, const char* what, Figure& p95, Figure& max) {
    // Interrupted resets are counted apart from t->resets, so zero resets alone does not mean that
    // none happened; the next branch gives that case its own reason.
    if (t == nullptr || (t->resets == 0 && t->interrupted == 0)) {
        p95 = max = none(std::string("the run shows no ") + what);
    } else if (t->resets == 0) {
        p95 = max = none("every one of the " + whole(static_cast<long long>(t->interrupted)) + " " +
                         what + " was interrupted by another reset before a fix");
    } else if (t->fixed < t->resets) {
        // As kestrin_ttff ranks them: a reset that never fixed comes after
        // every fix; the maximum is then none, the 95th percentile only
        // when its rank falls on one.
        const std::string why = whole(static_cast<long long>(t->resets - t->fixed)) + " of " +
                                whole(static_cast<long long>(t->resets)) + " " + what +
                                " reached no fix";
        // With 20 resets of which 18 were fixed, the reason reads "2 of 20 resets reached no fix".
        max = none(why);
        p95 = t->p95 ? of(*t->p95) : none(why + " (the 95th percentile falls on one)");
    } else {
        // At least one reset, and all of them fixed: p95 and max must both be set here, as they
        // are dereferenced without a test. Whoever fills a TtffFigures has to keep to that.
        p95 = of(*t->p95);
        max = of(*t->max);
    }
}

}  // namespace

// An unknown name gives limit_name_count, one past the last valid index, so compare with that
// before indexing the table or a figures vector.
std::size_t limit_index(const std::string& name) {
    const auto* it = std::find_if(std::begin(limit_names), std::end(limit_names),
                                  [&name](const LimitName& n) { return name == n.name; });
    return static_cast<std::size_t>(it - std::begin(limit_names));
}

std::optional<Limit> parse_limit(const std::string& text, std::string& error) {
    const std::size_t eq = text.find('=');
    // Without '=' eq is npos and the whole text is the name, so an unknown name is reported before
    // a missing value is.
    const std::string name = text.substr(0, eq);
    const auto* it = std::find_if(std::begin(limit_names), std::end(limit_names),
                                  [&name](const LimitName& n) { return name == n.name; });
    if (it == std::end(limit_names)) {
        error = "--limit: unknown name \"" + name + "\"; known:";
        for (const LimitName& n : limit_names) {
            error += std::string(" ") + n.name;
        }
        return std::nullopt;
    }
    Limit l;
    l.name = static_cast<std::size_t>(it - std::begin(limit_names));
    std::string v = eq == std::string::npos ? std::string() : text.substr(eq + 1);
    // A thermal limit's unit may follow the number, as a test procedure
    // writes it ("current-slope=10%/100K", "current-max=160mA"); the older
    // limits stay bare numbers ("pos95=1m" is refused, as it always was).
    const std::string unit = it->unit;
    const bool takes_unit = unit == "mA" || unit == "%/100K" || unit == "%" || unit == "dB-Hz";
    // The size test leaves a value that is nothing but the unit as it is, so "mA" does not become
    // an empty string. "160mA" shrinks from five characters to three, "160".
    if (takes_unit && v.size() > unit.size() &&
        v.compare(v.size() - unit.size(), unit.size(), unit) == 0) {
        v.resize(v.size() - unit.size());
    }
    const std::optional<double> value = decimal_arg(v);
    if (!value || *value < 0) {
        error = option_value_text("limit", text,
                                  name + "=VALUE, VALUE a number of at least 0" +
                                      (takes_unit ? " (" + unit + " may follow)" : ""));
        return std::nullopt;
    }
    l.value = *value;
    return l;
}

std::string percent_text(double share) {
    // Enough digits that a share just under the minimum never reads as it.
    const double p = share * 100;
    // From 99 up the share is cut, not rounded, to three decimals: 0.999996 is 99.9996 % and reads
    // 99.999, so it cannot pass for 100.
    return (p < 99 ? fixed(p, 0, 1) : shortest(std::floor(p * 1000) / 1000)) + " %";
}

std::vector<Figure> run_figures(const RunData& run, const Timeline& tl, const Accuracy* accuracy,
                                const TtffSummary& ttff, double judged_min_percent) {
    // Entries start with neither value nor reason; the velocity step below relies on the empty
    // reason to see that nothing has been decided yet.
    std::vector<Figure> f(limit_name_count);
    const char* const no_truth = "no truth given (--truth)";
    if (accuracy == nullptr) {
        for (const Name n : {pos50, pos95, pos_rms, pos_max, vel95, vel_max, not_judged}) {
            f[n] = none(no_truth);
        }
    } else {
        const ErrorStatistics& pos = accuracy->all().of(ErrorKind::pos3d);
        const ErrorStatistics& vel = accuracy->all().of(ErrorKind::vel3d);
        // No fixes at all gives a share of 0 instead of a division by zero.
        const double share = accuracy->fixes == 0 ? 0
                                                  : static_cast<double>(accuracy->judged) /
                                                        static_cast<double>(accuracy->fixes);
        if (pos.count() == 0) {
            const std::string why = "no fix could be judged against the truth";
            f[pos50] = f[pos95] = f[pos_rms] = f[pos_max] = none(why);
            f[vel95] = f[vel_max] = none(why);
        } else if (share * 100 < judged_min_percent) {
            // Figures of a part of the run say nothing of the rest: the
            // limits cannot be measured.
            const std::string why =
                "cannot be measured: " + whole(static_cast<long long>(accuracy->judged)) + " of " +
                whole(static_cast<long long>(accuracy->fixes)) + " fixes judged (" +
                percent_text(share) + "), under the " +
                (judged_min_percent == std::floor(judged_min_percent)
                     ? whole(static_cast<long long>(judged_min_percent))
                     : shortest(judged_min_percent)) +
                " % asked (--limit judged-min)";
            // At the default minimum of 99, 980 judged of 1000 fixes make 98 % and all six error
            // figures are withheld; 990 make 99 %, which is not under it, and they stand.
            f[pos50] = f[pos95] = f[pos_rms] = f[pos_max] = none(why);
            f[vel95] = f[vel_max] = none(why);
        } else {
            f[pos50] = of(pos.percentile(50));
            f[pos95] = of(pos.percentile(95));
            f[pos_rms] = of(pos.rms());
            f[pos_max] = of(pos.max());
        }
        if (f[vel95].why_not.size() > 0) {
            // Said above.
        } else if (vel.count() == 0) {
            const std::string why = !accuracy->truth_velocity ? "the truth has no velocity"
                                                              : "no judged fix carries a velocity";
            f[vel95] = f[vel_max] = none(why);
        } else {
            f[vel95] = of(vel.percentile(95));
            f[vel_max] = of(vel.max());
        }
        f[not_judged] = of(static_cast<double>(accuracy->not_judged()));
    }
    if (ttff.all.resets == 0 && ttff.all.interrupted == 0 && ttff.resets > 0) {
        // A summary made by hand, without the judged figures.
        TtffFigures t;
        t.resets = ttff.resets;
        t.fixed = ttff.fixed;
        t.p95 = ttff.p95;
        t.max = ttff.max;
        ttff_figures(&t, "resets", f[ttff95], f[ttff_max]);
    } else {
        ttff_figures(&ttff.all, "resets", f[ttff95], f[ttff_max]);
    }
    const char* const no_kind = "the start kinds are unknown without the campaign (--campaign)";
    if (!ttff.exact) {
        f[ttff95_cold] = f[ttff_max_cold] = f[ttff95_warm] = f[ttff_max_warm] = none(no_kind);
    } else {
        ttff_figures(ttff.of(StartKind::cold), "cold starts", f[ttff95_cold], f[ttff_max_cold]);
        ttff_figures(ttff.of(StartKind::warm), "warm starts", f[ttff95_warm], f[ttff_max_warm]);
    }
    if (tl.frames == 0) {
        f[no_fix_time] = none("the input holds no position frame");
    } else {
        // A count times the usual step: 12 such frames at a period of 0.5 s give 6 s. Time lost in
        // gaps has no frames and so is not in it.
        f[no_fix_time] = of(static_cast<double>(tl.no_pos + tl.propag_pos) * tl.period);
    }
    if (run.kind == InputKind::log) {
        f[crc_failures] = none("a measurement log holds no frames to check");
    } else {
        f[crc_failures] = of(static_cast<double>(run.stats.step_count(FrameStep::crc_failed)));
    }
    // One frame makes no step, and a 0 here would let a gap limit pass with nothing measured. From
    // two frames on, 0 is a real figure.
    if (tl.frames < 2) {
        f[gaps] = f[gap_time] = none("fewer than two position frames");
    } else {
        f[gaps] = of(static_cast<double>(tl.gap_count));
        f[gap_time] = of(tl.gap_total);
    }
    return f;
}

// True for an empty list: a run held to no limits passes.
bool Verdict::passed() const {
    return std::all_of(results.begin(), results.end(),
                       [](const LimitResult& r) { return r.passed; });
}

// figures must be laid out like limit_names and reach every l.name, which is used as an index
// directly. Results keep the order of limits, and a name given twice is judged twice.
Verdict judge_limits(const std::vector<Limit>& limits, const std::vector<Figure>& figures) {
    Verdict v;
    for (const Limit& l : limits) {
        LimitResult r{l, figures[l.name], false};
        // The value is tested first, so a missing one fails and is not dereferenced. Both bounds
        // include the limit itself: pos95=15 passes at 15 and fails at 15.1.
        r.passed =
            r.measured.value && (limit_names[l.name].at_least ? *r.measured.value >= l.value
                                                              : *r.measured.value <= l.value);
        v.results.push_back(r);
    }
    return v;
}

}  // namespace kestrin::report
