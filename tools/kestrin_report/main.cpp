// kestrin_report: one self-contained HTML report of a Kestrin run, from a raw
// capture of the receiver's binary output or from a measurement log.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/console.h"
#include "common/platform_file.h"
#include "common/same_file.h"
#include "common/standard_streams.h"
#include "common/unicode_io.h"
#include "common/whole_file.h"
#include "kestrin_version.h"
#include "tools/kestrin_report/archive_input.h"
#include "tools/kestrin_report/campaign.h"
#include "tools/kestrin_report/judgement_summary.h"
#include "tools/kestrin_report/report_input.h"
#include "tools/kestrin_report/report_json.h"
#include "tools/kestrin_report/report_junit.h"
#include "tools/kestrin_report/report_options.h"
#include "tools/kestrin_report/report_output.h"
#include "tools/kestrin_report/report_page.h"
#include "tools/kestrin_report/report_record.h"
#include "tools/kestrin_report/run_judge.h"
#include "tools/kestrin_report/run_summary.h"
#include "tools/kestrin_report/run_timeline.h"
#include "tools/kestrin_report/run_verdict.h"
#include "tools/kestrin_report/thermal_page.h"
#include "tools/kestrin_report/thermal_verdict.h"
#include "tools/kestrin_report/truth_reader.h"
#include "tools/kestrin_report/truth_stream.h"
#include "tools/kestrin_report/units_page.h"

namespace {

namespace fs = std::filesystem;

// What tells a regular file changed: its size and time of last writing.
// Nothing for a pipe or a device (or what cannot be looked at).
using FileStamp = std::pair<std::uintmax_t, fs::file_time_type>;
std::optional<FileStamp> file_stamp(const std::string& name) {
    std::error_code ec;
    const fs::path path = kestrin::path_from_utf8(name);
    if (!fs::is_regular_file(path, ec)) {
        return std::nullopt;
    }
    const std::uintmax_t size = fs::file_size(path, ec);
    const fs::file_time_type time = fs::last_write_time(path, ec);
    if (ec) {
        return std::nullopt;
    }
    return FileStamp{size, time};
}

using namespace kestrin::report;

}  // namespace

