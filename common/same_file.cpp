/*
 * Decides whether two names lead to one file, first by asking the system and, when that fails, by
 * comparing normalized paths.
 */
#include "common/same_file.h"

#include <filesystem>
#include <system_error>

#include "common/unicode_io.h"

namespace kestrin {

namespace fs = std::filesystem;

namespace {

fs::path full_path(const fs::path& p) {
    std::error_code ec;
    fs::path out = fs::weakly_canonical(p, ec);
    if (ec) {
        out = fs::absolute(p, ec).lexically_normal();
    }
    return out;
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
    const fs::path pa = path_from_utf8(a);
    const fs::path pb = path_from_utf8(b);
    std::error_code ec;
    const bool same = fs::equivalent(pa, pb, ec);
    if (!ec) {
        return same;
    }
    // Names of a file not yet created can still match: "/d/./x" and "/d/x" resolve to one path.
    return full_path(pa) == full_path(pb);
}

}  // namespace kestrin
