#include "live_track.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace kestrin {

namespace fs = std::filesystem;

bool LiveTrackFile::open(const std::string& name, std::string& error) {
    name_ = name;
    errno = 0;
    out_.open(fs::path(name), std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out_.is_open()) {
        error = std::generic_category().message(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

bool LiveTrackFile::put(const std::string& piece, const std::string& tail) {
    if (failed_) {
        return false;
    }
    out_.seekp(static_cast<std::streamoff>(body_end_));
    const std::string bytes = piece + tail;
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out_.flush();
    body_end_ += piece.size();
    const std::uint64_t end = body_end_ + tail.size();
    if (end < size_) {
        // A tail shorter than the one before: the old one's last bytes go.
        std::error_code ec;
        fs::resize_file(fs::path(name_), end, ec);
        failed_ = static_cast<bool>(ec);
    }
    size_ = end;
    failed_ = failed_ || !out_;
    return !failed_;
}

bool LiveTrackFile::close() {
    if (out_.is_open()) {
        out_.close();
    }
    return !failed_ && !out_.fail();
}

}  // namespace kestrin
