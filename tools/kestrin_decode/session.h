#pragma once
// One run of kestrin_decode between its input and its outputs: every byte
// received goes unchanged to the raw copy (when one is asked for) and
// through the decoder; each output line is written with "\n" to a stream
// opened as text, so the line end is the platform's, as in the log file.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

#include "stream_decoder.h"

namespace kestrin {

class Session {
  public:
    // live: flush every line and every raw chunk at once, so that a run that
    // is killed loses nothing it has received; a file run only buffers.
    Session(OutputMode mode, std::ostream& out, std::ostream* raw, bool live);

    // Returns false once writing the output or the raw copy has failed.
    bool feed(const std::uint8_t* data, std::size_t size);
    // Flushes both outputs; false when any write failed.
    bool finish();

    bool output_failed() const { return !out_; }
    bool raw_failed() const { return raw_ != nullptr && !*raw_; }
    const StreamDecoder& decoder() const { return decoder_; }

  private:
    void write_line(const std::string& line);
    // Hands the collected lines to the output stream.
    void drain();

    std::ostream& out_;
    std::string pending_;  // lines not yet handed to out_, at most one block
    std::ostream* raw_;
    bool live_;
    StreamDecoder decoder_;
};

// Size of each read from a file: memory stays constant whatever its size.
constexpr std::size_t stream_chunk_size = 64 * 1024;

enum class PumpEnd { end_of_input, read_error, write_error };

// Feeds everything in holds to the session, one chunk at a time.
PumpEnd pump(std::istream& in, Session& session);

}  // namespace kestrin
