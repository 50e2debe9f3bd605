#include "output_paths.h"

#include <filesystem>
#include <system_error>

#include "console.h"

namespace kestrin {

namespace fs = std::filesystem;

namespace {

fs::path normal_form(const fs::path& p) {
    std::error_code ec;
    fs::path out = fs::weakly_canonical(p, ec);
    if (ec) {
        out = fs::absolute(p, ec).lexically_normal();
    }
    return out;
}

// A terminal or /dev/null: writing to it destroys nothing, and standard
// input and output are often the same terminal.
bool is_device(const std::string& name) {
    std::error_code ec;
    return fs::is_character_file(fs::path(name), ec);
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
    const fs::path pa(a);
    const fs::path pb(b);
    std::error_code ec;
    if (fs::exists(pa, ec) && fs::exists(pb, ec)) {
        const bool same = fs::equivalent(pa, pb, ec);
        return !ec && same;
    }
    return normal_form(pa) == normal_form(pb);
}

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
