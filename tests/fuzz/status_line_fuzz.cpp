// Any bytes as one line read by the configurator: the acceptance test and
// the listener's handling of the line.
//
// Beyond "no crash": an empty read is never echoed and any other read is;
// the console text has no CR or LF and is UTF-8; only accepted lines reach
// the status area, as UTF-8 ending in LF CR, error lines with their prefix.
// The checksum round trip: whatever body the input gives (without "*"), the
// completed sentence is accepted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/nmea_checksum.h"
#include "configurator/status_listener.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using kestrin_fuzz::require;

bool is_utf8(std::string_view s) {
    return s.empty() || kestrin::utf8_or_empty(s) == s;
}

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

void check_line(std::string_view line) {
    const bool accepted = kestrin::chack_nmea(line);
    require(!accepted || kestrin::ver_nmea_chacksum(line), "accepted lines have a good checksum");
    require(!(accepted && line.empty()), "an empty read is rejected");

    const kestrin::StatusLine st = kestrin::handle_status_line(line);
    require(st.echo == !line.empty(), "every non-empty read is echoed, nothing else");
    require(st.console_text.find_first_of("\r\n") == std::string::npos,
            "console text has no line ends", st.console_text);
    require(is_utf8(st.console_text), "console text is UTF-8", st.console_text);
    if (!st.append) {
        return;
    }
    require(accepted, "only accepted lines reach the status area", line);
    require(st.text.size() >= 2 && st.text.compare(st.text.size() - 2, 2, "\n\r") == 0,
            "status text ends in LF CR", st.text);
    require(is_utf8(st.text), "status text is UTF-8", st.text);
    if (st.style == kestrin::StatusStyle::error) {
        require(starts_with(st.text, "Error: "), "error text carries its prefix", st.text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check_line(bytes);

    // The same bytes as the link hands them out: one line per LF.
    for (std::size_t begin = 0; begin < bytes.size();) {
        const std::size_t lf = bytes.find('\n', begin);
        const std::size_t end = lf == std::string_view::npos ? bytes.size() : lf + 1;
        check_line(bytes.substr(begin, end - begin));
        begin = end;
    }

    std::string sentence = "$";
    for (char c : bytes) {
        if (c != '*') {
            sentence += c;
        }
    }
    sentence += '*';
    const std::string completed = kestrin::add_nmea_chacksum(sentence);
    require(completed.size() == sentence.size() + 4, "checksum adds two digits and CR LF");
    require(kestrin::chack_nmea(completed), "a completed sentence is accepted", completed);
    return 0;
}
