/*
 * Turns fed bytes into one RunData along two separate paths. The capture path steps a frame reader
 * byte by byte and offers each finished message to the decoders; the log path cuts the bytes into
 * lines and parses each one as a record. Both pass positions to a builder at once, keep byte
 * counts on the side and merge the builder's figures in at the end. Call feed() as often as
 * needed, then finish() once, since it moves the result out.
 */
#include "tools/kestrin_report/run_data.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "decoder/record_reader.h"

namespace kestrin::report {

void CaptureReader::feed(const std::uint8_t* data, std::size_t size) {
    run_.input_bytes += size;
    for (std::size_t i = 0; i < size; ++i) {
        // The reader's state lives in cs_, so a frame may be split between two calls.
        const FrameStep step = frame_reader_step(cs_, data[i]);
        run_.stats.count_step(step);
        if (step != FrameStep::frame_ready) {
            continue;
        }
        const std::uint8_t* m = cs_.message.data();
        const std::size_t n = cs_.message.size();
        run_.stats.count_good(frame_kind(m[1]));
        // A frame of unknown kind still counts as good, but its bytes stay unexplained.
        if (frame_kind(m[1]) != FrameKind::unknown) {
            run_.explained_bytes += n;
        }
        // The first decoder that accepts the message takes it; a frame that none accepts leaves
        // only its counts.
        if (auto p = decode_position(m, n)) {
            builder_.position(*p);
        } else if (const auto s = decode_settings_report(m, n)) {
            builder_.settings(*s);
        } else if (const auto e = decode_error_report(m, n)) {
            builder_.error(e->code);
        }
    }
}

RunData CaptureReader::finish() {
    // Assigns the base part alone, so the byte counts and stats gathered by feed() survive.
    static_cast<RunFigures&>(run_) = builder_.finish();
    run_.kind = InputKind::capture;
    run_.unfinished = unfinished_bytes(cs_);
    return std::move(run_);
}

void LogReader::feed(const std::uint8_t* data, std::size_t size) {
    run_.input_bytes += size;
    const char* text = reinterpret_cast<const char*>(data);
    std::size_t from = 0;
    // A byte-order mark some editors put first: not part of the first line.
    static constexpr char bom[] = "\xEF\xBB\xBF";
    // Until it reaches 3, seen_ is the number of mark bytes matched, so the mark may arrive split
    // over calls. A mismatch after EF BB puts those two bytes back at the head of the first line;
    // setting seen_ to 3 ends the check for good.
    while (seen_ < 3 && from < size) {
        if (text[from] != bom[seen_]) {
            if (seen_ > 0) {
                partial_.assign(bom, static_cast<std::size_t>(seen_));
            }
            seen_ = 3;
            break;
        }
        ++from;
        ++seen_;
    }
    seen_ += size - from;
    const auto take = [this](const char* p, std::size_t n) {
        // A line of exactly max_line_bytes still fits; one byte more sets overlong_ and is
        // dropped.
        const std::size_t room = max_line_bytes - std::min(max_line_bytes, partial_.size());
        if (n > room) {
            overlong_ = true;
            n = room;
        }
        partial_.append(p, n);
    };
    // Control bytes tell text from binary for the message about an input
    // that is neither; the first 64 KiB show it.
    for (std::size_t i = from; i < size && run_.input_bytes - size + i < 65536; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        run_.control_bytes += (b < 0x20 && b != '\t' && b != '\r' && b != '\n') || b == 0x7F;
    }
    for (;;) {
        const void* lf = std::memchr(text + from, '\n', size - from);
        if (lf == nullptr) {
            break;
        }
        const auto i = static_cast<std::size_t>(static_cast<const char*>(lf) - text);
        // A line that lies whole in this block is parsed in place; one begun earlier, or too long,
        // goes through partial_.
        if (partial_.empty() && !overlong_ && i - from <= max_line_bytes) {
            line({text + from, i - from});
        } else {
            take(text + from, i - from);
            line(partial_);
            partial_.clear();
            overlong_ = false;
        }
        from = i + 1;
    }
    take(text + from, size - from);
}

RunData LogReader::finish() {
    // A last line without an LF is still waiting in partial_.
    if (!partial_.empty() || overlong_) {
        line(partial_);
        partial_.clear();
        overlong_ = false;
    }
    // The file's 10-value kind: the one most of its 10-value records show.
    const std::size_t k = shows_[0] >= shows_[1] ? 0 : 1;
    const bool any = shows_[0] + shows_[1] > 0;
    // On a tie k is 0. This assignment replaces run_.kinds, so it must come before the kinds are
    // adjusted below.
    static_cast<RunFigures&>(run_) = as_[k].finish();
    run_.kind = InputKind::log;
    // line() counted records of the losing kind as explained; here they turn into broken lines.
    // With 1000 LLH_POS and 3 ECEF_POS records, the 3 move over.
    run_.explained_bytes -= shows_bytes_[1 - k];
    if (shows_[1 - k] > 0) {
        run_.broken.insert(run_.broken.end(), misfit_[k].begin(), misfit_[k].end());
        // Each list holds the earliest entries of its own sort, so merging by line number and
        // cutting gives the earliest of both.
        std::sort(run_.broken.begin(), run_.broken.end(),
                  [](const BrokenLine& a, const BrokenLine& b) { return a.line < b.line; });
        run_.broken.resize(std::min(run_.broken.size(), kept_broken_lines));
        run_.broken_count += shows_[1 - k];
    }
    if (any) {
        // Records without a position take the file's kind.
        run_.kinds[k] += run_.kinds[kind_slot(FrameKind::unknown)];
        run_.kinds[kind_slot(FrameKind::unknown)] = 0;
    }
    return std::move(run_);
}

void LogReader::broken(std::size_t line_no, std::string reason) {
    ++run_.broken_count;
    if (run_.broken.size() < kept_broken_lines) {
        run_.broken.push_back({line_no, std::move(reason)});
    }
}

void LogReader::line(std::string_view text) {
    // Blank lines take a number too, so that reported numbers match the input; run_.lines leaves
    // them out.
    ++line_no_;
    if (overlong_) {
        ++run_.lines;
        broken(line_no_, "is longer than " + std::to_string(max_line_bytes) +
                             " bytes; a measurement record is under 500");
        return;
    }
    if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
    }
    if (text.find_first_not_of(" \t") == std::string_view::npos) {
        return;
    }
    ++run_.lines;
    std::string error;
    const auto p = read_measurement_record(text, error);
    if (!p) {
        broken(line_no_, error);
        return;
    }
    // The 1 stands for the LF. finish() subtracts shows_bytes_ from this sum, so both must count a
    // record alike.
    run_.explained_bytes += text.size() + 1;
    const bool llh = p->kind == FrameKind::llh_pos;
    if (llh || p->kind == FrameKind::ecef_pos) {
        // Taken by the builder of its kind, a misfit for the other.
        const std::size_t k = llh ? 0 : 1;
        ++shows_[k];
        shows_bytes_[k] += text.size() + 1;
        as_[k].position(*p);
        if (misfit_[1 - k].size() < kept_broken_lines) {
            misfit_[1 - k].push_back({line_no_, std::string("does not fit the file's ") +
                                                    (llh ? "ECEF_POS" : "LLH_POS") +
                                                    " records (its position can only be " +
                                                    (llh ? "LLH_POS" : "ECEF_POS") + ")"});
        }
        return;
    }
    // Any other record is valid under either answer, so both builders need it.
    as_[0].position(*p);
    as_[1].position(*p);
}

}  // namespace kestrin::report
