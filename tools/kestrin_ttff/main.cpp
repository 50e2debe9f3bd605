// kestrin_ttff: a time-to-first-fix campaign over the receiver's two UARTs.
// Each run resets the receiver (factory reset for a cold start, receiver
// reset for a warm one) on UART 1 and times the first fix on UART 2; one CSV
// row per run, the figures of the campaign at the end.
//
// Order of a run: the command line, then both ports are opened, and only
// then are the output files created or emptied, so that a campaign that
// cannot start leaves every file as it was.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/console.h"
#include "common/output_file.h"
#include "common/platform_file.h"
#include "common/standard_streams.h"
#include "common/unicode_io.h"
#include "kestrin_version.h"
#include "tools/kestrin_ttff/campaign_ports.h"
#include "tools/kestrin_ttff/ttff_campaign.h"
#include "tools/kestrin_ttff/ttff_options.h"
#include "tools/kestrin_ttff/ttff_report.h"
#include "tools/kestrin_ttff/ttff_stats.h"

namespace {

using kestrin::printable;

enum ExitStatus : int {
    exit_passed = 0,     // every run fixed, the criterion met
    exit_failed = 1,     // a port could not be opened or was lost, a file failed
    exit_usage = 2,      // bad command line
    exit_missed = 5,     // a run failed or the criterion was missed
    exit_stopped = 130,  // Ctrl-C, as a shell reports a program ended by SIGINT
};

void error_line(const std::string& text) {
    std::fputs(("kestrin_ttff: " + text + "\n").c_str(), stderr);
    std::fflush(stderr);
}

// The progress line on a terminal: rewritten in place when its text
// changes (about once a second, as the time left counts down), and wiped
// before the summary.
class Progress {
  public:
    explicit Progress(bool shown) : shown_(shown) {}

    void show(const std::string& line) {
        if (!shown_ || line == last_) {
            return;
        }
        const std::size_t pad = last_.size() > line.size() ? last_.size() - line.size() : 0;
        write("\r" + line + std::string(pad, ' '));
        last_ = line;
    }
    void wipe() {
        if (shown_ && !last_.empty()) {
            write("\r" + std::string(last_.size(), ' ') + "\r");
            last_.clear();
        }
    }

  private:
    static void write(const std::string& s) {
        std::fputs(s.c_str(), stderr);
        std::fflush(stderr);
    }
    bool shown_;
    std::string last_;
};

std::optional<double> running_mean(const kestrin::Campaign& c) {
    return kestrin::summarize(c.ttffs).mean;
}

// The bytes of an existing regular file, or nothing (none there, empty, not
// a regular file, unreadable).
std::optional<std::string> existing_rows(const std::string& name) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(name, ec) || std::filesystem::file_size(name, ec) == 0 ||
        ec) {
        return std::nullopt;
    }
    std::FILE* f = kestrin::open_file(name, "rb");
    if (f == nullptr) {
        return std::nullopt;
    }
    std::string text;
    char chunk[65536];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        text.append(chunk, n);
    }
    std::fclose(f);
    return text;
}

