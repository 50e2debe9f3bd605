/*
 * Drives the frame reader over the input and turns each good frame into what the mode asks for.
 * The reader's state stays in cs_ between calls of feed(), so a frame may be split over chunks at
 * any byte. Finished frames go to on_frame(), which counts them, emits the line and then hands the
 * fix to the sinks.
 */
#include "tools/kestrin_decode/stream_decoder.h"

#include <chrono>
#include <utility>

#include "decoder/measurement_log.h"
#include "decoder/message_set.h"
#include "tools/kestrin_decode/fix_sentences.h"

namespace kestrin {

StreamDecoder::StreamDecoder(OutputMode mode, LineSink on_line)
    : mode_(mode),
      on_line_(std::move(on_line)),
      weeks_(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                 .count(),
             std::nullopt) {}

void StreamDecoder::feed(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        // The body of a frame in one piece; its last byte steps as any other.
        const std::size_t taken = frame_reader_take(cs_, data + i, size - i);
        stats_.count_steps(FrameStep::collecting, taken);
        // Each byte is counted once: with size 10 and 4 taken at i = 0, data[4] is stepped singly
        // and the loop goes on at 5.
        i += taken;
        if (i == size) {
            break;
        }
        const FrameStep step = frame_reader_step(cs_, data[i]);
        stats_.count_step(step);
        if (step == FrameStep::frame_ready) {
            on_frame(cs_.message.data(), cs_.message.size());
        }
    }
}

void StreamDecoder::cut() {
    ++cuts_;
    // Must come before the reset below, which forgets how much of a frame had been collected.
    cut_bytes_ += unfinished_bytes(cs_);
    cs_ = ComState{};
}

void StreamDecoder::on_frame(const std::uint8_t* m, std::size_t n) {
    const FrameKind kind = frame_kind(m[1]);
    stats_.count_good(kind);
    if (mode_ == OutputMode::json) {
        on_line_(json_(m, n));
    }
    const auto p = decode_position(m, n);
    if (!p) {
        return;
    }
    if (mode_ == OutputMode::records) {
        // msg_dec makes its record from exactly these two calls; the display
        // texts it makes besides have no reader here.
        if (record_sink_) {
            record_sink_(*p);
        } else {
            on_line_(measurement_record(*p));
        }
    }
    // Placing the week and building the fix is skipped when neither sentences nor a sink would use
    // it.
    if (mode_ != OutputMode::nmea && fix_sinks_.empty()) {
        return;
    }
    const NavFix fix = nav_fix(*p, weeks_.full_week(p->wn), leap_seconds_);
    if (mode_ == OutputMode::nmea) {
        // In a feed only the first epoch gets feed_start; cut() leaves sentences_sent_ alone, so a
        // reopened port goes on with feed.
        const EpochOrder order = !feed_            ? EpochOrder::record
                                 : sentences_sent_ ? EpochOrder::feed
                                                   : EpochOrder::feed_start;
        on_line_(fix_sentences(fix, order));
        sentences_sent_ = true;
    }
    for (const FixSink& sink : fix_sinks_) {
        sink(fix);
    }
}

}  // namespace kestrin
