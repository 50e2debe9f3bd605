#include "tools/kestrin_decode/live_track.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/unicode_io.h"
#include "common/whole_file_platform.h"

namespace kestrin {

LiveTrackFile::~LiveTrackFile() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool LiveTrackFile::open(const std::string& name, std::string& error) {
    name_ = name;
    errno = 0;
    file_ = open_file(name, "wb");
    if (file_ == nullptr) {
        error = std::generic_category().message(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

bool LiveTrackFile::put(const std::string& piece, const std::string& tail) {
    if (failed_ || file_ == nullptr) {
        return false;
    }
    // The tail is a few dozen bytes: an offset from the end fits any
    // platform's fseek, however long the track has grown.
    if (tail_size_ > 0 && std::fseek(file_, -static_cast<long>(tail_size_), SEEK_END) != 0) {
        failed_ = true;
        return false;
    }
    const std::string bytes = piece + tail;
    failed_ = std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
              std::fflush(file_) != 0;
    const std::uint64_t end = size_ - tail_size_ + bytes.size();
    if (!failed_ && end < size_) {
        // A tail shorter than the one before: the old one's last bytes go.
        std::error_code ec;
        std::filesystem::resize_file(path_from_utf8(name_), end, ec);
        failed_ = static_cast<bool>(ec);
    }
    size_ = end;
    tail_size_ = tail.size();
    return !failed_;
}

bool LiveTrackFile::sync() {
    if (!failed_ && file_ != nullptr && !flush_to_disk(file_)) {
        failed_ = true;
    }
    return !failed_;
}

bool LiveTrackFile::close() {
    if (file_ == nullptr) {
        return !failed_;
    }
    sync();
    failed_ = std::fclose(file_) != 0 || failed_;
    file_ = nullptr;
    return !failed_;
}

}  // namespace kestrin
