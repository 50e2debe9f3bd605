#include "tools/kestrin_decode/output_paths.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "common/console.h"
#include "common/same_file.h"
#include "common/unicode_io.h"

namespace kestrin {

namespace fs = std::filesystem;

namespace {

// A terminal or /dev/null: writing to it destroys nothing, and standard
// input and output are often the same terminal.
bool is_device(const std::string& name) {
    std::error_code ec;
    return fs::is_character_file(path_from_utf8(name), ec);
}

// Whether an existing file may give way to a track: empty, or a KML or GPX
// document (an earlier track). Its head is enough: the XML declaration, a
// comment or two, then the root element.
bool replaceable_by_track(const std::string& name) {
    std::error_code ec;
    const fs::path path(name);
    if (!fs::exists(path, ec) || !fs::is_regular_file(path, ec) || fs::file_size(path, ec) == 0) {
        return true;  // made new, or a device written directly
    }
    std::ifstream in(path, std::ios::binary);
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    const std::size_t start = head.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    if (start == std::string::npos || head[start] != '<') {
        return false;
    }
    return head.find("<kml", start) != std::string::npos ||
           head.find("<gpx", start) != std::string::npos;
}

}  // namespace

std::optional<std::string> track_conflict(const Options& o) {
    const std::pair<const std::string*, const char*> tracks[] = {{&o.kml, "--kml"},
                                                                 {&o.gpx, "--gpx"}};
    for (const auto& [name, option] : tracks) {
        if (!name->empty() && !replaceable_by_track(*name)) {
            return printable(*name) + ": exists and is not a KML or GPX document; refusing to " +
                   "replace it with the " + option + " track";
        }
    }
    return std::nullopt;
}

std::optional<std::string> output_conflict(const Options& o, const std::string& stdin_path) {
    const bool from_stdin = o.port.empty() && o.input == "-";
    const std::string input = !o.port.empty() ? o.port : from_stdin ? stdin_path : o.input;
    const std::string* outputs[] = {&o.output, &o.raw, &o.kml, &o.gpx};
    const char* const option_names[] = {"-o", "--raw", "--kml", "--gpx"};
    for (const std::string* out : outputs) {
        if (out->empty() || input.empty() || !same_file(*out, input)) {
            continue;
        }
        if (!(from_stdin && is_device(*out))) {
            return printable(*out) + ": is the input; refusing to write onto it";
        }
    }
    for (std::size_t i = 0; i < std::size(outputs); ++i) {
        for (std::size_t k = i + 1; k < std::size(outputs); ++k) {
            const std::string& a = *outputs[i];
            const std::string& b = *outputs[k];
            if (!a.empty() && !b.empty() && same_file(a, b) && !is_device(b)) {
                return printable(b) + ": named by both " + option_names[i] + " and " +
                       option_names[k];
            }
        }
    }
    return std::nullopt;
}

}  // namespace kestrin
