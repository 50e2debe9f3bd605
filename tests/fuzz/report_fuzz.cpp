// Any bytes as a capture through the whole report: reading, the time line,
// the summary and the page.
//
// Beyond "no crash": no NaN or infinity reaches the page (neither in the
// plot data, where a missing value is null, nor as text in the summary), and
// the page always ends whole.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_check.h"
#include "tools/kestrin_report/page_script.h"
#include "tools/kestrin_report/report_assets.h"
#include "tools/kestrin_report/report_input.h"
#include "tools/kestrin_report/report_page.h"
#include "tools/kestrin_report/run_summary.h"
#include "tools/kestrin_report/run_timeline.h"

namespace {

using namespace kestrin::report;
using kestrin_fuzz::require;

// Whether text holds word as a word of its own (any case).
bool has_word(std::string_view text, std::string_view word) {
    for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
        bool same = true;
        for (std::size_t i = 0; i < word.size() && same; ++i) {
            same = std::tolower(static_cast<unsigned char>(text[at + i])) == word[i];
        }
        const auto letter = [&text](std::size_t i) {
            return i < text.size() && std::isalpha(static_cast<unsigned char>(text[i])) != 0;
        };
        if (same && (at == 0 || !letter(at - 1)) && !letter(at + word.size())) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    RunData run;
    std::string error;
    // A file date in 2025 and none: the era comes from either.
    // A file date in 2025 and none: the era comes from either.
    RunOptions options;
    options.reference_unix = size % 2 ? 1736121600.0 : 0.0;
    options.plot_buckets = 64;
    if (load_run(in, run, error, InputKind::capture, options) != LoadEnd::ok) {
        require(!error.empty(), "a refused input says why");
        return 0;
    }
    const Timeline& tl = run.tl;
    const auto summary = summary_tables("in", run, tl, false);
    PageLayout small;
    small.series_columns = 64;
    small.heat_columns = 48;
    small.track_columns = 64;
    const Page page = render_page("in", run, tl, summary, small);
    const std::string& h = page.html;
    require(h.size() >= 8 && h.compare(h.size() - 8, 8, "</html>\n") == 0, "the page ends whole");
    // The page without the library, which names NaN and Infinity itself.
    std::string own = h;
    const std::size_t lib = own.find(dygraph_script());
    require(lib != std::string::npos, "the page carries the library");
    own.erase(lib, dygraph_script().size());
    own.erase(own.find(page_script), std::string_view(page_script).size());
    for (const char* word : {"nan", "inf", "infinity", "-nan", "-inf"}) {
        require(!has_word(own, word), "no NaN or infinity on the page", word);
    }
    return 0;
}
