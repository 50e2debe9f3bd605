/*
 * Turns a sent sentence, the receiver's answer and lines already parsed into a StatusLine into
 * printable text or one-line JSON objects. Everything here is a pure function of its arguments: no
 * state is kept between calls, and the caller supplies the time and does the output. In plain
 * text, outside bytes go through printable; in JSON, those that may not be UTF-8 go through
 * any_text.
 */
#include "configurator/config_report.h"

#include <charconv>
#include <cstdint>

#include "common/console.h"
#include "common/json_text.h"
#include "decoder/utc_time.h"

namespace kestrin {

namespace {

std::string_view without_line_end(std::string_view sentence) {
    while (!sentence.empty() && (sentence.back() == '\n' || sentence.back() == '\r')) {
        sentence.remove_suffix(1);
    }
    return sentence;
}

// Text that may not be UTF-8 (a raw sentence from the command line, the
// receiver's answer) keeps every byte: it is then written as ISO 8859-1
// characters.
JsonWriter& any_text(JsonWriter& w, std::string_view key, std::string_view bytes) {
    // Comparing sizes rather than testing for an empty result keeps an empty input on the text
    // path.
    if (utf8_or_empty(bytes).size() == bytes.size()) {
        return w.text(key, bytes);
    }
    return w.latin1(key, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// The width is a minimum: 7 at width 3 gives "007", while a longer number is written whole, never
// cut.
void append_digits(std::string& out, std::int64_t value, int width) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    for (auto n = res.ptr - buf; n < width; ++n) {
        out += '0';
    }
    out.append(buf, res.ptr);
}

}  // namespace

std::string iso8601_utc(std::int64_t unix_ms) {
    std::int64_t days = unix_ms / 86400000;
    std::int64_t ms = unix_ms % 86400000;
    // Division truncates toward zero, so a time before 1970 leaves a negative remainder; borrowing
    // a day brings it into 0..86399999. For -1, days 0 and ms -1 become -1 and 86399999, which
    // prints as 1969-12-31T23:59:59.999Z.
    if (ms < 0) {
        ms += 86400000;
        --days;
    }
    int year = 0, month = 0, day = 0;
    kestrin::civil_from_days(days, year, month, day);

    std::string out;
    append_digits(out, year, 4);
    out += '-';
    append_digits(out, month, 2);
    out += '-';
    append_digits(out, day, 2);
    out += 'T';
    append_digits(out, ms / 3600000, 2);
    out += ':';
    append_digits(out, ms / 60000 % 60, 2);
    out += ':';
    append_digits(out, ms / 1000 % 60, 2);
    out += '.';
    append_digits(out, ms % 1000, 3);
    out += 'Z';
    return out;
}

std::string sent_line(std::string_view sentence) {
    return "sent: " + printable(without_line_end(sentence));
}

std::string answer_line(const Answer& answer) {
    return "answer: " + printable(answer.payload);
}

std::string command_json(std::string_view sentence, std::string_view result,
                         const std::optional<Answer>& answer) {
    JsonWriter w;
    w.begin_object();
    any_text(w, "sent", without_line_end(sentence));
    w.text("result", result);
    // Without an answer the key is left out altogether, not written as empty or null.
    if (answer) {
        any_text(w, "answer", answer->payload);
    }
    return w.end_object().take();
}

std::optional<std::string> listen_line(const StatusLine& line, std::string_view time,
                                       bool all_lines, bool json) {
    // A line with echo unset is dropped even with all_lines; all_lines only lets through echoed
    // lines that are not status sentences.
    if (!line.echo || (!line.append && !all_lines)) {
        return std::nullopt;
    }
    const bool error = line.append && line.style == StatusStyle::error;
    if (json) {
        JsonWriter w;
        w.begin_object().text("time", time);
        if (line.append) {
            w.text("address", line.address);
            any_text(w, "payload", line.payload_bytes).boolean("error", error);
        } else {
            w.text("line", line.console_text);
        }
        return w.end_object().take();
    }
    std::string out(time);
    if (line.append) {
        out += ' ';
        out.append(line.address);
        out += error ? " Error: " : " ";
        out += printable(line.payload_bytes);
    } else {
        // The word "line" stands where a status sentence has its address, so the two kinds can be
        // told apart.
        out += " line ";
        out += printable(line.console_text);
    }
    return out;
}

}  // namespace kestrin
