// kestrin_report: one self-contained HTML report of a Kestrin run, from a raw
// capture of the receiver's binary output or from a measurement log.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "console.h"
#include "kestrin_version.h"
#include "report_input.h"
#include "report_options.h"
#include "report_page.h"
#include "run_summary.h"
#include "run_timeline.h"
#include "same_file.h"
#include "whole_file.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrin::report;

constexpr std::size_t shown_broken_lines = 20;

void error_line(const std::string& text) {
    std::fputs(("kestrin_report: " + text + "\n").c_str(), stderr);
    std::fflush(stderr);
}

std::string shown(const std::string& name) {
    return kestrin::printable(name);
}

// The file's date as Unix seconds, or now when it has none.
double file_date(const fs::path& path) {
    using namespace std::chrono;
    std::error_code ec;
    const fs::file_time_type ft = fs::last_write_time(path, ec);
    const auto sys = ec ? system_clock::now()
                        : time_point_cast<system_clock::duration>(
                              ft - fs::file_time_type::clock::now() + system_clock::now());
    return duration<double>(sys.time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto opts = parse_report_options(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!opts) {
        error_line(shown(error));
        std::fputs((std::string(report_usage) + "\n").c_str(), stderr);
        return 2;
    }
    if (opts->help) {
        std::fputs(report_help, stdout);
        return 0;
    }
    if (opts->version) {
        std::fputs(("kestrin_report " + std::string(kestrin::kestrin_version) + "\n").c_str(),
                   stdout);
        return 0;
    }
    const ReportOptions& o = *opts;
    const std::string output = o.output.empty() ? default_output(o.input) : o.output;
    const bool to_stdout = output == "-";
    // argv is in the platform's narrow encoding, which path() expects.
    const fs::path in_path(o.input);
    const fs::path out_path(output);
    if (!to_stdout && kestrin::same_file(o.input, output)) {
        error_line(shown(output) + ": is the input; give another output with -o");
        return 2;
    }

    std::error_code ec;
    if (fs::is_directory(in_path, ec)) {
        error_line(shown(o.input) + ": is a directory");
        return 1;
    }
    std::ifstream in;
    errno = 0;
    in.open(in_path, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        const int cause = errno;
        error_line(shown(o.input) + ": cannot open" +
                   (cause != 0 ? ": " + std::generic_category().message(cause) : std::string()));
        return 1;
    }
    RunOptions run_options;
    run_options.reference_unix = file_date(in_path);
    run_options.era = o.era;
    run_options.from = o.from;
    run_options.to = o.to;
    RunData run;
    std::optional<std::uint64_t> size;
    if (fs::is_regular_file(in_path, ec)) {
        const std::uintmax_t n = fs::file_size(in_path, ec);
        if (!ec) {
            size = n;
        }
    }
    if (load_run(in, run, error, o.input_kind, run_options, size) != LoadEnd::ok) {
        error_line(shown(o.input) + ": " + error);
        return 1;
    }
    in.close();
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
    const auto summary = summary_tables(o.input, run, tl, o.era.has_value());
    const Page page = render_page(o.input, run, tl, summary);

    if (to_stdout) {
#ifdef _WIN32
        _setmode(_fileno(stdout), _O_BINARY);  // the page as written, no CR added
#endif
        std::fwrite(page.html.data(), 1, page.html.size(), stdout);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            error_line("standard output: write failed");
            return 1;
        }
    } else {
        // The old report stays until the new one is whole and on the disk.
        kestrin::WholeFile out;
        if (!out.open(output, error)) {
            error_line(shown(output) + ": cannot create: " + error);
            return 1;
        }
        out.write(page.html.data(), page.html.size());
        if (!out.commit(error)) {
            error_line(shown(output) + ": write failed");
            return 1;
        }
    }
    std::string done = "wrote " + (to_stdout ? std::string("standard output") : shown(output)) +
                       ": " + std::to_string(run.positions) + " position frames, " +
                       std::to_string(page.titles.size()) + " plots";
    if (!page.left_out.empty()) {
        done += ", " + std::to_string(page.left_out.size()) + " left out";
    }
    // With the page on standard output, the line goes to standard error.
    std::fputs((done + "\n").c_str(), to_stdout ? stderr : stdout);
    return 0;
}
