#include "output_paths.h"

#include <filesystem>
#include <system_error>

#include "console.h"
#include "same_file.h"

namespace kestrin {

namespace fs = std::filesystem;

namespace {

// A terminal or /dev/null: writing to it destroys nothing, and standard
// input and output are often the same terminal.
bool is_device(const std::string& name) {
    std::error_code ec;
    return fs::is_character_file(fs::path(name), ec);
}

}  // namespace

std::optional<std::string> output_conflict(const Options& o, const std::string& stdin_path) {
    const bool from_stdin = o.port.empty() && o.input == "-";
    const std::string input = !o.port.empty() ? o.port : from_stdin ? stdin_path : o.input;
    for (const std::string* out : {&o.output, &o.raw}) {
        if (out->empty() || input.empty() || !same_file(*out, input)) {
            continue;
        }
        if (!(from_stdin && is_device(*out))) {
            return printable(*out) + ": is the input; refusing to write onto it";
        }
    }
    if (!o.output.empty() && !o.raw.empty() && same_file(o.output, o.raw) && !is_device(o.raw)) {
        return printable(o.raw) + ": named by both -o and --raw";
    }
    return std::nullopt;
}

}  // namespace kestrin
