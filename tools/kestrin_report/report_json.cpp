#include "report_json.h"

#include <cmath>
#include <optional>

#include "json_text.h"

namespace kestrin::report {

namespace {

void number_or_null(JsonWriter& j, std::string_view key, double v) {
    if (std::isfinite(v)) {
        j.number(key, v);
    } else {
        j.null(key);
    }
}

void number_or_null(JsonWriter& j, std::string_view key, const std::optional<double>& v) {
    number_or_null(j, key, v.value_or(std::nan("")));
}

void count(JsonWriter& j, std::string_view key, std::uint64_t n) {
    j.number(key, static_cast<std::int64_t>(n));
}

void strings(JsonWriter& j, std::string_view key, const std::vector<std::string>& texts) {
    j.begin_array(key);
    for (const std::string& t : texts) {
        j.text({}, t);
    }
    j.end_array();
}

void write_accuracy(JsonWriter& j, const Accuracy& a) {
    j.begin_object("accuracy");
    j.text("interpolation", a.truth_velocity ? "hermite" : "linear");
    count(j, "truth_epochs", a.truth_epochs);
    count(j, "fixes", a.fixes);
    count(j, "judged", a.judged);
    count(j, "before_span", a.before_span);
    count(j, "after_span", a.after_span);
    count(j, "in_gap", a.in_gap);
    for (const ErrorGroup& g : a.groups) {
        j.begin_object(g.key);
        for (const ErrorKindEntry& k : error_kinds) {
            const ErrorStatistics& s = g.of(k.kind);
            j.begin_object(k.key);
            count(j, "count", s.count());
            number_or_null(j, "mean", s.mean());
            number_or_null(j, "rms", s.rms());
            number_or_null(j, "p50", s.percentile(50));
            number_or_null(j, "p95", s.percentile(95));
            number_or_null(j, "max", s.max());
            j.end_object();
        }
        j.end_object();
    }
    j.end_object();
}

void write_ttff(JsonWriter& j, const TtffSummary& t) {
    j.begin_object("ttff");
    count(j, "resets", t.resets);
    count(j, "fixed", t.fixed);
    number_or_null(j, "mean", t.mean);
    number_or_null(j, "p50", t.p50);
    number_or_null(j, "p95", t.p95);
    number_or_null(j, "max", t.max);
    j.begin_array("events");
    for (const TtffEvent& e : t.events) {
        j.begin_object();
        j.text("cause", reset_seen_text(e.cause));
        j.number("gps_seconds", e.at);
        number_or_null(j, "ttff", e.ttff);
        number_or_null(j, "to_verified", e.to_verified);
        j.text("outcome", ttff_outcome_text(e.outcome));
        j.boolean("counted", e.cause != ResetSeen::run_start);
        j.end_object();
    }
    j.end_array();
    j.end_object();
}

}  // namespace

std::string report_json(const std::string& input_name, const std::vector<SummaryTable>& summary,
                        const Verdict* verdict, const Accuracy* accuracy, const TtffSummary& ttff) {
    JsonWriter j;
    j.begin_object();
    j.text("input", input_name);
    j.text("verdict", verdict == nullptr ? "none" : verdict->passed() ? "pass" : "fail");
    j.begin_array("limits");
    if (verdict != nullptr) {
        for (const LimitResult& r : verdict->results) {
            const LimitName& n = limit_names[r.limit.name];
            j.begin_object();
            j.text("name", n.name);
            j.text("unit", n.unit);
            j.number("limit", r.limit.value);
            number_or_null(j, "measured", r.measured.value);
            if (!r.measured.value) {
                j.text("not_measured", r.measured.why_not);
            }
            j.boolean("passed", r.passed);
            j.end_object();
        }
    }
    j.end_array();
    if (accuracy != nullptr) {
        write_accuracy(j, *accuracy);
    } else {
        j.null("accuracy");
    }
    write_ttff(j, ttff);
    j.begin_array("summary");
    for (const SummaryTable& t : summary) {
        j.begin_object();
        j.text("title", t.title);
        strings(j, "head", t.head);
        j.begin_array("rows");
        for (const auto& row : t.rows) {
            strings(j, {}, row);
        }
        j.end_array();
        strings(j, "notes", t.notes);
        j.end_object();
    }
    j.end_array();
    j.end_object();
    return j.take() + "\n";
}

}  // namespace kestrin::report
