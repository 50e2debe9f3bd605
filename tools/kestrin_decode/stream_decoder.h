#pragma once
// The decode loop of kestrin_decode: raw bytes of the receiver's binary
// output in, the same frame reader and message set as the decoder window,
// one output line per frame out (a measurement record per position frame,
// a JSON object per good frame, or the NMEA sentences of a position frame),
// with counts of what the reader did; every position frame can also go on
// as a NavFix (the tracks of --kml and --gpx).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "decoder/frame_reader.h"
#include "decoder/frame_stats.h"
#include "decoder/gps_week.h"
#include "tools/kestrin_decode/frame_json.h"
#include "tools/kestrin_decode/nav_fix.h"

namespace kestrin {

enum class OutputMode {
    records,  // the lines the decoder window writes to its log file
    json,     // frame_json of every good frame
    nmea,     // the standard sentences of every position frame, each ending in CR LF
};

class StreamDecoder {
  public:
    // Called with each output line (no line end, except for the sentences,
    // which end in CR LF each), in stream order.
    using LineSink = std::function<void(const std::string& line)>;
    using FixSink = std::function<void(const NavFix& fix)>;
    // Called, in records mode, with each position frame in place of its
    // record line: for a sink that writes the record into its own buffer.
    using RecordSink = std::function<void(const PositionFrame& pos)>;

    StreamDecoder(OutputMode mode, LineSink on_line);

    // GPS - UTC for the UTC times of the fixes; nothing: the built-in table.
    void set_leap_seconds(std::optional<int> leap_seconds) { leap_seconds_ = leap_seconds; }
    // Where the 10-bit weeks go (gps_week.h): near reference_unix, or in era;
    // by default near the moment the decoder was made.
    void set_week_placement(double reference_unix, std::optional<int> era) {
        weeks_ = WeekPlacer(reference_unix, era);
    }
    const WeekPlacer& weeks() const { return weeks_; }
    // NMEA sentences as a live feed for gpsd (EpochOrder::feed) instead of
    // a record for converters.
    void set_nmea_feed(bool feed) { feed_ = feed; }
    void set_record_sink(RecordSink sink) { record_sink_ = std::move(sink); }
    // Also hands every position frame to sink, after its line.
    void add_fix_sink(FixSink sink) { fix_sinks_.push_back(std::move(sink)); }

    void feed(const std::uint8_t* data, std::size_t size);
    // The input was cut (a port lost): a frame the reader had started is
    // dropped and counted, so that nothing is built from bytes on both sides
    // of the gap.
    void cut();

    // Cuts so far, and the bytes of started frames they dropped.
    std::uint64_t cuts() const { return cuts_; }
    std::uint64_t cut_bytes() const { return cut_bytes_; }

    const FrameStats& stats() const { return stats_; }
    const ComState& state() const { return cs_; }

  private:
    void on_frame(const std::uint8_t* m, std::size_t n);

    ComState cs_;
    FrameStats stats_;
    FrameJson json_;
    OutputMode mode_;
    LineSink on_line_;
    RecordSink record_sink_;
    std::optional<int> leap_seconds_;
    WeekPlacer weeks_;
    std::vector<FixSink> fix_sinks_;
    bool feed_ = false;
    bool sentences_sent_ = false;
    std::uint64_t cuts_ = 0;
    std::uint64_t cut_bytes_ = 0;
};

}  // namespace kestrin
