/*
 * Builds the JSON text through one JsonWriter that the helpers share, each adding its members to
 * whatever object or array is open at the time. report_json opens the root object, writes the
 * verdict and the limits, calls the section writers in a fixed order and closes the root before it
 * takes the text. Each begin must therefore meet its end, or later sections land at the wrong
 * depth. units_json works on finished texts instead and joins them into one object.
 */
#include "tools/kestrin_report/report_json.h"

#include <cmath>
#include <optional>

#include "common/json_text.h"
#include "tools/kestrin_report/thermal_json.h"

namespace kestrin::report {

namespace {

// JSON has no NaN or infinity, so a figure that is not finite becomes null and its key stays in
// place.
void number_or_null(JsonWriter& j, std::string_view key, double v) {
    if (std::isfinite(v)) {
        j.number(key, v);
    } else {
        j.null(key);
    }
}

// An absent value becomes NaN and takes the same way to null, so both overloads show a missing
// figure alike.
void number_or_null(JsonWriter& j, std::string_view key, const std::optional<double>& v) {
    number_or_null(j, key, v.value_or(std::nan("")));
}

void count(JsonWriter& j, std::string_view key, std::uint64_t n) {
    j.number(key, static_cast<std::int64_t>(n));
}

void strings(JsonWriter& j, std::string_view key, const std::vector<std::string>& texts) {
    j.begin_array(key);
    for (const std::string& t : texts) {
        // An element of an array has no key, hence the empty one.
        j.text({}, t);
    }
    j.end_array();
}

void write_accuracy(JsonWriter& j, const Accuracy& a) {
    j.begin_object("accuracy");
    j.text("interpolation", a.truth_velocity ? "hermite" : "lagrange");
    count(j, "truth_epochs", a.truth_epochs);
    count(j, "fixes", a.fixes);
    count(j, "judged", a.judged);
    count(j, "before_span", a.before_span);
    count(j, "after_span", a.after_span);
    count(j, "in_gap", a.in_gap);
    count(j, "too_few_epochs", a.too_few);
    count(j, "over_estimate", a.over_estimate);
    j.number("max_estimate_m", a.max_estimate);
    // Without a judged fix there is no largest estimate; null keeps the field's starting value
    // from passing as a measurement.
    if (a.judged > 0) {
        j.number("largest_estimate_m", a.largest_estimate);
    } else {
        j.null("largest_estimate_m");
    }
    // A fraction, not a percentage: 45 judged of 50 fixes give 0.9. Without fixes the division is
    // skipped and null is written.
    number_or_null(
        j, "judged_share",
        a.fixes == 0 ? std::nan("") : static_cast<double>(a.judged) / static_cast<double>(a.fixes));
    // The group keys sit directly beside the members above, so a group keyed "fixes", for example,
    // would give the object a duplicate member.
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

// Opens no object of its own, so the caller must have one open. The judged object and the by_kind
// entries both go through here, which keeps their members the same.
void write_figures(JsonWriter& j, const TtffFigures& f) {
    count(j, "resets", f.resets);
    count(j, "fixed", f.fixed);
    count(j, "interrupted", f.interrupted);
    number_or_null(j, "mean", f.mean);
    number_or_null(j, "p50", f.p50);
    number_or_null(j, "p95", f.p95);
    number_or_null(j, "max", f.max);
}

void write_ttff(JsonWriter& j, const TtffSummary& t) {
    j.begin_object("ttff");
    count(j, "resets", t.resets);
    count(j, "fixed", t.fixed);
    count(j, "interrupted", t.interrupted);
    j.text("timing", t.exact ? "campaign" : "frames");
    number_or_null(j, "mean", t.mean);
    number_or_null(j, "p50", t.p50);
    number_or_null(j, "p95", t.p95);
    number_or_null(j, "max", t.max);
    // What the verdict judges: exact, or the conservative bound.
    j.begin_object("judged");
    write_figures(j, t.all);
    j.end_object();
    j.begin_array("by_kind");
    for (const auto& [kind, f] : t.by_kind) {
        j.begin_object();
        j.text("kind", kind == StartKind::unknown ? "unknown" : start_kind_text(kind));
        write_figures(j, f);
        j.end_object();
    }
    j.end_array();
    j.begin_array("events");
    for (const TtffEvent& e : t.events) {
        j.begin_object();
        j.text("cause", reset_seen_text(e.cause));
        j.number("gps_seconds", e.at);
        number_or_null(j, "ttff", e.ttff);
        number_or_null(j, "ttff_upper", e.ttff_upper);
        number_or_null(j, "to_verified", e.to_verified);
        j.text("outcome", ttff_outcome_text(e.outcome));
        j.boolean("counted", e.counted());
        j.text("kind", e.kind == StartKind::unknown ? "unknown" : start_kind_text(e.kind));
        // Only an exact event carries the campaign's run and outcome; the others carry after
        // instead, so a reader has to test for these members. campaign_fix_frame is left out, not
        // null, when same_fix_frame holds no value.
        if (e.exact) {
            count(j, "run", static_cast<std::uint64_t>(e.run));
            j.text("campaign_outcome", e.campaign_outcome);
            if (e.same_fix_frame) {
                j.boolean("campaign_fix_frame", *e.same_fix_frame);
            }
        } else {
            number_or_null(j, "after", e.after);
        }
        j.end_object();
    }
    j.end_array();
    j.end_object();
}

void write_record(JsonWriter& j, const ReportRecord& r) {
    j.begin_object("record");
    j.text("generated_utc", r.generated_utc);
    j.text("tool", "kestrin_report");
    j.text("tool_version", r.tool_version);
    strings(j, "command_line", r.command_line);
    j.begin_array("inputs");
    for (const RecordInput& in : r.inputs) {
        j.begin_object();
        j.text("role", in.role);
        j.text("name", in.name);
        j.text("sha256", in.sha256);
        count(j, "bytes", in.bytes);
        j.end_object();
    }
    j.end_array();
    j.begin_array("receivers");
    for (const auto& [serial, model] : r.receivers) {
        j.begin_object();
        j.text("serial", serial);
        j.text("model", model);
        j.end_object();
    }
    j.end_array();
    // An empty text counts as not given and becomes null, so the key is there either way.
    const auto text_or_null = [&j](std::string_view key, const std::string& v) {
        if (v.empty()) {
            j.null(key);
        } else {
            j.text(key, v);
        }
    };
    text_or_null("test_id", r.test_id);
    text_or_null("operator", r.operator_name);
    text_or_null("note", r.note);
    if (r.temperature) {
        j.begin_object("temperature_c");
        j.number("min", r.temperature->first);
        j.number("max", r.temperature->second);
        j.end_object();
    } else {
        j.null("temperature_c");
    }
    j.end_object();
}

}  // namespace

std::string report_json(const std::string& input_name, const std::vector<SummaryTable>& summary,
                        const Verdict* verdict, const Accuracy* accuracy, const TtffSummary& ttff,
                        const ReportRecord* record, const ThermalResult* thermal) {
    JsonWriter j;
    j.begin_object();
    j.text("input", input_name);
    // Without limits the answer is "none", so that "pass" is kept for a run that was really
    // judged.
    j.text("verdict", verdict == nullptr ? "none" : verdict->passed() ? "pass" : "fail");
    j.begin_array("limits");
    if (verdict != nullptr) {
        for (const LimitResult& r : verdict->results) {
            // The limit's name is an index into limit_names, not a text, so reordering that table
            // changes which name and unit come out.
            const LimitName& n = limit_names[r.limit.name];
            j.begin_object();
            j.text("name", n.name);
            j.text("unit", n.unit);
            j.number("limit", r.limit.value);
            number_or_null(j, "measured", r.measured.value);
            // The reason appears only beside a null measured value; a limit with a figure has no
            // not_measured member.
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
    // An absent accuracy is written as null, but an absent record or thermal result leaves its
    // member out, and so does a thermal result whose any() is false.
    if (record != nullptr) {
        write_record(j, *record);
    }
    if (thermal != nullptr && thermal->any()) {
        write_thermal(j, *thermal);
    }
    j.begin_array("summary");
    for (const SummaryTable& t : summary) {
        j.begin_object();
        j.text("title", t.title);
        strings(j, "head", t.head);
        j.begin_array("rows");
        for (const auto& row : t.rows) {
            // A row is itself an element, so its key is empty and the rows come out as an array of
            // arrays, such as [["a","b"],["c","d"]].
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

// Pastes verdict and the objects in without escaping, so verdict must be a plain word and each
// object valid JSON. Two objects {A} and {B}, each with its line end, become
// {"verdict":"pass","units":[{A},{B}]} with one line end; an empty list gives "units":[].
std::string units_json(const std::vector<std::string>& unit_objects, const char* verdict) {
    std::string out = "{\"verdict\":\"" + std::string(verdict) + "\",\"units\":[";
    for (std::size_t i = 0; i < unit_objects.size(); ++i) {
        std::string o = unit_objects[i];
        while (!o.empty() && o.back() == '\n') {
            o.pop_back();
        }
        out += (i ? "," : "") + o;
    }
    return out + "]}\n";
}

}  // namespace kestrin::report
