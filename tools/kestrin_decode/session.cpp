#include "tools/kestrin_decode/session.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "decoder/measurement_log.h"

namespace kestrin {

namespace {

// Lines are handed to the stream in blocks of this size: a stream buffer
// writes a long line (a JSON status frame is 1.5 kB) with a system call of its
// own, so line by line would cost a call per frame.
constexpr std::size_t out_block = 64 * 1024;
// The block and the room behind it for the record that fills it.
constexpr std::size_t pending_capacity = out_block + measurement_record_max + 1;

}  // namespace

Session::Session(OutputMode mode, std::ostream& out, std::ostream* raw, bool live, DiskSync sync)
    : out_(out),
      line_end_(mode == OutputMode::nmea ? "" : "\n"),
      line_end_size_(std::strlen(line_end_)),
      pending_(new char[pending_capacity]),
      raw_(raw),
      live_(live),
      sync_(std::move(sync)),
      last_sync_(Clock::now()),
      decoder_(mode, [this](const std::string& line) { write_line(line); }) {
    decoder_.set_record_sink([this](const PositionFrame& pos) { write_record(pos); });
}

void Session::write_line(const std::string& line) {
    const std::size_t size = line.size() + line_end_size_;
    if (pending_size_ + size > pending_capacity) {
        drain();
    }
    if (size > pending_capacity) {
        out_.write(line.data(), static_cast<std::streamsize>(line.size()));
        out_.write(line_end_, static_cast<std::streamsize>(line_end_size_));
    } else {
        char* at = pending_.get() + pending_size_;
        std::memcpy(at, line.data(), line.size());
        std::memcpy(at + line.size(), line_end_, line_end_size_);
        pending_size_ += size;
    }
    // Sentences end in CR LF each; the other lines get line_end_.
    lines_written_ += line_end_size_ != 0
                          ? 1
                          : static_cast<std::uint64_t>(std::count(line.begin(), line.end(), '\n'));
    if (live_ || pending_size_ >= out_block) {
        drain();
    }
}

void Session::write_record(const PositionFrame& pos) {
    // Below out_block after every write, so a record always has its room.
    char* end = put_measurement_record(pending_.get() + pending_size_, pos);
    *end++ = '\n';
    pending_size_ = static_cast<std::size_t>(end - pending_.get());
    ++lines_written_;
    if (live_ || pending_size_ >= out_block) {
        drain();
    }
}

void Session::drain() {
    out_.write(pending_.get(), static_cast<std::streamsize>(pending_size_));
    pending_size_ = 0;
    if (live_) {
        out_.flush();
    }
}

bool Session::feed(const std::uint8_t* data, std::size_t size) {
    if (tap_ && !tap_failed_ && size > 0 && !tap_(data, size)) {
        tap_failed_ = true;
    }
    if (raw_ != nullptr) {
        raw_->write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (live_) {
            raw_->flush();
        }
    }
    decoder_.feed(data, size);
    unsynced_ = unsynced_ || size > 0;
    return !output_failed() && !raw_failed() && !tap_failed_;
}

bool Session::keep_synced(Clock::time_point now) {
    if (tick_ && !tap_failed_ && !tick_()) {
        tap_failed_ = true;
        return false;
    }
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
