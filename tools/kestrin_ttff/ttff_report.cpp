/*
 * Formats what a campaign reports: CSV rows, the final summary as text or JSON, the settings line
 * and the progress line. It also reads such a CSV back, so csv_header, csv_row and earlier_runs
 * share one format and must change together. Both summaries take their verdict from
 * campaign_passed, and measured figures are rounded by round_to_ms both where they are shown and
 * where they are held against the criterion. The functions keep no state and open no files; they
 * work on the text and records passed in.
 */
#include "tools/kestrin_ttff/ttff_report.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "common/console.h"
#include "common/json_text.h"
#include "configurator/config_report.h"
#include "decoder/number_text.h"

namespace kestrin {

// The 20 names stand in the order in which csv_row writes its fields. earlier_runs compares this
// line as a whole, so a renamed, added or moved column makes existing files unusable for --append.
const char* const csv_header =
    "reset_utc,run,start,ttff_s,outcome,sats,pdop,week,tow_s,settled,receiver_text,"
    "answer_s,stale_frames,implausible_frames,late_answers,serial,model,temperature_c,"
    "supply_v,current_ma";

namespace {

// A frame's time of week counts 2^-26 s.
const double tow_step_s = std::ldexp(1.0, -26);

// Text is made printable first, and quoted only if a comma or quote remains in it. Inner quotes
// are doubled: a,"b" becomes "a,""b""".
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

std::string figure(const std::optional<double>& s) {
    return s ? seconds_text(*s) + " s" : std::string("no fix");
}

// A missing figure is written as null, so the key is present either way.
JsonWriter& json_figure(JsonWriter& w, const char* key, const std::optional<double>& s) {
    return s ? w.number(key, round_to_ms(*s)) : w.null(key);
}

const char* fix_name(FixLevel f) {
    return f == FixLevel::gps ? "gps" : "verified";
}

// Rounds to whole seconds, then writes minutes and seconds digit by digit to keep their leading
// zeros. For 11112 s: 3 hours, 185 minutes of which 5 are left over, 12 seconds, giving 3:05:12.
// Hours are neither padded nor wrapped at 24.
std::string clock_text(double seconds) {
    const auto total = static_cast<long long>(std::llround(seconds));
    std::string out = whole(total / 3600) + ":";
    out += whole(total / 60 % 60 / 10) + whole(total / 60 % 10) + ":";
    out += whole(total % 60 / 10) + whole(total % 10);
    return out;
}

// An argument as a shell would take it back: bare when it is plain, else
// in single quotes (a quote inside written '\'').
std::string quoted_argument(const std::string& arg) {
    const std::string safe = printable(arg);
    // An empty argument does not count as plain, so it shows up as '' instead of vanishing from
    // the line.
    const bool plain = !safe.empty() && safe.find_first_not_of(
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                            "0123456789-_./:=,+@%") == std::string::npos;
    if (plain) {
        return safe;
    }
    std::string out = "'";
    for (const char ch : safe) {
        // A quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
        // quote added and the quoting opened again: it's becomes 'it'\''s'.
        out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    }
    return out + "'";
}

}  // namespace

namespace {

// Seconds as a user writes them: "300", "0.5".
std::string plain(double x) {
    const std::string t = shortest(x);
    // Drops a trailing ".0" and leaves other decimals alone. The length test comes first because
    // size() - 2 would wrap around on a shorter text.
    return t.size() > 2 && t.compare(t.size() - 2, 2, ".0") == 0 ? t.substr(0, t.size() - 2) : t;
}

}  // namespace

std::string settings_line(const TtffOptions& o) {
    std::string out = "nmea " + printable(o.nmea_port) + ", binary " + printable(o.binary_port);
    out += std::string(", start ") + start_kind_name(o.start) + ", runs " + whole(o.runs);
    out += std::string(", fix ") + fix_name(o.fix) + ", timeout " + plain(o.timeout_s) +
           " s, settle " + plain(o.settle_s) + " s, answer timeout " + plain(o.answer_timeout_s) +
           " s, criterion ";
    out += o.max_ttff_s ? "p95 within " + plain(*o.max_ttff_s) + " s" : std::string("none");
    // Append is named if both flags are set, a pair that ttff_conflict refuses.
    out += o.append ? ", append" : (o.overwrite ? ", overwrite" : "");
    return out;
}

std::string seconds_text(double s) {
    return fixed(round_to_ms(s), 0, 3);
}

// Fields without a value are left empty but keep their commas, so the number of columns is the
// same for fixed and failed runs.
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
        // The time of week is written with its step of 2^-26 s passed along, since milliseconds
        // would be far too coarse for it.
        out += whole(r.sats) + ',' + shortest(r.pdop) + ',' + whole(r.week) + ',' +
               shortest_of_step(r.tow, tow_step_s);
    } else {
        // Three commas separate four empty fields: sats, pdop, week and tow_s.
        out += ",,,";
    }
    out += ',';
    out += r.settled ? "1" : "0";
    out += ',' + csv_text(r.answer);
    // Appended columns: the answer's latency, the frames and answers passed
    // over, the receiver and its state at the reset.
    out += ',';
    // A negative answer_ns stands for no answer and leaves the field empty, while 0 is a real
    // latency and is written as 0.000.
    if (r.answer_ns >= 0) {
        out += seconds_text(static_cast<double>(r.answer_ns) / 1e9);
    }
    out += ',' + whole(r.stale_frames) + ',' + whole(r.implausible_frames) + ',' +
           whole(r.late_answers);
    out += ',' + csv_text(r.health.serial) + ',' + csv_text(r.health.model) + ',';
    // Without a status the three readings stay empty, so that a default number is not taken for a
    // measurement.
    if (r.health.status) {
        out += fixed(r.health.temperature_c, 0, 2) + ',' + fixed(r.health.supply_v, 0, 2) + ',' +
               whole(r.health.current_ma);
    } else {
        out += ",,";
    }
    return out;
}