// Makes one report, from the command line to the exit status. All clashes between inputs and
// outputs are refused before a file is opened for writing; then the truth and the campaign are
// loaded, the input streams once through the judges, the tables and the page are built in memory,
// and the outputs are written last. Status 2 is for arguments that cannot be used, 1 for a failure
// on the way, and exit_limit_failed for a finished report whose run did not pass.
int main(int argc, char** argv) {
    const kestrin::Utf8Arguments utf8_arguments(argc, argv);
    kestrin::guard_standard_streams();
    std::string error;
    const auto opts = parse_report_options(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!opts) {
        error_line(shown(error));
        std::fputs((std::string(report_usage) + "\n").c_str(), stderr);
        return 2;
    }
    if (opts->help || opts->version) {
        const std::string text =
            opts->help ? std::string(report_help)
                       : "kestrin_report " + std::string(kestrin::kestrin_version) + "\n";
        if (!kestrin::put_standard_output(text)) {
            error_line("standard output: write failed");
            return 1;
        }
        return 0;
    }
    const ReportOptions& o = *opts;
    // Several inputs, or a path in which archive_units finds units, take another route altogether.
    // Everything below deals with the single o.input.
    if (o.inputs.size() > 1 || !archive_units(kestrin::path_from_utf8(o.input)).empty()) {
        return report_units(o, argc, argv);
    }
    {
        // /dev/stdin.html, /dev/ttyUSB0.html: a default output beside a
        // device or a pipe is no place for a report.
        std::error_code ec;
        const fs::file_status st = fs::status(fs::path(o.input), ec);
        if (o.output.empty() && !ec && fs::exists(st) && !fs::is_regular_file(st) &&
            !fs::is_directory(st)) {
            error_line(shown(o.input) + ": is not a file; name the report with -o");
            return 2;
        }
    }
    const std::string output = o.output.empty() ? default_output(o.input) : o.output;
    // True just for a literal dash. The file comparisons below skip the page's output in that
    // case, since a dash names no file; page_is_stdout further down also covers a path that leads
    // to standard output.
    const bool to_stdout = output == "-";
    const fs::path in_path = kestrin::path_from_utf8(o.input);
    const fs::path out_path = kestrin::path_from_utf8(output);
    if (!to_stdout && kestrin::same_file(o.input, output)) {
        error_line(shown(output) + ": is the input; give another output with -o");
        return 2;
    }
    const bool json_out = !o.json.empty() && o.json != "-";
    // Standard output by what it is, not by its name: /dev/stdout, or the
    // file it was redirected to, named as an output is standard output.
    const bool page_is_stdout = to_stdout || kestrin::is_standard_output(output);
    const bool json_is_stdout = o.json == "-" || (json_out && kestrin::is_standard_output(o.json));
    const bool junit_is_stdout =
        o.junit == "-" || (!o.junit.empty() && kestrin::is_standard_output(o.junit));
    // The three flags add up as 0 or 1 each: -o - together with --json - gives 2 and is refused,
    // because the two documents would run into one another in the same stream.
    if (page_is_stdout + json_is_stdout + junit_is_stdout > 1) {
        error_line("-o -, --json - and --junit -: only one of them can go to standard output");
        return 2;
    }
    if ((to_stdout || o.json == "-" || o.junit == "-") && kestrin::standard_output_closed()) {
        error_line("standard output: is closed; name a file instead of -");
        return 1;
    }
    {
        // Catches a shell redirection onto a file being read, as in a run whose standard output is
        // its own input. It is checked even when the page goes to a named file, because the
        // closing status line may still be printed there. Device-like outputs are exempt: a
        // terminal can rightly be both the input and the output.
        const auto out = kestrin::standard_identity(1);
        for (const std::string* name : {&o.input, &o.truth}) {
            const auto id = name->empty() ? std::nullopt : kestrin::identity_of(*name);
            if (out && !out->device_like && id && *id == *out) {
                error_line("standard output is " + shown(*name) + "; refusing to write onto it");
                return 2;
            }
        }
    }
    if (json_out && (kestrin::same_file(o.json, o.input) ||
                     (!to_stdout && kestrin::same_file(o.json, output)) ||
                     (!o.truth.empty() && kestrin::same_file(o.json, o.truth)))) {
        error_line("--json " + shown(o.json) + ": is the input, the truth or the report");
        return 2;
    }
    if (!o.truth.empty() && !to_stdout && kestrin::same_file(o.truth, output)) {
        error_line(shown(output) + ": is the truth file; give another output with -o");
        return 2;
    }
    // --junit is one more output: never onto an input or another output.
    for (const std::string* other : {&o.input, &o.truth, &o.campaign, &output, &o.json}) {
        if (!o.junit.empty() && o.junit != "-" && !other->empty() && *other != "-" &&
            kestrin::same_file(o.junit, *other)) {
            error_line("--junit " + shown(o.junit) + ": is an input or another output");
            return 2;
        }
    }
    if (!o.campaign.empty() && ((!to_stdout && kestrin::same_file(o.campaign, output)) ||
                                (json_out && kestrin::same_file(o.campaign, o.json)))) {
        error_line(shown(o.campaign) + ": is the campaign file; give another output");
        return 2;
    }

    std::error_code ec;
    // A unit's folder of kestrin_archive: its days read one after another.
    std::unique_ptr<FileSequenceBuf> days;
    // A directory is accepted if archive_days finds files in it. From here on a non-null days
    // means that the bytes come from that sequence, and the stream in stays unopened.
    if (fs::is_directory(in_path, ec)) {
        std::vector<fs::path> files = archive_days(in_path);
        if (files.empty()) {
            error_line(shown(o.input) + ": is a directory");
            return 1;
        }
        days = std::make_unique<FileSequenceBuf>(std::move(files));
        if (!days->ok()) {
            error_line(shown(days->error()));
            return 1;
        }
    }
    std::ifstream in;
    // Cleared first so that a value seen after a failed open belongs to that open and not to an
    // earlier call. If it is still 0, the message goes out without a cause.
    errno = 0;
    if (!days) {
        in.open(in_path, std::ios::in | std::ios::binary);
    }
    if (!days && !in.is_open()) {
        const int cause = errno;
        error_line(shown(o.input) + ": cannot open" +
                   (cause != 0 ? ": " + std::generic_category().message(cause) : std::string()));
        return 1;
    }
    ReportRecord record;
    record.generated_utc = utc_text(static_cast<long long>(std::time(nullptr)));
    record.tool_version = kestrin::kestrin_version;
    record.command_line.assign(argv, argv + argc);
    record.test_id = o.test_id;
    record.operator_name = o.operator_name;
    record.note = o.note;
    // Goes in first, with an empty hash and a size of 0, because both are known only after the
    // input has streamed past. They are filled in through inputs.front(), so nothing may be put
    // ahead of this entry.
    record.inputs.push_back({"input", o.input, {}, 0});
    // The truth and the campaign are read first: the fixes are judged as the
    // input streams past.
    // A truth that is a file is read again as the fixes go, in a window of
    // its epochs; one from a pipe or a device is held whole.
    std::unique_ptr<Truth> truth;
    std::unique_ptr<TruthIndex> truth_index;
    TruthOpener open_truth;
    std::optional<FileStamp> truth_stamp;
    // The stamp is taken before the first read of the truth. Taken later, it would miss a change
    // made while the index was being built. It also picks the route: without a stamp, the branch
    // below holds the truth in memory.
    if (!o.truth.empty() && (truth_stamp = file_stamp(o.truth))) {
        // Holds its own copy of the path and gives a fresh stream on each call, or null when the
        // file cannot be opened, so the index and the later reads do not share a read position.
        open_truth = [path = kestrin::path_from_utf8(o.truth)]() -> std::unique_ptr<std::istream> {
            auto f = std::make_unique<std::ifstream>(path, std::ios::in | std::ios::binary);
            return f->is_open() ? std::move(f) : nullptr;
        };
        truth_index = std::make_unique<TruthIndex>();
        if (!load_file(o.truth, "truth", record, [&](std::istream& s, std::string& e) {
                return index_truth(s, open_truth, *truth_index, e);
            })) {
            return 1;
        }
    } else if (!o.truth.empty()) {
        truth = std::make_unique<Truth>();
        if (!load_file(o.truth, "truth", record, [&truth](std::istream& s, std::string& e) {
                return read_truth_stream(s, *truth, e);
            })) {
            return 1;
        }
    }
    std::unique_ptr<Campaign> campaign;
    if (!o.campaign.empty()) {
        campaign = std::make_unique<Campaign>();
        if (!load_file(o.campaign, "campaign", record,
                       [&campaign](std::istream& s, std::string& e) {
                           CampaignReader reader;
                           // The lines are fed to the reader one at a time, and finish runs only
                           // if they were all accepted: the && keeps a campaign with a bad line
                           // from being completed.
                           return read_lines(
                                      s, max_truth_line,
                                      [&reader](std::string_view t, std::string& le) {
                                          return reader.line(t, le);
                                      },
                                      e) &&
                                  reader.finish(*campaign, e);
                       })) {
            return 1;
        }
    }
    JudgeSettings settings;
    // Tightens the bound on the truth's own interpolation error to 1 % of the smallest position
    // limit: a limit of 0.5 m brings it down to 0.005 m, if it was higher. A limit of 0 is passed
    // over, since it would pull the bound to 0 and leave out each fix with an estimate above that.
    for (const Limit& l : o.limits) {
        const std::string name = limit_names[l.name].name;
        if (name.rfind("pos", 0) == 0 && l.value > 0) {
            settings.max_estimate = std::min(settings.max_estimate, l.value / 100);
        }
    }
    RunOptions run_options;
    // The two overloads match the two ways the truth is held. With an index the judges also need
    // open_truth, to read the file again; otherwise they get the truth in memory, or null when
    // none was given.
    run_options.visitors =
        truth_index
            ? run_judges(*truth_index, open_truth, campaign.get(), settings, plateau_settings(o))
            : run_judges(truth.get(), campaign.get(), settings, plateau_settings(o));
    run_options.reference_unix = file_date(in_path);
    run_options.era = o.era;
    run_options.from = o.from;
    run_options.to = o.to;
    RunData run;
    // Stays empty where the length cannot be known beforehand, as for a pipe, or where asking for
    // it fails.
    std::optional<std::uint64_t> size;
    if (days) {
        size = days->size();
    } else if (fs::is_regular_file(in_path, ec)) {
        const std::uintmax_t n = fs::file_size(in_path, ec);
        if (!ec) {
            size = n;
        }
    }
    // The bytes are hashed on their way to load_run, so one pass serves both. A pipe could not be
    // read a second time for its hash, and a file might have changed by then.
    HashingBuf hashing(days ? static_cast<std::streambuf*>(days.get()) : in.rdbuf());
    std::istream hashed(&hashing);
    if (load_run(hashed, run, error, o.input_kind, run_options, size) != LoadEnd::ok) {
        error_line(shown(o.input) + ": " + error);
        return 1;
    }
    // The order matters: the rest of the input is drained before the hash and the length are
    // taken, so that they stand for the whole input even where load_run stopped asking early.
    hashing.drain();
    record.inputs.front().sha256 = hashing.hex();
    record.inputs.front().bytes = hashing.bytes();
    in.close();
    // Bounded by the stored entries as well as by shown_broken_lines, since broken_count can be
    // higher than the number of entries kept. The message after the loop gives the lines not
    // printed here and, separately, how many the report lists.
    for (std::size_t i = 0; i < run.broken.size() && i < shown_broken_lines; ++i) {
        error_line(shown(o.input) + ":" + std::to_string(run.broken[i].line) + ": skipped, " +
                   run.broken[i].reason);
    }
    if (run.broken_count > shown_broken_lines) {
        error_line(shown(o.input) + ": " + std::to_string(run.broken_count - shown_broken_lines) +
                   " more broken lines skipped (the first " + std::to_string(run.broken.size()) +
                   " are listed in the report)");
    }

    const Timeline& tl = run.tl;
    if ((o.from || o.to) && run.positions == 0) {
        // The report says so too; a script reading only the status line
        // must not take the empty span for a run.
        error_line("no position frame in the span of --from and --to");
    }
    if (!o.era && tl.frames > 0) {
        // The run's first week placed again by the same rule, for its note.
        WeekPlacer weeks(run_options.reference_unix, std::nullopt);
        // Called for its effect on weeks, from which guess_note is then asked; the returned week
        // is not needed. GPS frames carry the week modulo 1024, so the full week is cut down in
        // the same way first: week 2300 becomes 252.
        weeks.full_week(static_cast<int>(std::floor(tl.earliest / seconds_per_week)) % 1024);
        if (const std::string note = weeks.guess_note("the file's date"); !note.empty()) {
            error_line(note);
        }
    }
    // The visitor comes back through a base pointer, and the cast finds the judge behind it. It
    // remains owned by run, so judge must not be used beyond run's lifetime. A null here means the
    // run went through without being judged, and no report is made from it.
    auto* judge = dynamic_cast<RunJudge*>(run.visitor.get());
    if (judge == nullptr) {
        error_line("internal error: the run was not judged");
        return 1;
    }
    // Compares size and write time with the stamp taken before indexing, as a truth that changed
    // in between would have judged the fixes from two states of the file. When the judge has an
    // error of its own, that more exact message is given below instead. Both checks come before an
    // output is opened.
    if (truth_stamp && (judge->truth_error().empty() && file_stamp(o.truth) != truth_stamp)) {
        error_line(shown(o.truth) + ": changed while it was read; report again");
        return 1;
    }
    if (const std::string e = judge->truth_error(); !e.empty()) {
        error_line(shown(o.truth) + ": " + e + "; report again");
        return 1;
    }
    const Accuracy* accuracy = judge->accuracy();
    // Comes before the thermal result, which takes these figures as its input.
    const TtffSummary ttff = judge->ttff(tl.period);
    const ThermalResult thermal = judge->thermal(ttff);
    record.temperature = judge->temperature();
    for (const SettingsEvent& e : run.settings) {
        const std::pair<std::string, std::string> r{kestrin::serial_text(e.settings.serial),
                                                    kestrin::model_name(e.settings.model)};
        // A receiver that reports its settings several times is recorded once, in the order of
        // first appearance; the serial number and the model must both match to count as the same.
        if (std::find(record.receivers.begin(), record.receivers.end(), r) ==
            record.receivers.end()) {
            record.receivers.push_back(r);
        }
    }
    auto summary = summary_tables(o.input, run, tl, o.era.has_value());
    auto judged = accuracy_tables(o.truth, accuracy);
    summary.insert(summary.end(), std::make_move_iterator(judged.begin()),
                   std::make_move_iterator(judged.end()));
    summary.push_back(ttff_table(ttff, tl));
    summary.push_back(ttff_kind_table(ttff));
    // Holds only where there were fixes to judge: a run without a single fix, or without a truth,
    // is not a failure on this account.
    const bool judged_nothing = accuracy != nullptr && accuracy->fixes > 0 && accuracy->judged == 0;
    if (judged_nothing) {
        // A truth of another week or place in time: said, and a failure.
        error_line(shown(o.truth) + ": the truth (" + gps_time_text(accuracy->truth_from) + " to " +
                   gps_time_text(accuracy->truth_to) + ") judged none of the run's " +
                   std::to_string(accuracy->fixes) + " fixes");
    } else if (!o.limits.empty() && accuracy != nullptr && accuracy->fixes > 0 &&
               static_cast<double>(accuracy->judged) * 100 <
                   o.judged_min.value_or(default_judged_min_percent) *
                       static_cast<double>(accuracy->fixes)) {
        error_line(shown(o.truth) + ": the truth judged " + std::to_string(accuracy->judged) +
                   " of " + std::to_string(accuracy->fixes) + " fixes (" +
                   percent_text(static_cast<double>(accuracy->judged) /
                                static_cast<double>(accuracy->fixes)) +
                   ")");
    }
    std::unique_ptr<Verdict> verdict;
    SummaryTable verdict_tab;
    if (!o.limits.empty()) {
        std::vector<Figure> figures =
            run_figures(run, tl, accuracy, ttff, o.judged_min.value_or(default_judged_min_percent));
        // Has to run before judge_limits, which sees just the figures in the list at that moment.
        // Without limits verdict stays null, and the code below takes that as there being no
        // verdict.
        thermal_figures(thermal, figures);
        verdict = std::make_unique<Verdict>(judge_limits(o.limits, figures));
        verdict_tab = verdict_table(*verdict);
    }
    // The page carries the record where it is one: with a verdict or the
    // lab's own identifiers. (A plain look at a run stays the same page for
    // the same run.)
    const bool with_record = !o.limits.empty() || !o.junit.empty() || !o.test_id.empty() ||
                             !o.operator_name.empty() || !o.note.empty() || !o.campaign.empty();
    // A thermal campaign's part: where the run shows a temperature plateau.
    ThermalSection thermal_part;
    if (!thermal.plateaus.empty()) {
        thermal_part = thermal_section({{unit_name(o.input), &thermal}},
                                       tl.frames == 0 ? 0 : std::floor(tl.earliest));
    }
    // A null pointer in this list stands for a part the page does not have. The others point at
    // locals of main, which outlive the call.
    const Page page = render_page(o.input, run, tl, summary, {},
                                  {verdict ? &verdict_tab : nullptr, accuracy, judge->error_plots(),
                                   with_record ? &record : nullptr, &ttff,
                                   thermal.plateaus.empty() ? nullptr : &thermal_part});

    // All outputs are opened before the first one is written, so a name that cannot be opened ends
    // the program before the page has been put anywhere.
    Output html_out, json_out_file, junit_out;
    if (!html_out.open(output) || (!o.json.empty() && !json_out_file.open(o.json)) ||
        (!o.junit.empty() && !junit_out.open(o.junit))) {
        return 1;
    }
    if (!html_out.put(page.html)) {
        return 1;
    }
    if (!o.json.empty()) {
        // Works on a copy, because the verdict goes to the front of the JSON's tables while the
        // page was given it separately from summary.
        std::vector<SummaryTable> all = summary;
        if (verdict) {
            all.insert(all.begin(), verdict_tab);
        }
        if (!json_out_file.put(
                report_json(o.input, all, verdict.get(), accuracy, ttff, &record, &thermal))) {
            html_out.drop();
            return 1;
        }
    }
    // The last of the writes. If it fails, the outputs written before it are dropped, so that a
    // failed program does not leave a page without its companions.
    if (!o.junit.empty() && !junit_out.put(report_junit(verdict.get(), record))) {
        html_out.drop();
        if (!o.json.empty()) {
            json_out_file.drop();
        }
        return 1;
    }
    // Placing waits until every put has succeeded. An output that was not asked for is skipped by
    // the test on its name.
    if (!html_out.place() || (!o.json.empty() && !json_out_file.place()) ||
        (!o.junit.empty() && !junit_out.place())) {
        return 1;
    }
    std::string done = "wrote " + (to_stdout ? std::string("standard output") : shown(output)) +
                       ": " + std::to_string(run.positions) + " position frames, " +
                       std::to_string(page.titles.size()) + " plots";
    if (!page.left_out.empty()) {
        done += ", " + std::to_string(page.left_out.size()) + " left out";
    }
    if (json_out) {
        done += "; wrote " + shown(o.json);
    }
    if (verdict) {
        done += verdict->passed() ? "; every limit met" : "; a limit not met";
    }
    // With the page or the JSON on standard output, the line goes to standard error.
    std::fputs((done + "\n").c_str(),
               page_is_stdout || json_is_stdout || junit_is_stdout ? stderr : stdout);
    // The report has been written in either case; the status tells a script whether the run
    // passed. A truth that judged none of the fixes counts as a failure even when no limit was
    // given.
    return (verdict && !verdict->passed()) || judged_nothing ? exit_limit_failed : 0;
}
