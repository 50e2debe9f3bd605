#pragma once
// A truth file read as the fixes go, in memory bounded by a window of its
// epochs, not by its length (a month of 1 Hz epochs is 2.6 million).
//
// index_truth reads the file once as it comes (checking every line as
// read_truth_stream does) and keeps what judging needs of the whole: its
// span, its epoch count, its usual step (the median, exactly as read_truth
// finds it) and a checkpoint every few thousand epochs (where its line
// starts in the file). A TruthCursor then reads the file again beside the
// run: it holds the epochs around the last fix asked for, reads on as the
// fixes go forward, and goes back to a checkpoint before a fix that is
// earlier than what it holds (a receiver's time jumping back) or jumps ahead
// to one for a fix far ahead. It gives the very same interpolation as the
// truth held whole (truth_interpolation.h), whatever the order of the fixes.
//
// The file must be readable again from any byte offset (a regular file);
// the caller reads a pipe whole instead. A file changed between the
// readings is found where the cursor reads it (a line that no longer parses,
// a checkpoint's epoch moved, another count of epochs) and is an error.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "tools/kestrin_report/truth_interpolation.h"
#include "tools/kestrin_report/truth_reader.h"

namespace kestrin::report {

// Opens the truth file again, at its start; null when it cannot.
using TruthOpener = std::function<std::unique_ptr<std::istream>()>;

struct TruthCheckpoint {
    std::uint64_t offset = 0;  // byte offset of the epoch's line
    std::size_t line_no = 0;   // its line number (1: the first line)
    std::size_t index = 0;     // the epoch's number in the file, from 0
    double t = 0;              // its time
};

struct TruthIndex {
    bool velocity = false;
    double step = 0;  // the median step, as Truth::step
    std::size_t epochs = 0;
    double from = 0, to = 0;                   // the first and last epoch's time
    std::size_t every = 0;                     // epochs from one checkpoint to the next
    std::vector<TruthCheckpoint> checkpoints;  // the epochs 0, every, 2 every, ...
    TruthReader header;                        // has taken the header line, nothing else
};

struct TruthIndexSettings {
    std::size_t checkpoint_every = 4096;  // at least 2 truth_margin + 2
    // The median step is counted by distinct value while there are at most
    // this many of them (a simulator's steps are one value or a few); past
    // that it is selected by its bits in further readings of the file,
    // holding at most collected_steps steps at once.
    std::size_t distinct_steps = 1u << 16;
    std::size_t collected_steps = 1u << 20;
};

// Reads a truth file from in (its first reading; again opens it for the
// further readings the median may need). False, and error as
// read_truth_stream says it, when the file is not a truth.
bool index_truth(std::istream& in, const TruthOpener& again, TruthIndex& index, std::string& error,
                 const TruthIndexSettings& settings = {});

class TruthCursor {
  public:
    // index must outlive the cursor.
    TruthCursor(const TruthIndex& index, TruthOpener open);

    // As truth_at on the whole truth, for fixes in any order.
    TruthAt at(double t, TruthSample& out);
    // Set once the file could not be read again as it was indexed; at()
    // then finds nothing more.
    const std::string& error() const { return error_; }
    // The most epochs held at once (for the tests of the bound).
    std::size_t held_most() const { return held_most_; }
    // Times the cursor went back or jumped to a checkpoint.
    std::size_t seeks() const { return seeks_; }

  private:
    bool seek(std::size_t checkpoint);
    bool read_epoch();  // false at the file's end or on an error
    bool fail(const std::string& why);

    const TruthIndex& index_;
    TruthOpener open_;
    std::unique_ptr<std::istream> in_;
    std::vector<char> line_;
    TruthReader reader_;
    bool got_ = false;
    TruthPoint point_;
    std::vector<TruthPoint> window_;  // epochs first_ .. first_ + size - 1 of the file
    std::size_t first_ = 0;
    bool at_end_ = false;  // window_ ends with the file's last epoch
    std::size_t hint_ = 0;
    std::string error_;
    std::size_t held_most_ = 0;
    std::size_t seeks_ = 0;
};

}  // namespace kestrin::report
