#include "run_verdict.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "number_text.h"

namespace kestrin::report {

const LimitName limit_names[] = {
    {"pos50", "m", "median (50th percentile) 3D position error of all fixes"},
    {"pos95", "m", "95th percentile 3D position error of all fixes"},
    {"pos-rms", "m", "RMS 3D position error of all fixes"},
    {"pos-max", "m", "largest 3D position error"},
    {"vel95", "m/s", "95th percentile 3D velocity error of all fixes"},
    {"vel-max", "m/s", "largest 3D velocity error"},
    {"not-judged", "fixes", "fixes outside the truth's span or in its gaps"},
    {"ttff95", "s", "95th percentile TTFF of the resets"},
    {"ttff-max", "s", "longest TTFF of the resets; a reset that never fixed fails it"},
    {"no-fix-time", "s", "time without a fix: frames in No pos or Propag pos, one period each"},
    {"crc-failures", "frames", "frames failing the CRC (captures)"},
    {"gaps", "gaps", "gaps longer than 1.5 frame periods"},
    {"gap-time", "s", "time in those gaps, in all"},
};
const std::size_t limit_name_count = std::size(limit_names);

namespace {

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
    gap_time
};

Figure of(double v) {
    if (std::isnan(v)) {
        return {std::nullopt, "no value"};
    }
    return {v, {}};
}

Figure none(std::string why) {
    return {std::nullopt, std::move(why)};
}

}  // namespace

std::optional<Limit> parse_limit(const std::string& text, std::string& error) {
    const std::size_t eq = text.find('=');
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
    const std::string v = eq == std::string::npos ? std::string() : text.substr(eq + 1);
    const auto res = std::from_chars(v.data(), v.data() + v.size(), l.value);
    if (v.empty() || res.ec != std::errc() || res.ptr != v.data() + v.size() ||
        !std::isfinite(l.value) || l.value < 0) {
        error = "--limit " + name + " takes a number of at least 0 (NAME=VALUE), not \"" + v + "\"";
        return std::nullopt;
    }
    return l;
}

std::vector<Figure> run_figures(const RunData& run, const Timeline& tl, const Accuracy* accuracy,
                                const TtffSummary& ttff) {
    std::vector<Figure> f(limit_name_count);
    const char* const no_truth = "no truth given (--truth)";
    if (accuracy == nullptr) {
        for (const Name n : {pos50, pos95, pos_rms, pos_max, vel95, vel_max, not_judged}) {
            f[n] = none(no_truth);
        }
    } else {
        const ErrorStatistics& pos = accuracy->all().of(ErrorKind::pos3d);
        const ErrorStatistics& vel = accuracy->all().of(ErrorKind::vel3d);
        if (pos.count() == 0) {
            const std::string why = "no fix could be judged against the truth";
            f[pos50] = f[pos95] = f[pos_rms] = f[pos_max] = none(why);
        } else {
            f[pos50] = of(pos.percentile(50));
            f[pos95] = of(pos.percentile(95));
            f[pos_rms] = of(pos.rms());
            f[pos_max] = of(pos.max());
        }
        if (vel.count() == 0) {
            const std::string why = !accuracy->truth_velocity ? "the truth has no velocity"
                                                              : "no judged fix carries a velocity";
            f[vel95] = f[vel_max] = none(why);
        } else {
            f[vel95] = of(vel.percentile(95));
            f[vel_max] = of(vel.max());
        }
        f[not_judged] = of(static_cast<double>(accuracy->not_judged()));
    }
    if (ttff.resets == 0) {
        f[ttff95] = f[ttff_max] = none("the run shows no reset");
    } else if (ttff.fixed < ttff.resets) {
        const std::string why = whole(static_cast<long long>(ttff.resets - ttff.fixed)) + " of " +
                                whole(static_cast<long long>(ttff.resets)) +
                                " resets reached no fix";
        f[ttff95] = f[ttff_max] = none(why);
    } else {
        f[ttff95] = of(*ttff.p95);
        f[ttff_max] = of(*ttff.max);
    }
    if (tl.frames == 0) {
        f[no_fix_time] = none("the input holds no position frame");
    } else {
        f[no_fix_time] = of(static_cast<double>(tl.no_pos + tl.propag_pos) * tl.period);
    }
    if (run.kind == InputKind::log) {
        f[crc_failures] = none("a measurement log holds no frames to check");
    } else {
        f[crc_failures] = of(static_cast<double>(run.stats.step_count(FrameStep::crc_failed)));
    }
    if (tl.frames < 2) {
        f[gaps] = f[gap_time] = none("fewer than two position frames");
    } else {
        f[gaps] = of(static_cast<double>(tl.gap_count));
        f[gap_time] = of(tl.gap_total);
    }
    return f;
}

bool Verdict::passed() const {
    return std::all_of(results.begin(), results.end(),
                       [](const LimitResult& r) { return r.passed; });
}

Verdict judge_limits(const std::vector<Limit>& limits, const std::vector<Figure>& figures) {
    Verdict v;
    for (const Limit& l : limits) {
        LimitResult r{l, figures[l.name], false};
        r.passed = r.measured.value && *r.measured.value <= l.value;
        v.results.push_back(r);
    }
    return v;
}

}  // namespace kestrin::report
