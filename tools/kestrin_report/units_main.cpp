// kestrin_report of several units: each input (a capture, a log, a unit's
// folder of kestrin_archive, or an archive's folder of units) read and
// judged as one run alone, then set side by side on one page.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json_text.h"
#include "common/same_file.h"
#include "common/standard_streams.h"
#include "common/unicode_io.h"
#include "kestrin_version.h"
#include "tools/kestrin_report/archive_input.h"
#include "tools/kestrin_report/judgement_summary.h"
#include "tools/kestrin_report/report_input.h"
#include "tools/kestrin_report/report_json.h"
#include "tools/kestrin_report/report_output.h"
#include "tools/kestrin_report/run_judge.h"
#include "tools/kestrin_report/run_summary.h"
#include "tools/kestrin_report/thermal_verdict.h"
#include "tools/kestrin_report/truth_reader.h"
#include "tools/kestrin_report/units_page.h"

namespace kestrin::report {

namespace {

namespace fs = std::filesystem;

// One unit still to be read. When days has entries they are read in order in place of path, which
// is then the unit's folder; an empty truth means the unit is not judged against one.
struct Source {
    std::string name;   // the unit
    std::string input;  // as the user gave it (with the unit's folder for an archive)
    fs::path path;
    std::vector<fs::path> days;  // a folder's day files; empty: a file
    std::string truth;
};

// What is kept of a unit until the page and the JSON are written. judge points into run.visitor,
// so it is valid only while run holds that visitor; verdict stays null when no limits were given.
struct Unit {
    Source source;
    RunData run;
    RunJudge* judge = nullptr;
    TtffSummary ttff;
    ThermalResult thermal;
    std::vector<SummaryTable> summary;
    std::unique_ptr<Verdict> verdict;
    SummaryTable verdict_tab;
    std::vector<std::pair<std::string, std::string>> receivers;
    bool judged_nothing = false;
};

// The units the inputs name; false (and a line) when one cannot be one.
bool find_sources(const ReportOptions& o, std::vector<Source>& out) {
    for (std::size_t i = 0; i < o.inputs.size(); ++i) {
        const std::string& input = o.inputs[i];
        // With as many truths as inputs they pair by position, the second truth with the second
        // input; otherwise every input shares o.truth. All units of an archive get the truth of
        // that one input.
        const std::string truth = o.truths.size() == o.inputs.size() ? o.truths[i] : o.truth;
        const fs::path p = path_from_utf8(input);
        std::error_code ec;
        // A path that does not exist is not a directory either: it is listed as a file, and
        // load_unit reports it when it cannot be opened.
        if (!fs::is_directory(p, ec)) {
            out.push_back({unit_name(input), input, p, {}, truth});
            continue;
        }
        // An archive of units is tried before a single unit's folder, and a directory that is
        // neither ends the search with an error.
        const std::vector<fs::path> units = archive_units(p);
        if (!units.empty()) {
            for (const fs::path& u : units) {
                const std::string name = utf8_name(u.filename());
                out.push_back({name, utf8_name(u), u, archive_days(u), truth});
            }
            continue;
        }
        std::vector<fs::path> days = archive_days(p);
        if (days.empty()) {
            error_line(shown(input) + ": is a directory");
            return false;
        }
        out.push_back({unit_name(input), input, p, std::move(days), truth});
    }
    // Two units of one name (FM1/a.bin, FM2/a.bin) are told apart by input.
    for (Source& s : out) {
        int same = 0;
        for (const Source& t : out) {
            same += t.name == s.name ? 1 : 0;
        }
        if (same > 1) {
            s.name = s.input;
        }
    }
    return true;
}

// Reads and judges one unit; false (and a line) when its input cannot be read.
bool load_unit(const ReportOptions& o, const Truth* truth, Unit& u, ReportRecord& record) {
    const Source& s = u.source;
    // Only one of these two is used, and hashing below reads through its buffer, so both are
    // declared before it and outlive it.
    std::unique_ptr<FileSequenceBuf> days;
    std::ifstream in;
    std::optional<std::uint64_t> size;
    std::error_code ec;
    if (!s.days.empty()) {
        days = std::make_unique<FileSequenceBuf>(s.days);
        if (!days->ok()) {
            error_line(shown(days->error()));
            return false;
        }
        size = days->size();
    } else {
        in.open(s.path, std::ios::in | std::ios::binary);
        if (!in.is_open()) {
            error_line(shown(s.input) + ": cannot open");
            return false;
        }
        // The size is optional: where it cannot be had, as for a pipe, it stays empty and the unit
        // is read all the same.
        const std::uintmax_t n = fs::file_size(s.path, ec);
        if (!ec) {
            size = n;
        }
    }
    JudgeSettings settings;
    for (const Limit& l : o.limits) {
        // Tests for names that begin with "pos". Such limits can only lower max_estimate, to the
        // smallest of them over 100: limits of 80 and 50 bring it to 0.5 at most. A limit of 0 is
        // passed over, as it would bring it to 0.
        if (std::string(limit_names[l.name].name).rfind("pos", 0) == 0 && l.value > 0) {
            settings.max_estimate = std::min(settings.max_estimate, l.value / 100);
        }
    }
    RunOptions options;
    options.visitors = run_judges(truth, nullptr, settings, plateau_settings(o));
    options.reference_unix = file_date(s.path);
    options.era = o.era;
    options.from = o.from;
    options.to = o.to;
    // The run is parsed and hashed in one reading, whether it comes from day files or a single
    // file.
    HashingBuf hashing(days ? static_cast<std::streambuf*>(days.get()) : in.rdbuf());
    std::istream hashed(&hashing);
    std::string error;
    if (load_run(hashed, u.run, error, o.input_kind, options, size) != LoadEnd::ok) {
        error_line(shown(s.input) + ": " + error);
        return false;
    }
    // drain() must come before hex() and bytes(), so that the record covers the whole input and
    // not just what load_run had read.
    hashing.drain();
    record.inputs.push_back({"input", s.input, hashing.hex(), hashing.bytes()});
    // Broken lines are reported but do not fail the unit; it is judged on the rest.
    if (u.run.broken_count > 0) {
        error_line(shown(s.input) + ": " + std::to_string(u.run.broken_count) +
                   " broken lines skipped (listed in the JSON's summary)");
    }
    // The judge comes back as the run's visitor, which keeps owning it. The cast gives null when
    // there is no visitor or it is of another type.
    u.judge = dynamic_cast<RunJudge*>(u.run.visitor.get());
    if (u.judge == nullptr) {
        error_line("internal error: the run was not judged");
        return false;
    }
    const Timeline& tl = u.run.tl;
    // The thermal result is worked out from the TTFF events, so these come first.
    u.ttff = u.judge->ttff(tl.period);
    u.thermal = u.judge->thermal(u.ttff);
    const Accuracy* accuracy = u.judge->accuracy();
    // Each pair of serial and model is listed once, in the order first seen, so a run that holds
    // settings of two receivers names both. The record then gathers the pairs of all units in the
    // same way.
    for (const SettingsEvent& e : u.run.settings) {
        const std::pair<std::string, std::string> r{serial_text(e.settings.serial),
                                                    model_name(e.settings.model)};
        if (std::find(u.receivers.begin(), u.receivers.end(), r) == u.receivers.end()) {
            u.receivers.push_back(r);
        }
    }
    for (const auto& r : u.receivers) {
        if (std::find(record.receivers.begin(), record.receivers.end(), r) ==
            record.receivers.end()) {
            record.receivers.push_back(r);
        }
    }
    // Units of -20 to 40 and -10 to 55 give the record -20 to 55; a unit without a temperature
    // leaves the range as it was.
    if (const auto range = u.judge->temperature()) {
        // The record's range is the campaign's: every unit's.
        record.temperature =
            record.temperature ? std::make_pair(std::min(record.temperature->first, range->first),
                                                std::max(record.temperature->second, range->second))
                               : *range;
    }
    // The tables go into the JSON in the order they are added here; report_units puts the
    // verdict's table before them.
    u.summary = summary_tables(s.input, u.run, tl, o.era.has_value());
    auto judged = accuracy_tables(s.truth, accuracy);
    u.summary.insert(u.summary.end(), judged.begin(), judged.end());
    u.summary.push_back(ttff_table(u.ttff, tl));
    u.summary.push_back(ttff_kind_table(u.ttff));
    const auto more = thermal_tables({{u.source.name, &u.thermal}});
    u.summary.insert(u.summary.end(), more.begin(), more.end());
    // Only a run that has fixes counts as judged nothing: one without any fix, or without accuracy
    // figures, does not.
    u.judged_nothing = accuracy != nullptr && accuracy->fixes > 0 && accuracy->judged == 0;
    if (u.judged_nothing) {
        error_line(shown(s.truth) + ": the truth judged none of " + shown(s.name) + "'s " +
                   std::to_string(accuracy->fixes) + " fixes");
    }
    if (!o.limits.empty()) {
        std::vector<Figure> figures = run_figures(
            u.run, tl, accuracy, u.ttff, o.judged_min.value_or(default_judged_min_percent));
        // The thermal figures join the others before the limits are judged, so that a limit can be
        // set on them too.
        thermal_figures(u.thermal, figures);
        u.verdict = std::make_unique<Verdict>(judge_limits(o.limits, figures));
        u.verdict_tab = verdict_table(*u.verdict);
    }
    return true;
}

}  // namespace

// Finds the units, checks the outputs, reads the truths and then the units, and writes the page
// and the JSON last. Returns 1 when something cannot be read or written, 2 when the options do not
// go together, exit_limit_failed when a unit missed a limit or its truth judged none of its fixes,
// and 0 otherwise.
int report_units(const ReportOptions& o, int argc, char** argv) {
    std::vector<Source> sources;
    if (!find_sources(o, sources)) {
        return 1;
    }
    const std::string output = o.output.empty() ? default_output(o.input) : o.output;
    const bool to_stdout = output == "-";
    const bool json_out = !o.json.empty() && o.json != "-";
    // Standard output can also be given by a file name, so "-" is not the only case to look for.
    const bool page_is_stdout = to_stdout || is_standard_output(output);
    const bool json_is_stdout = o.json == "-" || (json_out && is_standard_output(o.json));
    if (page_is_stdout && json_is_stdout) {
        error_line("-o - and --json -: only one of them can go to standard output");
        return 2;
    }
    if (!o.junit.empty()) {
        error_line("--junit goes with one input only");
        return 2;
    }
    // Done before any output is opened, since writing the page or the JSON over an input or a
    // truth would destroy it. For a folder every day file is compared, not the folder.
    for (const Source& s : sources) {
        for (const fs::path& f : s.days.empty() ? std::vector<fs::path>{s.path} : s.days) {
            const std::string name = utf8_name(f);
            if ((!to_stdout && same_file(name, output)) || (json_out && same_file(name, o.json))) {
                error_line(shown(name) + ": is an input; give another output");
                return 2;
            }
        }
        if (!s.truth.empty() && ((!to_stdout && same_file(s.truth, output)) ||
                                 (json_out && same_file(s.truth, o.json)))) {
            error_line(shown(s.truth) + ": is a truth file; give another output");
            return 2;
        }
    }
    // With the page on standard output there is no file to clash with, and two outputs on standard
    // output were refused above.
    if (json_out && !to_stdout && same_file(o.json, output)) {
        error_line("--json " + shown(o.json) + ": is the report");
        return 2;
    }

    ReportRecord record;
    record.generated_utc = utc_text(static_cast<long long>(std::time(nullptr)));
    record.tool_version = kestrin_version;
    record.command_line.assign(argv, argv + argc);
    record.test_id = o.test_id;
    record.operator_name = o.operator_name;
    record.note = o.note;
    // Each truth read once, whichever units it judges.
    std::map<std::string, std::unique_ptr<Truth>> truths;
    for (const Source& s : sources) {
        // Truths are told apart by their path as given, so one file under two spellings is read
        // twice.
        if (s.truth.empty() || truths.count(s.truth)) {
            continue;
        }
        auto t = std::make_unique<Truth>();
        if (!load_file(s.truth, "truth", record, [&t](std::istream& in, std::string& e) {
                return read_truth_stream(in, *t, e);
            })) {
            return 1;
        }
        // The units are judged through a plain pointer to this truth, so the map must keep it
        // while they are loaded.
        truths[s.truth] = std::move(t);
    }
    // Held by pointer so that a unit stays where it is as the list grows: the views below point
    // into its run, thermal result and TTFF summary.
    std::vector<std::unique_ptr<Unit>> units;
    for (const Source& s : sources) {
        auto u = std::make_unique<Unit>();
        u->source = s;
        // The loop above has loaded every truth named, so the lookup finds it. The first unit that
        // cannot be read ends everything before any output is opened.
        if (!load_unit(o, s.truth.empty() ? nullptr : truths[s.truth].get(), *u, record)) {
            return 1;
        }
        units.push_back(std::move(u));
    }
    std::vector<UnitView> views;
    bool all_passed = true, judged_nothing = false;
    std::size_t positions = 0;
    for (const auto& u : units) {
        UnitView v;
        v.name = u->source.name;
        v.input = u->source.input;
        v.run = &u->run;
        v.thermal = &u->thermal;
        v.ttff = &u->ttff;
        v.verdict = u->verdict.get();
        v.receivers = u->receivers;
        v.temperature = u->judge->temperature();
        views.push_back(v);
        // A unit without a verdict counts as passed, so without limits all_passed stays true.
        all_passed = all_passed && (!u->verdict || u->verdict->passed());
        judged_nothing = judged_nothing || u->judged_nothing;
        positions += u->run.positions;
    }
    // The page carries the record only when limits or a test's details were given.
    const bool with_record =
        !o.limits.empty() || !o.test_id.empty() || !o.operator_name.empty() || !o.note.empty();
    const Page page = render_units_page(views, with_record ? &record : nullptr);

    Output html_out, json_file;
    // Both outputs are opened before either is written, so a JSON path that cannot be opened stops
    // the run before the page is put.
    if (!html_out.open(output) || (!o.json.empty() && !json_file.open(o.json))) {
        return 1;
    }
    if (!html_out.put(page.html)) {
        return 1;
    }
    if (!o.json.empty()) {
        std::vector<std::string> objects;
        for (const auto& u : units) {
            std::vector<SummaryTable> all = u->summary;
            if (u->verdict) {
                all.insert(all.begin(), u->verdict_tab);
            }
            std::string one = report_json(u->source.input, all, u->verdict.get(),
                                          u->judge->accuracy(), u->ttff, nullptr, &u->thermal);
            std::string name;
            append_json_string(name, u->source.name);
            // Position 1 is just after the object's opening brace, so {"a":1} becomes
            // {"unit":"FM1","a":1}. This needs report_json to start with the brace and to have at
            // least one member for the comma to precede.
            one.insert(1, "\"unit\":" + name + ",");
            objects.push_back(one);
        }
        // Without limits the verdict is "none", not "pass", though all_passed is true then.
        const char* verdict = o.limits.empty() ? "none" : all_passed ? "pass" : "fail";
        if (!json_file.put(units_json(objects, verdict))) {
            // The page is given up as well, so that it does not appear without the JSON asked for
            // with it.
            html_out.drop();
            return 1;
        }
    }
    // Neither output is placed until the content of both has been put.
    if (!html_out.place() || (!o.json.empty() && !json_file.place())) {
        return 1;
    }
    std::string done = "wrote " + (to_stdout ? std::string("standard output") : shown(output)) +
                       ": " + std::to_string(units.size()) + " units, " +
                       std::to_string(positions) + " position frames, " +
                       std::to_string(page.titles.size()) + " plots";
    if (json_out) {
        done += "; wrote " + shown(o.json);
    }
    if (!o.limits.empty()) {
        done += all_passed ? "; every unit met every limit" : "; a unit missed a limit";
    }
    // When the page or the JSON goes to standard output, this line goes to standard error to stay
    // out of it.
    std::fputs((done + "\n").c_str(), page_is_stdout || json_is_stdout ? stderr : stdout);
    // A truth that judged none of a unit's fixes fails the run even without limits, as nothing was
    // then compared; it does not change the verdict in the JSON.
    return !all_passed || judged_nothing ? exit_limit_failed : 0;
}

}  // namespace kestrin::report
