#pragma once
// What a run holds, read from either kind of input: a raw capture of the
// receiver's binary output (through the same frame reader, counters and
// decoders as kestrin_decode) or a decoder log of measurement records
// (through the record reader). Plain C++, no I/O of its own: callers feed
// bytes. Position frames go on to a RunBuilder (run_builder.h) as they come;
// nothing here keeps them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/frame_reader.h"
#include "decoder/frame_stats.h"
#include "decoder/message_set.h"
#include "tools/kestrin_report/run_builder.h"

namespace kestrin::report {

enum class InputKind { capture, log };

struct BrokenLine {
    std::size_t line = 0;  // 1-based
    std::string reason;
};

constexpr std::size_t kept_broken_lines = 50;  // broken lines listed; the rest are counted
constexpr std::size_t max_line_bytes = 4096;   // a record is under 500 bytes

struct RunData : RunFigures {
    InputKind kind = InputKind::capture;
    std::uint64_t input_bytes = 0;
    // Capture only: what the frame reader did, as kestrin_decode --stats counts it.
    FrameStats stats;
    std::size_t unfinished = 0;
    // Log only.
    std::size_t lines = 0;            // non-empty lines
    std::vector<BrokenLine> broken;   // the first kept_broken_lines
    std::size_t broken_count = 0;     // all of them
    std::uint64_t control_bytes = 0;  // control bytes other than tab, CR, LF in the first 64 KiB
    // Bytes that the input's kind explains: in good frames of a known kind
    // (capture) or in lines that are records (log).
    std::uint64_t explained_bytes = 0;
};

class CaptureReader {
  public:
    explicit CaptureReader(const RunOptions& options) : builder_(options) {}
    void feed(const std::uint8_t* data, std::size_t size);
    std::uint64_t explained() const { return run_.explained_bytes; }
    // The run, with the bytes of an unfinished frame counted.
    RunData finish();

  private:
    ComState cs_;
    RunData run_;
    RunBuilder builder_;
};

// Lines end with LF or CR LF; a UTF-8 byte-order mark before the first line
// is skipped. A line is held up to max_line_bytes: a longer one is a broken
// line, and only its first bytes are kept while the rest goes by.
//
// The two 10-value kinds: each such record with a position shows its kind by
// its values (record_reader.h). The file's 10-value records are taken to be
// of the kind most of them show; a record that shows the other kind is a
// broken line ("does not fit ..."), and a record without a position takes
// the file's kind. When no 10-value record has a position, those without
// one are counted with their kind unknown. So that this needs no second
// reading, the records go to two builders, one for each answer, and the
// answer picks one at the end.
class LogReader {
  public:
    explicit LogReader(const RunOptions& options) : as_{RunBuilder(options), RunBuilder(options)} {}
    // Any cut of the file's bytes.
    void feed(const std::uint8_t* data, std::size_t size);
    std::uint64_t explained() const { return run_.explained_bytes; }
    RunData finish();

  private:
    void line(std::string_view text);
    void broken(std::size_t line_no, std::string reason);

    std::string partial_;
    bool overlong_ = false;  // the line in partial_ went past max_line_bytes
    std::size_t line_no_ = 0;
    std::uint64_t seen_ = 0;  // bytes fed so far
    RunData run_;
    // [0]: the file's 10-value records are LLH_POS, [1]: ECEF_POS.
    RunBuilder as_[2];
    std::size_t shows_[2] = {0, 0};          // 10-value records showing each kind
    std::uint64_t shows_bytes_[2] = {0, 0};  // and their bytes
    std::vector<BrokenLine> misfit_[2];      // the first records that fit the other kind
};

}  // namespace kestrin::report
