/*
 * Gives the truth at any time of a file too long to hold. A first pass checks every line and keeps
 * the header, the span, the median step and a checkpoint with its byte offset at regular counts of
 * epochs; when the steps are too varied to tally, the file is read again for the median. A cursor
 * then seeks to a checkpoint, reads on into a window of epochs around the time asked for, and
 * interpolates in that window. Later readings must find the file as the first did, and a
 * difference they notice is reported as a change.
 */
#include "tools/kestrin_report/truth_stream.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace kestrin::report {

namespace {

const char* const changed = "changed while it was read: ";

// Each step between epochs of the file, read from its start again.
bool replay_steps(const TruthOpener& open, const std::function<void(double)>& step,
                  std::string& error) {
    const auto in = open ? open() : nullptr;
    if (!in) {
        error = "cannot open it again";
        return false;
    }
    TruthReader reader;
    bool first = true;
    double last = 0;
    reader.send_to([&](const TruthPoint& p) {
        if (!first) {
            step(p.t - last);
        }
        first = false;
        last = p.t;
    });
    return read_lines(
        *in, max_truth_line,
        [&reader](std::string_view text, std::string& e) { return reader.line(text, e); }, error);
}

// The step of rank k (from 0, in ascending order) of the count steps the
// file has, selected by the bits of the steps (positive doubles order as
// their bits do): each reading narrows the bits by 16 until the steps left
// are few enough to hold.
bool select_step(const TruthOpener& open, std::size_t count, std::size_t k, std::size_t collected,
                 double& step, std::string& error) {
    std::uint64_t prefix = 0;
    int known = 0;  // leading bits known
    // prefix holds the known leading bits in their places. With none known every step matches;
    // that case stands apart because shifting a 64-bit value by 64 is undefined.
    const auto matches = [&prefix, &known](std::uint64_t bits) {
        return known == 0 || (bits >> (64 - known)) == (prefix >> (64 - known));
    };
    const auto bits_of = [](double v) {
        std::uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    for (;;) {
        // With all 64 bits known the steps left are equal and cannot be narrowed, so they are
        // gathered whatever their count.
        if (count <= collected || known == 64) {
            std::vector<double> held;
            held.reserve(count);
            if (!replay_steps(
                    open,
                    [&](double s) {
                        // The cap keeps held within its reserved size should the file have gained
                        // steps.
                        if (matches(bits_of(s)) && held.size() < count) {
                            held.push_back(s);
                        }
                    },
                    error)) {
                return false;
            }
            if (held.size() != count || k >= count) {
                error = "the steps between epochs differ from its first reading";
                return false;
            }
            const auto mid = held.begin() + static_cast<std::ptrdiff_t>(k);
            std::nth_element(held.begin(), mid, held.end());
            step = *mid;
            return true;
        }
        std::vector<std::size_t> histogram(1u << 16);
        // 48, 32, 16, then 0: the 16 bits right after the known ones.
        const int shift = 48 - known;
        if (!replay_steps(
                open,
                [&](double s) {
                    const std::uint64_t b = bits_of(s);
                    if (matches(b)) {
                        ++histogram[(b >> shift) & 0xFFFF];
                    }
                },
                error)) {
            return false;
        }
        // Finds the bucket holding rank k. With counts 3, 5, 4 and k = 6, the first bucket is
        // passed (3 <= 6) and the second stops the walk (8 > 6); k becomes 3 among that bucket's
        // 5.
        std::size_t below = 0, bucket = 0;
        while (bucket < histogram.size() && below + histogram[bucket] <= k) {
            below += histogram[bucket];
            ++bucket;
        }
        if (bucket == histogram.size()) {
            error = "the steps between epochs differ from its first reading";
            return false;
        }
        k -= below;
        count = histogram[bucket];
        prefix |= static_cast<std::uint64_t>(bucket) << shift;
        known += 16;
    }
}

}  // namespace

bool index_truth(std::istream& in, const TruthOpener& again, TruthIndex& index, std::string& error,
                 const TruthIndexSettings& settings) {
    index = TruthIndex();
    // With truth_margin at 20 this is at least 42 epochs, so starting one checkpoint early puts
    // more than a margin of epochs before the time asked for.
    index.every = std::max(settings.checkpoint_every, 2 * truth_margin + 2);
    TruthReader reader;
    std::uint64_t offset = 0, next_offset = 0;  // of the line being read, and the one after
    std::map<double, std::size_t> distinct;     // step -> how many
    bool too_many = false;
    double last = 0;
    reader.send_to([&](const TruthPoint& p) {
        const std::size_t i = index.epochs++;
        if (i == 0) {
            index.from = p.t;
        } else if (!too_many) {
            ++distinct[p.t - last];
            // The tally is bounded: past the limit it is dropped to free its memory, and
            // select_step finds the median instead.
            if (distinct.size() > settings.distinct_steps) {
                too_many = true;
                distinct.clear();
            }
        }
        last = p.t;
        if (i % index.every == 0) {
            // Taken inside the reader's call for this line, so offset and line number are those of
            // the epoch itself.
            index.checkpoints.push_back({offset, reader.line_no(), i, p.t});
        }
    });
    if (!read_lines(
            in, max_truth_line,
            [&](std::string_view text, std::string& e) {
                // Must come before reader.line, whose sink reads offset. The 1 is the LF that
                // read_lines took off; a CR is still part of text.
                offset = next_offset;
                next_offset += text.size() + 1;
                const bool had_header = reader.has_header();
                if (!reader.line(text, e)) {
                    return false;
                }
                if (!had_header && reader.has_header()) {
                    // The copy keeps the column layout for reading from mid-file. Its sink is
                    // removed because that one refers to this function's locals.
                    index.header = reader;
                    index.header.send_to(nullptr);
                }
                return true;
            },
            error)) {
        return false;
    }
    if (!reader.has_header() || index.epochs == 0) {
        error = std::string("not a truth file: ") +
                (!reader.has_header() ? "no header line" : "no epoch after the header");
        return false;
    }
    index.velocity = reader.velocity();
    index.to = last;
    if (index.epochs < 2) {
        return true;
    }
    // The median as read_truth takes it: rank steps / 2 of the steps.
    const std::size_t steps = index.epochs - 1;
    std::size_t k = steps / 2;
    if (!too_many) {
        // The map ascends, so counts are taken off k until it falls within one: 1 s three times
        // and 2 s five times give k = 4, then 1 after the first, so the step is 2 s.
        for (const auto& [value, n] : distinct) {
            if (k < n) {
                index.step = value;
                return true;
            }
            k -= n;
        }
    }
    if (!select_step(again, steps, steps / 2, settings.collected_steps, index.step, error)) {
        error = changed + error;
        return false;
    }
    return true;
}

// getline also stores a terminating null, so the buffer is larger than the longest line allowed.
TruthCursor::TruthCursor(const TruthIndex& index, TruthOpener open)
    : index_(index), open_(std::move(open)), line_(max_truth_line + 2), reader_(index.header) {}

// The first reason is kept and is final: at() answers too_few from then on, and error_ tells this
// from a truth with too few epochs.
bool TruthCursor::fail(const std::string& why) {
    if (error_.empty()) {
        error_ = changed + why;
    }
    window_.clear();
    at_end_ = false;
    return false;
}

bool TruthCursor::seek(std::size_t checkpoint) {
    ++seeks_;
    const TruthCheckpoint& c = index_.checkpoints[checkpoint];
    if (!in_) {
        in_ = open_ ? open_() : nullptr;
        if (!in_) {
            return fail("cannot open it again");
        }
    }
    // Having read to the end leaves the fail state set, and seekg would then do nothing.
    in_->clear();
    in_->seekg(static_cast<std::streamoff>(c.offset));
    if (!*in_) {
        return fail("cannot go back in it");
    }
    reader_ = index_.header;
    // One less, because line() counts up before it reads. Resuming also lifts the time check
    // against whatever epoch was read before the jump.
    reader_.resume_after(c.line_no - 1);
    reader_.send_to([this](const TruthPoint& p) {
        point_ = p;
        got_ = true;
    });
    window_.clear();
    // first_ is the file's index of the window's front; every position in the file is first_ plus
    // a place in the window.
    first_ = c.index;
    at_end_ = false;
    hint_ = 0;
    return true;
}

// False means either the end of the file or a failure; callers tell them apart by error_.
bool TruthCursor::read_epoch() {
    got_ = false;
    // Blank lines are accepted without giving an epoch, so reading goes on until the sink has one.
    while (!got_) {
        in_->getline(line_.data(), static_cast<std::streamsize>(line_.size()));
        const auto n = static_cast<std::size_t>(in_->gcount());
        // The plain end of the file sets fail with nothing read; any other fail, such as a line
        // that overfills the buffer, is an error.
        if (in_->bad() || (in_->fail() && !(in_->eof() && n == 0))) {
            return fail("a line cannot be read again");
        }
        if (in_->eof() && n == 0) {
            if (first_ + window_.size() != index_.epochs) {
                return fail("it ends elsewhere");
            }
            at_end_ = true;
            return false;
        }
        // gcount counts the line end taken, not a last line's missing one.
        const std::size_t len = in_->eof() ? n : n - 1;
        std::string why;
        if (!reader_.line(std::string_view(line_.data(), len), why)) {
            return fail(why);
        }
    }
    const std::size_t i = first_ + window_.size();
    // Cheap signs of a changed file: more epochs than indexed, or a checkpoint's epoch with
    // another time.
    if (i >= index_.epochs ||
        (i % index_.every == 0 && index_.checkpoints[i / index_.every].t != point_.t)) {
        return fail("its epochs moved");
    }
    window_.push_back(point_);
    held_most_ = std::max(held_most_, window_.size());
    return true;
}

TruthAt TruthCursor::at(double t, TruthSample& out) {
    if (!error_.empty()) {
        return TruthAt::too_few;
    }
    if (index_.epochs == 0 || t < index_.from) {
        return TruthAt::before_span;
    }
    if (t > index_.to) {
        return TruthAt::after_span;
    }
    if (index_.epochs < 2) {
        return TruthAt::too_few;
    }
    // The checkpoint to read from if what is held will not do: one before
    // the last at or before t, so that truth_margin epochs come before t.
    const auto& cps = index_.checkpoints;
    // With checkpoints at 0, 100, 200 and 300 s and t = 250, upper_bound gives 3 and reading would
    // start at 1, the one at 100 s.
    std::size_t c = static_cast<std::size_t>(
        std::upper_bound(cps.begin(), cps.end(), t,
                         [](double v, const TruthCheckpoint& p) { return v < p.t; }) -
        cps.begin());
    c = c >= 2 ? c - 2 : 0;
    // The window reaches back far enough if it starts at the file's first epoch or has
    // truth_margin epochs before one at or before t.
    const bool held_from_before =
        !window_.empty() && window_.front().t <= t &&
        (first_ == 0 || (window_.size() > truth_margin && window_[truth_margin].t <= t));
    // The next epoch to read lies before the checkpoint, so seeking skips epochs that reading on
    // would parse for nothing.
    const bool far_ahead = first_ + window_.size() < cps[c].index;
    if (!held_from_before || far_ahead) {
        if (!seek(c)) {
            return TruthAt::too_few;
        }
    }
    while (!at_end_ && (window_.empty() || window_.back().t <= t)) {
        if (!read_epoch() && !error_.empty()) {
            return TruthAt::too_few;
        }
    }
    // The step around t, and truth_margin epochs after it.
    std::size_t i = window_.size() - 2;
    // False only when t is the last epoch's time, where the last step serves.
    if (t < window_.back().t) {
        i = static_cast<std::size_t>(
                std::upper_bound(window_.begin(), window_.end(), t,
                                 [](double v, const TruthPoint& p) { return v < p.t; }) -
                window_.begin()) -
            1;
    }
    // Step i ends at i + 1, so the margin after it needs i + 2 + truth_margin epochs held; near
    // the file's end there may be fewer.
    while (!at_end_ && window_.size() < i + 2 + truth_margin) {
        if (!read_epoch() && !error_.empty()) {
            return TruthAt::too_few;
        }
    }
    // What lies well behind is let go, a block at a time.
    if (i > truth_margin + index_.every) {
        // Leaves truth_margin epochs before the step, so the same t still finds enough held. With
        // 20 and 42, i = 63 drops 43 and the step moves to 20. hint_ counts from the window's
        // front and must move along.
        const std::size_t drop = i - truth_margin;
        window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(drop));
        first_ += drop;
        hint_ = hint_ >= drop ? hint_ - drop : 0;
    }
    return truth_at(window_.data(), window_.size(), index_.step, index_.velocity, t, out, hint_);
}

}  // namespace kestrin::report
