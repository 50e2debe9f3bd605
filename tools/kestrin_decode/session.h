#pragma once
// One run of kestrin_decode between its input and its outputs: every byte
// received goes unchanged to the raw copy (when one is asked for) and
// through the decoder; each output line is written with "\n" to a stream
// opened as text, so the line end is the platform's, as in the log file.
// NMEA sentences bring their own CR LF and go to a stream opened as bytes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "tools/kestrin_decode/stream_decoder.h"

namespace kestrin {

// How often a live run puts its output files on the disk at most.
constexpr std::chrono::seconds sync_interval{1};

class Session {
  public:
    using Clock = std::chrono::steady_clock;
    // Puts what the output files hold on the disk; false when that failed.
    using DiskSync = std::function<bool()>;
    // Another taker of every byte received (the bus publisher), handed the
    // bytes before the raw copy; and its turn in a live run's loop. Each
    // returns false once it cannot go on.
    using ByteTap = std::function<bool(const std::uint8_t* data, std::size_t size)>;
    using Tick = std::function<bool()>;

    // live: flush every line and every raw chunk at once, so that a run that
    // is killed loses nothing it has received, and sync the files (through
    // sync) at most once every sync_interval and at the end; a file run only
    // buffers.
    Session(OutputMode mode, std::ostream& out, std::ostream* raw, bool live, DiskSync sync = {});

    // Returns false once writing the output or the raw copy has failed.
    bool feed(const std::uint8_t* data, std::size_t size);
    // The input was cut (a port lost): the decoder starts afresh.
    void cut() { decoder_.cut(); }
    // A line of the run's own among the decoded ones (a JSON object saying
    // the port was lost, the sentences of an epoch without a fix), written
    // as they are.
    void note(const std::string& line) { write_line(line); }
    // Line ends written so far: where a note falls in the output.
    std::uint64_t lines_written() const { return lines_written_; }
    // Called by a live run's loop after each read and while nothing arrives:
    // syncs what was written since the last sync once sync_interval has
    // passed since then. False when syncing failed.
    bool keep_synced(Clock::time_point now = Clock::now());
    void set_tap(ByteTap tap, Tick tick) {
        tap_ = std::move(tap);
        tick_ = std::move(tick);
    }
    // Flushes both outputs (and syncs them in a live run); false when any
    // write failed.
    bool finish();

    bool output_failed() const { return !out_; }
    bool raw_failed() const { return raw_ != nullptr && !*raw_; }
    bool tap_failed() const { return tap_failed_; }
    const StreamDecoder& decoder() const { return decoder_; }
    StreamDecoder& decoder() { return decoder_; }

  private:
    void write_line(const std::string& line);
    // A measurement record and its line end, built in the block itself.
    void write_record(const PositionFrame& pos);
    // Hands the collected lines to the output stream.
    void drain();

    std::ostream& out_;
    const char* line_end_;
    std::size_t line_end_size_;
    // Lines not yet handed to out_: a block, with room behind it for one
    // more record of any size.
    std::unique_ptr<char[]> pending_;
    std::size_t pending_size_ = 0;
    std::ostream* raw_;
    bool live_;
    DiskSync sync_;
    ByteTap tap_;
    Tick tick_;
    bool tap_failed_ = false;
    bool unsynced_ = false;  // written since the last sync
    Clock::time_point last_sync_;
    std::uint64_t lines_written_ = 0;
    StreamDecoder decoder_;
};

}  // namespace kestrin
