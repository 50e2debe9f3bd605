#include "judgement_summary.h"

#include <cmath>
#include <string>

#include "number_text.h"

namespace kestrin::report {

namespace {

std::string count(std::uint64_t n) {
    return whole(static_cast<long long>(n));
}

// Seconds to the millisecond, no trailing zeros: "45 s", "3.25 s".
std::string seconds(double s) {
    return shortest(std::round(s * 1000) / 1000) + " s";
}

std::string value_text(double v) {
    return std::isnan(v) ? "-" : fixed(v, 0, 3);
}

}  // namespace

std::string figure_text(double value, const char* unit) {
    const std::string u = unit;
    if (u == "m" || u == "m/s") {
        return fixed(value, 0, 3) + " " + u;
    }
    if (u == "s") {
        return seconds(value);
    }
    const std::string n = value == std::floor(value) && std::fabs(value) < 1e15
                              ? whole(static_cast<long long>(value))
                              : shortest(value);
    return n + " " + u;
}

SummaryTable verdict_table(const Verdict& verdict) {
    SummaryTable t{verdict_title, {"Limit", "What", "Allowed", "Measured", "Result"}, {}, {}};
    std::size_t failed = 0;
    for (const LimitResult& r : verdict.results) {
        const LimitName& n = limit_names[r.limit.name];
        const std::string measured = r.measured.value ? figure_text(*r.measured.value, n.unit)
                                                      : "not measured: " + r.measured.why_not;
        t.rows.push_back({n.name, n.what, "at most " + figure_text(r.limit.value, n.unit), measured,
                          r.passed ? "PASS" : "FAIL"});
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
    head.rows.push_back({"Interpolation", a.truth_velocity
                                              ? "cubic Hermite from position and velocity"
                                              : "linear (the truth has no velocity, so velocity "
                                                "errors are not judged)"});
    head.rows.push_back({"Fixes (GPS pos, Verif GPS pos)", count(a.fixes)});
    head.rows.push_back({"Judged", count(a.judged)});
    head.rows.push_back({"Not judged: before the truth", count(a.before_span)});
    head.rows.push_back({"Not judged: after the truth", count(a.after_span)});
    head.rows.push_back({"Not judged: in a truth gap", count(a.in_gap)});

    head.notes.push_back(
        "Errors are the fix minus the truth. Radial, along-track and cross-track are taken "
        "in the orbit's frame (from the truth's inertial velocity), north, east and up at "
        "the truth's position; for these the mean is signed (the bias), RMS, percentiles "
        "and maximum are of the magnitude. Percentiles are nearest-rank.");
    out.push_back(head);
    for (const ErrorGroup& g : a.groups) {
        SummaryTable t{std::string("Errors: ") + g.name,
                       {"Error", "Unit", "Count", "Mean", "RMS", "50 %", "95 %", "Max"},
                       {},
                       {}};
        for (const ErrorKindEntry& k : error_kinds) {
            const ErrorStatistics& s = g.of(k.kind);
            if (k.kind == ErrorKind::vel3d && s.count() == 0) {
                continue;
            }
            t.rows.push_back({k.name, k.unit, count(s.count()), value_text(s.mean()),
                              value_text(s.rms()), value_text(s.percentile(50)),
                              value_text(s.percentile(95)), value_text(s.max())});
        }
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
                   {"#", "Reset seen", "At", "TTFF", "To Verif GPS pos", "Outcome"},
                   {},
                   {}};
    std::size_t n = 0;
    for (const TtffEvent& e : ttff.events) {
        const std::string mark = e.from_frame_count ? " (frames x period)" : "";
        t.rows.push_back({count(++n), reset_seen_text(e.cause), gps_time_text(e.at),
                          e.ttff ? seconds(*e.ttff) + mark : "-",
                          e.to_verified ? seconds(*e.to_verified) + mark : "-",
                          ttff_outcome_text(e.outcome)});
    }
    std::string line = "Resets: " + count(ttff.resets) + ", fixed: " + count(ttff.fixed);
    if (ttff.mean) {
        // A figure whose rank falls on a reset that never fixed has no value.
        const auto figure = [](const std::optional<double>& s) {
            return s ? seconds(*s) : std::string("no fix");
        };
        line += "; TTFF mean " + seconds(*ttff.mean) + ", 50 % " + figure(ttff.p50) + ", 95 % " +
                figure(ttff.p95) + ", max " + figure(ttff.max);
    }
    t.notes.push_back(line + ".");
    t.notes.push_back(
        "A reset is seen where the frames fall to No pos after a settings report or right "
        "after a position; TTFF runs from its first No pos frame to the first GPS pos frame "
        "(resolution: one frame period, " +
        (tl.period > 0 ? shortest(tl.period) + " s" : std::string("-")) +
        "). A run that begins in No pos is listed, not counted.");
    return t;
}

}  // namespace kestrin::report
