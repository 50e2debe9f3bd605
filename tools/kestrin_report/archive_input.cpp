/*
 * Finds the day files of an archive and presents a list of files as one stream buffer.
 * archive_units uses archive_days to tell which folders count as units. FileSequenceBuf holds one
 * file open at a time: underflow refills the buffer and calls open_next when a file runs out. A
 * file that cannot be opened ends the stream there, so a reader has to look at ok() after reading,
 * not only after construction.
 */
#include "tools/kestrin_report/archive_input.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

namespace kestrin::report {

namespace fs = std::filesystem;

namespace {

// "2026-12-16.bin"
bool is_day_file(const fs::path& p) {
    // Ten characters of date and four of ".bin" make 14. Only the shape is checked, not whether
    // the date exists.
    const std::string n = p.filename().string();
    if (n.size() != 14 || p.extension() != ".bin") {
        return false;
    }
    for (std::size_t i = 0; i < 10; ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? n[i] != '-' : (n[i] < '0' || n[i] > '9')) {
            return false;
        }
    }
    return true;
}

}  // namespace

// A folder that cannot be listed gives an empty result instead of an exception. fec is separate
// from ec so that one unreadable entry is skipped without ending the loop.
std::vector<fs::path> archive_days(const fs::path& folder) {
    std::vector<fs::path> days;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (it->is_regular_file(fec) && is_day_file(it->path())) {
            days.push_back(it->path());
        }
    }
    // Directory order is unspecified; with year, month and day at fixed width, path order is day
    // order.
    std::sort(days.begin(), days.end());
    return days;
}

std::vector<fs::path> archive_units(const fs::path& folder) {
    std::vector<fs::path> units;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code dec;
        if (it->is_directory(dec) && !archive_days(it->path()).empty()) {
            units.push_back(it->path());
        }
    }
    std::sort(units.begin(), units.end());
    return units;
}

FileSequenceBuf::FileSequenceBuf(std::vector<fs::path> files) : files_(std::move(files)) {
    for (const fs::path& f : files_) {
        std::error_code ec;
        const auto n = fs::file_size(f, ec);
        // A file whose size cannot be read adds nothing to the total.
        size_ += ec ? 0 : n;
    }
    setg(buf_, buf_, buf_);
    open_next();
}

// False means either the end of the list or a file that did not open; only the second sets error_.
bool FileSequenceBuf::open_next() {
    in_.close();
    while (next_ < files_.size()) {
        // Reading the previous file to its end left the eof and fail bits set.
        in_.clear();
        in_.open(files_[next_], std::ios::in | std::ios::binary);
        if (in_.is_open()) {
            ++next_;
            return true;
        }
        error_ = files_[next_].string() + ": cannot open";
        ++next_;
        return false;
    }
    return false;
}

FileSequenceBuf::int_type FileSequenceBuf::underflow() {
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    // A file of 70000 bytes comes as 65536, then 4464, then 0, and the 0 moves on to the next
    // file. Empty files are passed over the same way.
    while (in_.is_open()) {
        in_.read(buf_, sizeof buf_);
        const std::streamsize n = in_.gcount();
        if (n > 0) {
            setg(buf_, buf_, buf_ + n);
            return traits_type::to_int_type(*gptr());
        }
        if (in_.bad() || !open_next()) {
            break;
        }
    }
    return traits_type::eof();
}

}  // namespace kestrin::report
