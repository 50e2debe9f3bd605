#include "session.h"

#include <algorithm>
#include <utility>

namespace kestrin {

Session::Session(OutputMode mode, std::ostream& out, std::ostream* raw, bool live, DiskSync sync)
    : out_(out),
      line_end_(mode == OutputMode::nmea ? "" : "\n"),
      raw_(raw),
      live_(live),
      sync_(std::move(sync)),
      last_sync_(Clock::now()),
      decoder_(mode, [this](const std::string& line) { write_line(line); }) {}

namespace {

// Lines are handed to the stream in blocks of this size: a stream buffer
// writes a long line (a JSON status frame is 1.5 kB) with a system call of its
// own, so line by line would cost a call per frame.
constexpr std::size_t out_block = 64 * 1024;

}  // namespace

void Session::write_line(const std::string& line) {
    pending_ += line;
    pending_ += line_end_;
    // Sentences end in CR LF each; the other lines get line_end_.
    lines_written_ += *line_end_ != '\0'
                          ? 1
                          : static_cast<std::uint64_t>(std::count(line.begin(), line.end(), '\n'));
    if (live_ || pending_.size() >= out_block) {
        drain();
    }
}

void Session::drain() {
    out_.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
    pending_.clear();
    if (live_) {
        out_.flush();
    }
}

bool Session::feed(const std::uint8_t* data, std::size_t size) {
    if (raw_ != nullptr) {
        raw_->write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (live_) {
            raw_->flush();
        }
    }
    decoder_.feed(data, size);
    unsynced_ = unsynced_ || size > 0;
    return !output_failed() && !raw_failed();
}

bool Session::keep_synced(Clock::time_point now) {
    if (!live_ || !sync_ || !unsynced_ || now - last_sync_ < sync_interval) {
        return true;
    }
    unsynced_ = false;
    last_sync_ = now;
    return sync_();
}

bool Session::finish() {
    drain();
    out_.flush();
    if (raw_ != nullptr) {
        raw_->flush();
    }
    if (live_ && sync_ && !sync_()) {
        return false;
    }
    return !output_failed() && !raw_failed();
}

}  // namespace kestrin
