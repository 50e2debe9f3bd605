#include "ttff_report.h"

#include <cmath>

#include "config_report.h"
#include "console.h"
#include "json_text.h"
#include "number_text.h"

namespace kestrin {

const char* const csv_header =
    "reset_utc,run,start,ttff_s,outcome,sats,pdop,week,tow_s,settled,receiver_text";

namespace {

// A frame's time of week counts 2^-26 s.
const double tow_step_s = std::ldexp(1.0, -26);

std::string csv_text(const std::string& text) {
    const std::string safe = printable(text);
    if (safe.find_first_of(",\"") == std::string::npos) {
        return safe;
    }
    std::string out = "\"";
    for (const char ch : safe) {
        out += ch;
        if (ch == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

double to_ms(double s) {
    return std::round(s * 1000.0) / 1000.0;
}

std::string figure(const std::optional<double>& s) {
    return s ? seconds_text(*s) + " s" : std::string("no fix");
}

JsonWriter& json_figure(JsonWriter& w, const char* key, const std::optional<double>& s) {
    return s ? w.number(key, to_ms(*s)) : w.null(key);
}

const char* fix_name(FixLevel f) {
    return f == FixLevel::gps ? "gps" : "verified";
}

std::string clock_text(double seconds) {
    const auto total = static_cast<long long>(std::llround(seconds));
    std::string out = whole(total / 3600) + ":";
    out += whole(total / 60 % 60 / 10) + whole(total / 60 % 10) + ":";
    out += whole(total % 60 / 10) + whole(total % 10);
    return out;
}

}  // namespace

std::string seconds_text(double s) {
    return fixed(to_ms(s), 0, 3);
}

std::string csv_row(const RunRecord& r) {
    std::string out = iso8601_utc(r.reset_unix_ms);
    out += ',' + whole(r.run) + ',' + start_kind_name(r.start) + ',';
    if (r.is_fixed()) {
        out += seconds_text(r.ttff_s());
    }
    out += ',';
    out += run_outcome_name(r.outcome);
    out += ',';
    if (r.is_fixed()) {
        out += whole(r.sats) + ',' + shortest(r.pdop) + ',' + whole(r.week) + ',' +
               shortest_of_step(r.tow, tow_step_s);
    } else {
        out += ",,,";
    }
    out += ',';
    out += r.settled ? "1" : "0";
    out += ',' + csv_text(r.answer);
    return out;
}

bool campaign_passed(const TtffSummary& s, const SummaryContext& c) {
    if (s.runs == 0 || s.failures > 0) {
        return false;
    }
    return c.ended_early.empty() && (!c.max_ttff_s || (s.p95 && to_ms(*s.p95) <= *c.max_ttff_s));
}

std::string summary_text(const TtffSummary& s, const SummaryContext& c) {
    std::string out;
    out += std::string("start: ") + start_kind_name(c.start) + ", fix: " + fix_name(c.fix) +
           (c.ended_early.empty() ? "" : ", ended early: " + c.ended_early) + "\n";
    out += "runs: " + whole(static_cast<long long>(s.runs)) + "\n";
    out += "fixed: " + whole(static_cast<long long>(s.fixed)) + "\n";
    out += "failures: " + whole(static_cast<long long>(s.failures)) + "\n";
    out += "mean: " + figure(s.mean) + "\n";
    out += "median: " + figure(s.median) + "\n";
    out += "95th percentile: " + figure(s.p95) + "\n";
    out += "maximum: " + figure(s.max) + "\n";
    if (c.max_ttff_s) {
        out += "criterion: 95th percentile within " + shortest(*c.max_ttff_s) +
               " s: " + (s.p95 && to_ms(*s.p95) <= *c.max_ttff_s ? "met" : "missed") + "\n";
    }
    out += std::string("result: ") + (campaign_passed(s, c) ? "passed" : "failed") + "\n";
    return out;
}

std::string summary_json(const TtffSummary& s, const SummaryContext& c) {
    JsonWriter w;
    w.begin_object().text("start", start_kind_name(c.start)).text("fix", fix_name(c.fix));
    w.number("runs", static_cast<std::int64_t>(s.runs))
        .number("fixed", static_cast<std::int64_t>(s.fixed))
        .number("failures", static_cast<std::int64_t>(s.failures));
    json_figure(w, "mean_s", s.mean);
    json_figure(w, "median_s", s.median);
    json_figure(w, "p95_s", s.p95);
    json_figure(w, "max_s", s.max);
    if (c.max_ttff_s) {
        w.number("max_ttff_s", *c.max_ttff_s);
    }
    if (c.ended_early.empty()) {
        w.null("ended_early");
    } else {
        w.text("ended_early", c.ended_early);
    }
    w.boolean("passed", campaign_passed(s, c));
    return w.end_object().take();
}

std::string progress_line(int run, int runs, const std::optional<RunRecord>& last,
                          std::optional<double> mean_s, double left_s) {
    std::string out = "run " + whole(run) + " of " + whole(runs);
    if (last) {
        out += ", last TTFF ";
        out += last->is_fixed() ? seconds_text(last->ttff_s()) + " s"
                                : run_outcome_name(last->outcome);
    }
    if (mean_s) {
        out += ", mean " + seconds_text(*mean_s) + " s, " + clock_text(left_s) + " left";
    }
    return out;
}

}  // namespace kestrin
