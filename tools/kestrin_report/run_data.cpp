#include "run_data.h"

#include <utility>

#include "record_reader.h"

namespace kestrin::report {

bool looks_like_log(const std::uint8_t* head, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = head[i];
        if ((b < 0x20 || b > 0x7E) && b != '\n' && b != '\r' && b != '\t') {
            return false;
        }
    }
    return n > 0;
}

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
    for (std::size_t i = 0; i < size; ++i) {
        if (text[i] != '\n') {
            continue;
        }
        if (partial_.empty()) {
            line({text + from, i - from});
        } else {
            partial_.append(text + from, i - from);
            line(partial_);
            partial_.clear();
        }
        from = i + 1;
    }
    partial_.append(text + from, size - from);
}

RunData LogReader::finish() {
    if (!partial_.empty()) {
        line(partial_);
        partial_.clear();
    }
    run_.kind = InputKind::log;
    return std::move(run_);
}

void LogReader::line(std::string_view text) {
    ++line_no_;
    if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
    }
    if (text.find_first_not_of(" \t") == std::string_view::npos) {
        return;
    }
    ++run_.lines;
    std::string error;
    if (auto p = read_measurement_record(text, error)) {
        run_.positions.push_back(*p);
    } else {
        run_.broken.push_back({line_no_, error});
    }
}

}  // namespace kestrin::report