std::int64_t unix_ms_now() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
    const kestrin::Utf8Arguments utf8_arguments(argc, argv);
    kestrin::guard_standard_streams();
    const kestrin::TtffParse parsed =
        kestrin::parse_ttff_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        error_line(parsed.error);
        std::fputs((std::string(kestrin::ttff_usage_line) + "\n").c_str(), stderr);
        return exit_usage;
    }
    const kestrin::TtffOptions& o = *parsed.options;
    if (o.help || o.version) {
        const std::string text =
            o.help ? std::string(kestrin::ttff_help_text)
                   : "kestrin_ttff " + std::string(kestrin::kestrin_version) + "\n";
        if (!kestrin::put_standard_output(text)) {
            error_line("standard output: write failed");
            return exit_failed;
        }
        return 0;
    }
    if (const auto conflict = kestrin::ttff_conflict(o)) {
        error_line(*conflict);
        std::fputs((std::string(kestrin::ttff_usage_line) + "\n").c_str(), stderr);
        return exit_usage;
    }

    const std::int64_t started_unix_ms = unix_ms_now();
    // The ports first.
    kestrin::CampaignPorts ports;
    std::string why;
    if (!ports.open(o.nmea_port, o.binary_port, why)) {
        error_line(why);
        return exit_failed;
    }
    // Then the outputs. The rows of an earlier campaign are kept unless
    // --append goes on with them or --overwrite replaces them.
    std::optional<kestrin::EarlierRuns> earlier;
    if (const std::optional<std::string> rows = existing_rows(o.output)) {
        if (o.append) {
            earlier = kestrin::earlier_runs(*rows, why);
            if (!earlier) {
                error_line(printable(o.output) + ": cannot go on with it: " + why);
                return exit_usage;
            }
        } else if (!o.overwrite) {
            error_line(printable(o.output) +
                       ": holds the rows of an earlier campaign; kept. --append goes on with "
                       "them, --overwrite replaces them");
            return exit_usage;
        }
    }
    kestrin::OutputFile csv;
    kestrin::OutputFile raw;
    if (!csv.open(o.output, true, why, earlier.has_value())) {
        error_line(printable(o.output) + ": cannot create: " + why);
        return exit_failed;
    }
    // A resumed campaign's recording goes on too.
    if (!o.raw.empty() && !raw.open(o.raw, false, why, earlier.has_value())) {
        error_line(printable(o.raw) + ": cannot create: " + why);
        return exit_failed;
    }
    if (!earlier) {
        csv.stream() << kestrin::csv_header << '\n';
    }
    if (!csv.sync()) {
        error_line(printable(o.output) + ": write failed");
        return exit_failed;
    }

    kestrin::Campaign campaign;
    campaign.plan = kestrin::campaign_plan(o);
    if (earlier) {
        // Numbering goes on; the figures take in the runs made before.
        campaign.run = earlier->last_run;
        campaign.ttffs = earlier->ttffs;
        if (campaign.run >= o.runs) {
            campaign.phase = kestrin::CampaignPhase::done;
        }
    }
    Progress progress(kestrin::is_terminal(stderr));
    std::optional<kestrin::RunRecord> last;
    std::string failed_file;
    kestrin::CampaignSinks sinks;
    sinks.raw = [&](std::string_view bytes) {
        if (o.raw.empty() || bytes.empty()) {
            return true;
        }
        raw.stream().write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        raw.stream().flush();
        if (!raw.stream()) {
            failed_file = o.raw;
        }
        return static_cast<bool>(raw.stream());
    };
    sinks.row = [&](const kestrin::RunRecord& r) {
        last = r;
        csv.stream() << kestrin::csv_row(r) << '\n';
        // Each row is on the disk before the next run starts; the raw copy
        // up to it as well.
        if (!csv.sync()) {
            failed_file = o.output;
            return false;
        }
        if (!o.raw.empty() && !raw.sync()) {
            failed_file = o.raw;
            return false;
        }
        return true;
    };
    sinks.polled = [&](std::int64_t now_ns) {
        // The run under way, or the next one while the receiver settles.
        const int run = std::min(static_cast<int>(campaign.ttffs.size()) + 1, o.runs);
        const std::optional<double> mean = running_mean(campaign);
        progress.show(kestrin::progress_line(
            run, o.runs, last, mean, kestrin::time_left_s(campaign, now_ns, mean.value_or(0))));
    };

    error_line(std::string(kestrin::start_kind_name(o.start)) + " starts, " +
               std::to_string(o.runs) + (o.runs == 1 ? " run" : " runs") + ": resets on " +
               printable(o.nmea_port) + ", frames on " + printable(o.binary_port) +
               "; Ctrl-C stops");
    const kestrin::CampaignEnd end = ports.run(campaign, sinks, why);
    progress.wipe();

    kestrin::SummaryContext context;
    context.start = o.start;
    context.fix = o.fix;
    context.max_ttff_s = o.max_ttff_s;
    context.version = kestrin::kestrin_version;
    context.command_line.assign(argv, argv + argc);
    context.started_unix_ms = started_unix_ms;
    context.settings = kestrin::settings_line(o);
    int status = exit_passed;
    switch (end) {
        case kestrin::CampaignEnd::done:
            break;
        case kestrin::CampaignEnd::stopped:
            context.ended_early = "stopped by Ctrl-C";
            status = exit_stopped;
            break;
        case kestrin::CampaignEnd::port_lost:
            error_line(why);
            context.ended_early = "port lost";
            status = exit_failed;
            break;
        case kestrin::CampaignEnd::output_failed:
            error_line(printable(failed_file) + ": write failed");
            context.ended_early = "output failed";
            status = exit_failed;
            break;
    }
    const bool csv_ok = csv.sync();
    const bool raw_ok = o.raw.empty() || raw.sync();
    if ((!csv_ok || !raw_ok) && status != exit_failed) {
        error_line(printable(csv_ok ? o.raw : o.output) + ": write failed");
        status = exit_failed;
    }

    const kestrin::TtffSummary summary = kestrin::summarize(campaign.ttffs);
    const std::string shown_summary = o.json ? kestrin::summary_json(summary, context) + "\n"
                                             : kestrin::summary_text(summary, context);
    // The summary lost (a full disk, a closed standard output) is a failure.
    if (!kestrin::put_standard_output(shown_summary)) {
        error_line("standard output: write failed");
        status = exit_failed;
    }
    if (status == exit_passed && !kestrin::campaign_passed(summary, context)) {
        status = exit_missed;
    }
    return status;
}
