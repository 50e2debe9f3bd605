/*
 * Answers requests for archived days with a status, a content type and a body. answer() decodes
 * the path and matches unit and file against real directory entries. It then lists the days,
 * serves a cached page, or starts build() on a new thread and returns a page that reloads itself
 * meanwhile. The two methods meet in building_ and failed_, both guarded by mutex_, and in the
 * cache folder, where the report program writes the page that a later answer() reads.
 */
#include "tools/kestrin_hub/archive_pages.h"

#include <algorithm>
#include <boost/process.hpp>
#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>

#include "common/json_text.h"
#include "common/markup_text.h"

namespace kestrin::hub {

namespace fs = std::filesystem;

namespace {

// Checks the shape only, digits with '-' at positions 4 and 7: "1234-56-78x" passes although there
// is no such day.
bool starts_with_date(const std::string& name) {
    if (name.size() < 10) {
        return false;
    }
    for (std::size_t i = 0; i < 10; ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? name[i] != '-' : (name[i] < '0' || name[i] > '9')) {
            return false;
        }
    }
    return true;
}

std::string html_text(const std::string& s) {
    return markup_text(s);
}

// Bytes other than ASCII letters, digits, '-', '_' and '.' become %XX, so a space (0x20) turns
// into "%20". The cast to unsigned matters, as a negative char would index hex out of range.
// answer() and build() both name the cache folder with this, so they must keep using the same
// form.
std::string url_part(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
            b == '-' || b == '_' || b == '.') {
            out += c;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

// The title goes through html_text here, but body and head are inserted as they are, so callers
// must pass names through html_text themselves.
std::string small_page(const std::string& title, const std::string& body,
                       const std::string& head = {}) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">" + head + "<title>" +
           html_text(title) +
           "</title><style>body{font-family:sans-serif;margin:2em}@media(prefers-color-scheme:"
           "dark){body{background:#111;color:#ddd}a{color:#8cf}}</style></head><body>" +
           body + "</body></html>";
}

// The unit folder of a name from the URL, if the archive has it.
std::optional<fs::path> unit_folder(const fs::path& archive, const std::string& unit) {
    // The name is compared with directory entries instead of being joined to the path, so ".." or
    // a name with a slash matches nothing. An archive that cannot be opened gives the same empty
    // result as an unknown unit.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(archive, ec)) {
        if (e.is_directory(ec) && e.path().filename().u8string() == unit) {
            return e.path();
        }
    }
    return std::nullopt;
}

}  // namespace