// Accepts the file only if its runs count 1, 2, 3 and so on without a gap. On success ttffs
// therefore has exactly last_run entries, and a file holding just the header gives 0 and none. The
// error text is set only when nothing is returned.
std::optional<EarlierRuns> earlier_runs(std::string_view text, std::string& error) {
    EarlierRuns out;
    std::size_t line_no = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // With no line end left, find gives npos and substr takes the rest, so a last line without
        // "\n" is still read.
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Accepts files whose lines end in "\r\n".
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Blank lines are counted before they are skipped, so the number in an error matches the
        // line in the file.
        ++line_no;
        if (line_no == 1) {
            if (line != csv_header) {
                error = "its first line is not this program's CSV header";
                return std::nullopt;
            }
            continue;
        }
        if (line.empty()) {
            continue;
        }
        // reset_utc, run, start, ttff_s, outcome: before any quoted text.
        std::string_view field[5];
        // Splits at the first five commas and ignores the rest of the row. If a row is too short,
        // the missing fields come out empty, and an empty run number is then refused below.
        for (std::string_view& f : field) {
            const std::size_t comma = line.find(',');
            f = line.substr(0, comma);
            line = comma == std::string_view::npos ? std::string_view() : line.substr(comma + 1);
        }
        int run = 0;
        const auto [run_end, run_ec] =
            std::from_chars(field[1].data(), field[1].data() + field[1].size(), run);
        // The number must use up its whole field, so "12x" is refused. It must also follow the
        // previous one: after runs 1 and 2, a row numbered 4 stops the reading.
        if (run_ec != std::errc() || run_end != field[1].data() + field[1].size() ||
            run != out.last_run + 1) {
            error = "line " + whole(static_cast<long long>(line_no)) +
                    ": not the run after the one before";
            return std::nullopt;
        }
        out.last_run = run;
        // A fixed run must carry a readable TTFF. Any other outcome counts as a failure, and its
        // ttff_s field is not looked at.
        if (field[4] == "fixed") {
            double ttff = 0;
            const auto [t_end, t_ec] = std::from_chars(
                field[3].data(), field[3].data() + field[3].size(), ttff, std::chars_format::fixed);
            if (t_ec != std::errc() || t_end != field[3].data() + field[3].size()) {
                error = "line " + whole(static_cast<long long>(line_no)) + ": no TTFF";
                return std::nullopt;
            }
            out.ttffs.push_back(ttff);
        } else {
            // Adds an empty entry, so that the failure still counts as a run in the figures.
            out.ttffs.emplace_back();
        }
    }
    if (line_no == 0) {
        error = "it is empty";
        return std::nullopt;
    }
    return out;
}

// A campaign without runs does not pass, nor does one with a failed run or an early end, whatever
// its percentile.
bool campaign_passed(const TtffSummary& s, const SummaryContext& c) {
    if (s.runs == 0 || s.failures > 0) {
        return false;
    }
    // Compares the rounded percentile, the one the reader sees: 60.0004 s is shown as 60.000 and
    // meets a criterion of 60 s.
    return c.ended_early.empty() &&
           (!c.max_ttff_s || (s.p95 && round_to_ms(*s.p95) <= *c.max_ttff_s));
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
        // Judges the percentile alone, so "met" can stand above "result: failed". With one failure
        // in 100 runs, rank 95 still falls on a fix, but the campaign fails.
        out += "criterion: 95th percentile within " + shortest(*c.max_ttff_s) +
               " s: " + (s.p95 && round_to_ms(*s.p95) <= *c.max_ttff_s ? "met" : "missed") + "\n";
    }
    out += std::string("result: ") + (campaign_passed(s, c) ? "passed" : "failed") + "\n";
    if (!c.version.empty()) {
        out += "tool: kestrin_ttff " + c.version + "\n";
        out += "command:";
        for (const std::string& arg : c.command_line) {
            out += ' ' + quoted_argument(arg);
        }
        out += "\nstarted: " + iso8601_utc(c.started_unix_ms) + "\n";
        out += "settings: " + c.settings + "\n";
    }
    return out;
}

// Holds the same facts as summary_text, with figures as numbers in seconds. The criterion's limit
// appears only if one was set, whereas ended_early is present in any case, as null when there is
// no reason to give.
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
    if (!c.version.empty()) {
        w.text("tool", "kestrin_ttff").text("version", c.version);
        w.begin_array("command_line");
        for (const std::string& arg : c.command_line) {
            // Array elements have no key, hence the empty name. No shell quoting is needed, as the
            // arguments are separate strings.
            w.text("", printable(arg));
        }
        w.end_array();
        w.text("started_utc", iso8601_utc(c.started_unix_ms)).text("settings", c.settings);
    }
    return w.end_object().take();
}

std::string progress_line(int run, int runs, const std::optional<RunRecord>& last,
                          std::optional<double> mean_s, double left_s) {
    std::string out = "run " + whole(run) + " of " + whole(runs);
    if (last) {
        out += ", last TTFF ";
        // A failed run has no time to show, so the name of its outcome takes that place.
        out += last->is_fixed() ? seconds_text(last->ttff_s()) + " s"
                                : run_outcome_name(last->outcome);
    }
    // The time left is shown only together with a mean; without one, left_s is ignored.
    if (mean_s) {
        out += ", mean " + seconds_text(*mean_s) + " s, " + clock_text(left_s) + " left";
    }
    return out;
}

}  // namespace kestrin
