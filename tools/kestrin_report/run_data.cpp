#include "run_data.h"

#include <algorithm>
#include <utility>

#include "record_reader.h"

namespace kestrin::report {

void CaptureReader::feed(const std::uint8_t* data, std::size_t size) {
    run_.input_bytes += size;
    for (std::size_t i = 0; i < size; ++i) {
        const FrameStep step = frame_reader_step(cs_, data[i]);
        run_.stats.count_step(step);
        if (step != FrameStep::frame_ready) {
            continue;
        }
        const std::uint8_t* m = cs_.message.data();
        const std::size_t n = cs_.message.size();
        run_.stats.count_good(frame_kind(m[1]));
        if (frame_kind(m[1]) != FrameKind::unknown) {
            run_.explained_bytes += n;
        }
        if (auto p = decode_position(m, n)) {
            run_.positions.push_back(*p);
        } else if (const auto s = decode_settings_report(m, n)) {
            run_.settings.push_back({run_.positions.size(), *s});
        } else if (const auto e = decode_error_report(m, n)) {
            run_.errors.push_back({run_.positions.size(), e->code});
        }
    }
}

RunData CaptureReader::finish() {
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
        const std::size_t room = max_line_bytes - std::min(max_line_bytes, partial_.size());
        if (n > room) {
            overlong_ = true;
            n = room;
        }
        partial_.append(p, n);
    };
    for (std::size_t i = from; i < size; ++i) {
        if (text[i] != '\n') {
            const auto b = static_cast<unsigned char>(text[i]);
            run_.control_bytes += (b < 0x20 && b != '\t' && b != '\r') || b == 0x7F ? 1 : 0;
            continue;
        }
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
    if (!partial_.empty() || overlong_) {
        line(partial_);
        partial_.clear();
        overlong_ = false;
    }
    run_.kind = InputKind::log;
    // The file's 10-value kind: the one most of its 10-value records show.
    const bool any = !ten_.empty();
    const FrameKind file_kind = ten_llh_ >= ten_ecef_ ? FrameKind::llh_pos : FrameKind::ecef_pos;
    std::vector<bool> drop(run_.positions.size(), false);
    std::vector<BrokenLine> misfits;
    for (const Ten& t : ten_) {
        PositionFrame& p = run_.positions[t.index];
        if (p.kind != file_kind) {
            drop[t.index] = true;
            misfits.push_back({t.line_no, std::string("does not fit the file's ") +
                                              frame_kind_name(file_kind) + " records (its " +
                                              "position can only be " + frame_kind_name(p.kind) +
                                              ")"});
        }
    }
    if (!misfits.empty()) {
        std::vector<PositionFrame> kept;
        kept.reserve(run_.positions.size() - misfits.size());
        for (std::size_t i = 0; i < run_.positions.size(); ++i) {
            if (!drop[i]) {
                kept.push_back(run_.positions[i]);
            }
        }
        run_.positions = std::move(kept);
        for (const Ten& t : ten_) {
            run_.explained_bytes -= drop[t.index] ? t.bytes : 0;
        }
        run_.broken.insert(run_.broken.end(), misfits.begin(), misfits.end());
        std::sort(run_.broken.begin(), run_.broken.end(),
                  [](const BrokenLine& a, const BrokenLine& b) { return a.line < b.line; });
        run_.broken.resize(std::min(run_.broken.size(), kept_broken_lines));
        run_.broken_count += misfits.size();
    }
    for (PositionFrame& p : run_.positions) {
        if (p.kind == FrameKind::unknown) {
            if (any) {
                p.kind = file_kind;
            } else {
                ++run_.unplaced_10;
            }
        }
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
    if (auto p = read_measurement_record(text, error)) {
        run_.explained_bytes += text.size() + 1;
        if (p->kind == FrameKind::llh_pos || p->kind == FrameKind::ecef_pos) {
            ten_.push_back({run_.positions.size(), line_no_, text.size() + 1});
            (p->kind == FrameKind::llh_pos ? ten_llh_ : ten_ecef_) += 1;
        }
        run_.positions.push_back(*p);
    } else {
        broken(line_no_, error);
    }
}

}  // namespace kestrin::report