bool url_decode(const std::string& in, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        // Two characters must follow the '%': "%2F" has size 3 and passes at index 0, while "%2"
        // is refused. On failure out keeps what was decoded so far.
        if (i + 2 >= in.size() || !std::isxdigit(static_cast<unsigned char>(in[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(in[i + 2]))) {
            return false;
        }
        out += static_cast<char>(std::stoi(in.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    return true;
}

std::vector<std::string> archive_days(const fs::path& unit_dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(unit_dir, ec)) {
        const std::string name = e.path().filename().u8string();
        if (e.is_regular_file(ec) && starts_with_date(name)) {
            out.push_back(name);
        }
    }
    // Sorting the reversed range puts the largest name first; names that start with year, month
    // and day sort by time as plain text.
    std::sort(out.rbegin(), out.rend());
    return out;
}

ArchivePages::ArchivePages(fs::path archive, fs::path report_program, fs::path cache)
    : archive_(std::move(archive)), report_(std::move(report_program)), cache_(std::move(cache)) {}

// The builds use this object's members, so their threads must end before the members are
// destroyed. This waits for reports still being made.
ArchivePages::~ArchivePages() {
    for (std::thread& t : threads_) {
        t.join();
    }
}

ArchiveAnswer ArchivePages::answer(const std::string& encoded) {
    std::string path;
    if (!url_decode(encoded, path)) {
        return {400, "text/plain", "bad path\n"};
    }
    // The path is decoded before it is split, so an escaped slash divides unit and file too.
    const std::size_t slash = path.find('/');
    if (slash == std::string::npos) {
        return {404, "text/plain", "not found\n"};
    }
    const std::string unit = path.substr(0, slash), file = path.substr(slash + 1);
    const auto folder = unit_folder(archive_, unit);
    if (!folder) {
        return {404, "text/html; charset=utf-8",
                small_page("No archive",
                           "<p>The archive holds nothing of " + html_text(unit) + ".</p>")};
    }
    const std::vector<std::string> days = archive_days(*folder);
    if (file.empty()) {
        std::string list = "<h1>" + html_text(unit) + ": days in the archive</h1><ul>";
        for (const std::string& d : days) {
            list += "<li><a href=\"/archive/" + url_part(unit) + "/" + url_part(d) + "\">" +
                    html_text(d) + "</a></li>";
        }
        return {200, "text/html; charset=utf-8", small_page(unit, list + "</ul>")};
    }
    // A file name with a further slash equals no entry of the listing, so the paths joined below
    // stay within the unit's folder.
    if (std::find(days.begin(), days.end(), file) == days.end()) {
        return {404, "text/plain", "not found\n"};
    }
    const fs::path source = *folder / fs::u8path(file);
    const fs::path cached = cache_ / fs::u8path(url_part(unit)) / fs::u8path(file + ".html");
    std::error_code ec;
    // A page at least as new as its capture is served without taking the lock; a capture written
    // to since then is newer and gets a fresh report.
    if (fs::exists(cached, ec) &&
        fs::last_write_time(cached, ec) >= fs::last_write_time(source, ec)) {
        std::ifstream in(cached, std::ios::binary);
        return {200, "text/html; charset=utf-8",
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
    }
    const std::string key = unit + "/" + file;
    std::lock_guard<std::mutex> lock(mutex_);
    // Failures are looked up before a build is started, so a reloading page shows the reason
    // instead of starting the same report again. The failure page has no refresh and therefore
    // stays.
    if (const auto f = failed_.find(key); f != failed_.end()) {
        const std::string why = f->second;
        failed_.erase(f);  // asking again tries again
        return {500, "text/html; charset=utf-8",
                small_page("Report failed", "<p>kestrin_report could not make the page of " +
                                                html_text(file) + ": " + html_text(why) + "</p>")};
    }
    // insert yields true only if the key was not there, so reloads during a build start no second
    // one. The lambda copies unit and file because it outlives this call.
    if (building_.insert(key).second) {
        threads_.emplace_back([this, unit, file] { build(unit, file); });
    }
    return {202, "text/html; charset=utf-8",
            small_page("Making the report",
                       "<p>The report of " + html_text(file) + " is being made&hellip;</p>",
                       "<meta http-equiv=\"refresh\" content=\"2\">")};
}

// Runs on a thread started by answer() and takes the lock only at the end, so other requests are
// answered while the report program works. An empty why stands for success.
void ArchivePages::build(const std::string& unit, const std::string& file) {
    const auto folder = unit_folder(archive_, unit);
    std::string why;
    if (folder) {
        const fs::path dir = cache_ / fs::u8path(url_part(unit));
        const fs::path out = dir / fs::u8path(file + ".html");
        std::error_code ec;
        fs::create_directories(dir, ec);
        try {
            namespace bp = boost::process;
            // The paths' own form (UTF-16 on Windows): a name with letters
            // beyond the ANSI code page reaches kestrin_report whole.
            // Run in the unit's folder on the file's own name: the report
            // names its input, and the page must not tell a viewer where
            // the archive lies on the hub's disk.
            const std::vector<fs::path::string_type> args = {fs::u8path(file).native(),
                                                             fs::path("-o").native(), out.native()};
            bp::child c(bp::exe = report_.native(), bp::args = args,
                        bp::start_dir = folder->native(), bp::std_out > bp::null,
                        bp::std_err > bp::null, bp::std_in < bp::null);
            c.wait();
            if (c.exit_code() != 0) {
                why = "exit status " + std::to_string(c.exit_code());
            }
        } catch (const std::exception& e) {
            why = std::string("cannot start ") + report_.u8string() + ": " + e.what();
        }
    } else {
        why = "the unit's folder went away";
    }
    // The key leaves building_ and the reason enters failed_ under one lock, so after a failure no
    // request can find the key in neither.
    std::lock_guard<std::mutex> lock(mutex_);
    building_.erase(unit + "/" + file);
    if (!why.empty()) {
        failed_[unit + "/" + file] = why;
    }
}

}  // namespace kestrin::hub
