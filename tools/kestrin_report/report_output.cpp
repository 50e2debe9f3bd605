#include "tools/kestrin_report/report_output.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "common/console.h"
#include "common/platform_file.h"
#include "common/standard_streams.h"
#include "common/unicode_io.h"

namespace kestrin::report {

namespace fs = std::filesystem;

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

bool Output::open(const std::string& name) {
    name_ = name;
    std::string error;
    if (name == "-" || file_.open(name, error)) {
        return true;
    }
    error_line(shown(name) + ": cannot create: " + error);
    return false;
}
bool Output::put(const std::string& bytes) {
    if (name_ == "-") {
        kestrin::set_binary(stdout);  // the bytes as written, no CR added
        if (!kestrin::put_standard_output(bytes)) {
            error_line("standard output: write failed");
            return false;
        }
        return true;
    }
    // The old file stays until the new one is whole and on the disk.
    file_.write(bytes.data(), bytes.size());
    std::string error;
    if (!file_.prepare(error)) {
        error_line(shown(name_) + ": write failed");
        return false;
    }
    return true;
}
bool Output::place() {
    std::string error;
    if (name_ != "-" && !file_.commit(error)) {
        error_line(shown(name_) + ": " + error);
        return false;
    }
    return true;
}

// A truth or campaign file read through read(), its bytes hashed for the
// record; false (and a line on standard error) when it cannot be read or is
// not what it should be.
bool load_file(const std::string& name, const char* role, ReportRecord& record,
               const std::function<bool(std::istream&, std::string&)>& read) {
    std::error_code ec;
    if (fs::is_directory(kestrin::path_from_utf8(name), ec)) {
        error_line(shown(name) + ": is a directory");
        return false;
    }
    std::ifstream in;
    errno = 0;
    in.open(kestrin::path_from_utf8(name), std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        const int cause = errno;
        error_line(shown(name) + ": cannot open" +
                   (cause != 0 ? ": " + std::generic_category().message(cause) : std::string()));
        return false;
    }
    HashingBuf hashing(in.rdbuf());
    std::istream hashed(&hashing);
    std::string error;
    if (!read(hashed, error)) {
        error_line(shown(name) + ": " + shown(error));
        return false;
    }
    hashing.drain();
    record.inputs.push_back({role, name, hashing.hex(), hashing.bytes()});
    return true;
}

PlateauSettings plateau_settings(const ReportOptions& o) {
    PlateauSettings s;
    s.band_c = o.plateau_band.value_or(s.band_c);
    s.min_s = o.plateau_min.value_or(s.min_s);
    return s;
}

// A unit's name from its input: the file's name without its extension, or
// the folder's name.
std::string unit_name(const std::string& input) {
    fs::path p = kestrin::path_from_utf8(input);
    while (!p.empty() && p.filename().empty()) {
        p = p.parent_path();  // "FM2/"
    }
    std::error_code ec;
    const std::string n = kestrin::utf8_name(fs::is_directory(p, ec) ? p.filename() : p.stem());
    return n.empty() ? input : n;
}

}  // namespace kestrin::report
