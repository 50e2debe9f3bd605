/*
 * Turns the judged figures of a run into SummaryTable rows of text, with notes below them that say
 * how the figures were taken. Each table function reads its arguments and builds its result
 * afresh, so they can be called in whatever order the report needs. They share the small
 * formatters at the top: figure_text writes a value in its limit's unit, seconds rounds to the
 * millisecond, and a dash or a few words stand where a figure has no value. Nothing is judged
 * here: passes, counts and percentiles arrive already worked out.
 */
#include "tools/kestrin_report/judgement_summary.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "decoder/number_text.h"

namespace kestrin::report {

namespace {

std::string count(std::uint64_t n) {
    return whole(static_cast<long long>(n));
}

// Seconds to the millisecond, no trailing zeros: "45 s", "3.25 s".
std::string seconds(double s) {
    return shortest(round_to_ms(s)) + " s";
}

// NaN marks a figure without a value, such as a radial error where the orbit frame is undefined;
// it becomes a dash so that the column does not show a number.
std::string value_text(double v) {
    return std::isnan(v) ? "-" : fixed(v, 0, 3);
}

}  // namespace

std::string figure_text(double value, const char* unit, int decimals) {
    const std::string u = unit;
    if (u == "m" || u == "m/s") {
        // A caller asking for fewer than three decimals still gets three, so lengths and speeds
        // show at least millimetres.
        return fixed(value, 0, std::max(3, decimals)) + " " + u;
    }
    if (u == "s") {
        // Up to three decimals the short form will do, as in 45 s. Beyond that the caller wants a
        // finer difference to show, which rounding to the millisecond would wipe out, so the
        // digits are written in full.
        return decimals > 3 ? fixed(value, 0, decimals) + " s" : seconds(value);
    }
    if (u == "%/100K" || u == "dB-Hz" || u == "%") {
        return fixed(value, 0, decimals) + " " + u;
    }
    // Whole values print without a decimal point, as in 3 frames. The bound of 1e15 keeps the cast
    // inside the range of long long and sends infinity to the other branch; NaN goes there too,
    // since it equals nothing.
    const std::string n = value == std::floor(value) && std::fabs(value) < 1e15
                              ? whole(static_cast<long long>(value))
                              : shortest(value);
    return n + " " + u;
}

SummaryTable verdict_table(const Verdict& verdict) {
    SummaryTable t{verdict_title, {"Limit", "What", "Allowed", "Measured", "Result"}, {}, {}};
    std::size_t failed = 0;
    for (const LimitResult& r : verdict.results) {
        // The limit's name is an index into limit_names, which supplies the row's title, the unit
        // and whether the bound is a lower or an upper one.
        const LimitName& n = limit_names[r.limit.name];
        // As many decimals as it takes for the limit to read as given and
        // for a figure just over it not to read the same.
        int decimals = 3;
        // Two reasons to add a digit. A limit of 0.0125 m gives 12.5 at three decimals, which is
        // not whole, so four are used. A measured 5.0004 m against a limit of 5 m would read 5.000
        // m on both sides, so it too goes to four. The 1e-6 absorbs binary rounding noise, and the
        // cap of 9 ends the loop for values that more digits cannot tell apart.
        while (decimals < 9 && (std::fabs(std::round(r.limit.value * std::pow(10.0, decimals)) -
                                          r.limit.value * std::pow(10.0, decimals)) > 1e-6 ||
                                (r.measured.value && *r.measured.value != r.limit.value &&
                                 figure_text(*r.measured.value, n.unit, decimals) ==
                                     figure_text(r.limit.value, n.unit, decimals)))) {
            ++decimals;
        }
        const std::string measured = r.measured.value
                                         ? figure_text(*r.measured.value, n.unit, decimals)
                                         : "not measured: " + r.measured.why_not;
        // The result comes from r.passed, not from comparing the rounded texts, so the table
        // cannot disagree with the verdict that sets the exit status.
        t.rows.push_back(
            {n.name, n.what,
             (n.at_least ? "at least " : "at most ") + figure_text(r.limit.value, n.unit, decimals),
             measured, r.passed ? "PASS" : "FAIL"});
        failed += r.passed ? 0 : 1;
    }
    t.notes.push_back(failed == 0 ? "PASSED: every limit met (" + count(t.rows.size()) + ")."
                                  : "FAILED: " + count(failed) + " of " + count(t.rows.size()) +
                                        " limits not met.");
    return t;
}

std::vector<SummaryTable> accuracy_tables(const std::string& truth_name, const Accuracy* accuracy) {
    std::vector<SummaryTable> out;
    SummaryTable head{"Against the truth", {}, {}, {}};
    // Without a truth the caller still gets one table, holding just a note, so the report says why
    // there are no errors instead of staying silent.
    if (accuracy == nullptr) {
        head.notes.push_back("No truth given (--truth FILE): the fixes are not judged.");
        out.push_back(head);
        return out;
    }
    const Accuracy& a = *accuracy;
    head.rows.push_back({"Truth file", truth_name});
    head.rows.push_back({"Truth epochs", count(a.truth_epochs)});
    head.rows.push_back(
        {"Truth span", gps_time_text(a.truth_from) + " to " + gps_time_text(a.truth_to)});
    head.rows.push_back(
        {"Interpolation",
         a.truth_velocity
             ? "Hermite of degree 7 from position and velocity at 4 epochs"
             : "Lagrange of degree 9 over 10 epochs (the truth has no velocity, so velocity "
               "errors are not judged)"});
    head.rows.push_back({"Fixes (GPS pos, Verif GPS pos)", count(a.fixes)});
    // A run without fixes would divide zero by zero here, so its share is given as 0.
    head.rows.push_back(
        {"Judged",
         count(a.judged) + " (" +
             percent_text(
                 a.fixes == 0 ? 0 : static_cast<double>(a.judged) / static_cast<double>(a.fixes)) +
             ")"});
    head.rows.push_back({"Not judged: before the truth", count(a.before_span)});
    head.rows.push_back({"Not judged: after the truth", count(a.after_span)});
    head.rows.push_back({"Not judged: in a truth gap", count(a.in_gap)});
    head.rows.push_back({"Not judged: too few truth epochs around", count(a.too_few)});
    // Estimates are held in metres and shown in millimetres: a bound of 0.01 reads 10.000 mm.
    head.rows.push_back({"Not judged: interpolation error estimate over " +
                             fixed(a.max_estimate * 1000, 0, 3) + " mm",
                         count(a.over_estimate)});
    head.rows.push_back({"Largest interpolation error estimate used",
                         a.judged == 0 ? "-" : fixed(a.largest_estimate * 1000, 0, 6) + " mm"});

    head.notes.push_back(
        "Errors are the fix minus the truth. Radial, along-track and cross-track are taken "
        "in the orbit's frame (from the truth's inertial velocity), north, east and up at "
        "the truth's position; for these the mean is signed (the bias), RMS, percentiles "
        "and maximum are of the magnitude. Percentiles are nearest-rank.");
    head.notes.push_back(
        "The truth's interpolation error is estimated at each fix (the difference from the "
        "polynomial of two epochs fewer); a fix whose estimate is over " +
        fixed(a.max_estimate * 1000, 0, 3) +
        " mm (1 cm, or 1 % of the smallest position limit if less) is not judged.");
    out.push_back(head);
    for (const ErrorGroup& g : a.groups) {
        SummaryTable t{std::string("Errors: ") + g.name,
                       {"Error", "Unit", "Count", "Mean", "RMS", "50 %", "95 %", "Max"},
                       {},
                       {}};
        for (const ErrorKindEntry& k : error_kinds) {
            const ErrorStatistics& s = g.of(k.kind);
            // Velocity errors exist just where both the fix and the truth have a velocity, so an
            // empty row is left out here. The other kinds keep their rows.
            if (k.kind == ErrorKind::vel3d && s.count() == 0) {
                continue;
            }
            t.rows.push_back({k.name, k.unit, count(s.count()), value_text(s.mean()),
                              value_text(s.rms()), value_text(s.percentile(50)),
                              value_text(s.percentile(95)), value_text(s.max())});
        }
        // fix_error sets pos3d on every call, so a count of zero means that no fix of this group
        // was judged. The rows are then replaced by a note, while the table stays so that the
        // reader sees the group was considered.
        if (g.of(ErrorKind::pos3d).count() == 0) {
            t.rows.clear();
            t.notes.push_back("No fix of this kind was judged.");
        }
        out.push_back(t);
    }
    return out;
}

SummaryTable ttff_table(const TtffSummary& ttff, const Timeline& tl) {
    SummaryTable t{"Resets and time to first fix",
                   {"#", "Kind", "Reset seen", "At", "TTFF", "Conservative TTFF",
                    "To Verif GPS pos", "Outcome"},
                   {},
                   {}};
    std::size_t n = 0;
    for (const TtffEvent& e : ttff.events) {
        // Marks durations that were counted in frames and multiplied by the period, rather than
        // read from times. The same mark goes on the three duration columns.
        const std::string mark = e.from_frame_count ? " (frames x period)" : "";
        std::string seen = reset_seen_text(e.cause);
        if (e.exact) {
            seen += " (run " + count(static_cast<std::uint64_t>(e.run)) + ", " +
                    e.campaign_outcome + ")";
            // same_fix_frame has three states: when it is empty the row makes no statement about
            // the campaign's fix frame, which differs from saying that the frames disagree.
            if (e.same_fix_frame) {
                seen += *e.same_fix_frame ? "; its fix frame" : "; NOT the campaign's fix frame";
            }
        }
        // The number counts listed rows, including those the totals leave out, so the last row's
        // number can be higher than the count of resets in the note.
        t.rows.push_back({count(++n), start_kind_text(e.kind), seen, gps_time_text(e.at),
                          e.ttff ? seconds(*e.ttff) + mark : "-",
                          e.ttff_upper ? seconds(*e.ttff_upper) + mark : "-",
                          e.to_verified ? seconds(*e.to_verified) + mark : "-",
                          ttff_outcome_text(e.outcome)});
    }
    std::string line = "Resets: " + count(ttff.resets) + ", fixed: " + count(ttff.fixed) +
                       ", interrupted (left out): " + count(ttff.interrupted);
    // Without a mean there are no figures to quote, and the line ends after the counts.
    if (ttff.mean) {
        // A figure whose rank falls on a reset that never fixed has no value.
        const auto figure = [](const std::optional<double>& s) {
            return s ? seconds(*s) : std::string("no fix");
        };
        line += ttff.exact ? "; TTFF mean " : "; TTFF from the first No pos frame: mean ";
        line += seconds(*ttff.mean) + ", 50 % " + figure(ttff.p50) + ", 95 % " + figure(ttff.p95) +
                ", max " + figure(ttff.max);
    }
    t.notes.push_back(line + ".");
    if (ttff.exact) {
        t.notes.push_back(
            "The resets are the campaign's (--campaign), each at the moment it was sent, put on "
            "the receiver's time line; its TTFF runs to the first GPS pos frame dated after it. "
            "Where that is the frame the campaign names, the TTFF is the campaign's own; where "
            "not, the row says so and the TTFF is timed from the frames. Both columns are that "
            "figure.");
    } else {
        t.notes.push_back(
            "A reset is seen where the frames fall to No pos after a settings report or right "
            "after a position. It happened between the last frame before the fall and its first "
            "No pos frame: TTFF runs from that first No pos frame (at most one frame period, " +
            (tl.period > 0 ? shortest(tl.period) + " s" : std::string("-")) +
            ", short), the conservative TTFF from the last frame before (never short; the "
            "verdict uses it). A run that begins in No pos is listed, not counted; a reset "
            "interrupted by another before a fix is listed and left out.");
    }
    return t;
}

SummaryTable ttff_kind_table(const TtffSummary& ttff) {
    SummaryTable t{"TTFF by start kind",
                   {"Start", "Resets", "Fixed", "Interrupted", "Mean", "50 %", "95 %", "Max"},
                   {},
                   {}};
    const auto opt = [](const std::optional<double>& v) { return v ? seconds(*v) : "no fix"; };
    for (const auto& [kind, f] : ttff.by_kind) {
        t.rows.push_back({start_kind_text(kind), count(f.resets), count(f.fixed),
                          count(f.interrupted), opt(f.mean), opt(f.p50), opt(f.p95), opt(f.max)});
    }
    // With a single start kind the total would repeat the row above it, so it is added from two
    // kinds on.
    if (ttff.by_kind.size() > 1) {
        const TtffFigures& f = ttff.all;
        t.rows.push_back({"all", count(f.resets), count(f.fixed), count(f.interrupted), opt(f.mean),
                          opt(f.p50), opt(f.p95), opt(f.max)});
    }
    t.notes.push_back(
        ttff.exact ? "Exact TTFFs from the campaign's reset times, split by the start kind it sent."
                   : "Conservative TTFFs (see above). The start kind is unknown without the "
                     "campaign's CSV (--campaign FILE): cold and warm starts are not told apart.");
    if (ttff.by_kind.empty()) {
        t.notes.push_back("No reset was counted.");
    }
    return t;
}

}  // namespace kestrin::report
