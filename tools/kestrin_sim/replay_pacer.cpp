/*
 * Paces a capture file onto the line. open_replay() checks the file and hands its stream to a
 * Replay; the caller then passes the total elapsed time to take_due(), which compares the bytes
 * due by then with the running count sent_ and reads the difference.
 */
#include "tools/kestrin_sim/replay_pacer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "common/unicode_io.h"

namespace kestrin::sim {

Replay::Replay(std::unique_ptr<std::istream> capture, std::uint64_t size, bool loop)
    : in_(std::move(capture)), size_(size), loop_(loop) {}

bool Replay::take_due(double elapsed, std::string& out) {
    // Written as a negation so that a NaN time also yields nothing. An empty capture must stop
    // here, as looping it would divide by zero below.
    if (size_ == 0 || !(elapsed > 0)) {
        return true;
    }
    // Counted from the start, not from the last call, so rounding does not add up: 2.5 s makes
    // 2400 bytes due in total.
    auto due = static_cast<std::uint64_t>(std::floor(elapsed * line_bytes_per_second));
    if (!loop_) {
        due = std::min(due, size_);
    }
    std::array<char, 4096> chunk{};
    while (sent_ < due) {
        const std::uint64_t at = sent_ % size_;
        // Only a looping replay gets here, at the start of each further round; clear() drops any
        // end-of-file state before the seek.
        if (at == 0 && sent_ > 0) {
            in_->clear();
            in_->seekg(0);
        }
        // A read stops at the end of the capture: with 1000 bytes looped and 2400 due, the reads
        // are 1000, 1000 and 400.
        const auto n = static_cast<std::size_t>(
            std::min<std::uint64_t>({due - sent_, size_ - at, chunk.size()}));
        in_->read(chunk.data(), static_cast<std::streamsize>(n));
        // A short read is not appended or counted, but chunks read earlier in this call are
        // already in out.
        if (in_->gcount() != static_cast<std::streamsize>(n)) {
            return false;
        }
        out.append(chunk.data(), n);
        sent_ += n;
    }
    return true;
}

bool Replay::finished() const {
    return size_ == 0 || (!loop_ && sent_ >= size_);
}

ReplayOpen open_replay(const std::string& path, bool loop, std::optional<Replay>& replay,
                       std::string& why) {
    namespace fs = std::filesystem;
    replay.reset();
    const fs::path p = kestrin::path_from_utf8(path);
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    if (ec) {
        why = ec.message();
        return ReplayOpen::unreadable;
    }
    if (fs::is_directory(st)) {
        why = "is a directory";
        return ReplayOpen::unreadable;
    }
    if (!fs::is_regular_file(st)) {
        why = "not a regular file";
        return ReplayOpen::unreadable;
    }
    const std::uintmax_t size = fs::file_size(p, ec);
    if (ec) {
        why = ec.message();
        return ReplayOpen::unreadable;
    }
    // Cleared so that a stale errno from an earlier call is not reported as the reason.
    errno = 0;
    auto in = std::make_unique<std::ifstream>(p, std::ios::binary);
    if (!in->is_open()) {
        why = errno != 0 ? std::generic_category().message(errno) : std::string("cannot open");
        return ReplayOpen::unreadable;
    }
    // A medium that cannot be read fails here, before any port is opened.
    if (size > 0 && in->peek() == std::char_traits<char>::eof()) {
        why = "read failed";
        return ReplayOpen::unreadable;
    }
    if (size == 0) {
        return ReplayOpen::empty;
    }
    replay.emplace(std::move(in), static_cast<std::uint64_t>(size), loop);
    return ReplayOpen::ok;
}

}  // namespace kestrin::sim
