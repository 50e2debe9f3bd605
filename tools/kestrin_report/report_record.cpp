/*
 * Hashes a source while a parser reads it, and formats the time and command line of the acceptance
 * record. Each refill is hashed before the reader gets its first byte, and drain() afterwards
 * pulls through what the parser left, so hex() and bytes() describe the whole source only once it
 * has run.
 */
#include "tools/kestrin_report/report_record.h"

#include "common/civil_calendar.h"
#include "decoder/number_text.h"

namespace kestrin::report {

std::streambuf::int_type HashingBuf::underflow() {
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    const std::streamsize n =
        source_->sgetn(buf_.data(), static_cast<std::streamsize>(buf_.size()));
    if (n <= 0) {
        return traits_type::eof();
    }
    sha_.update(buf_.data(), static_cast<std::size_t>(n));
    bytes_ += static_cast<unsigned long long>(n);
    setg(buf_.data(), buf_.data(), buf_.data() + n);
    return traits_type::to_int_type(*gptr());
}

void HashingBuf::drain() {
    // Drops bytes fetched but unread: they were hashed on arrival, and an empty get area makes
    // underflow() go back to the source.
    setg(buf_.data(), buf_.data(), buf_.data());
    while (underflow() != traits_type::eof()) {
        setg(buf_.data(), buf_.data(), buf_.data());
    }
}

std::string utc_text(long long unix_seconds) {
    long long days = unix_seconds / 86400, secs = unix_seconds % 86400;
    // Division truncates toward zero, so -1 gives day 0 and second -1, corrected to day -1 and
    // second 86399: 1969-12-31T23:59:59Z.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    int y = 0, m = 0, d = 0;
    civil_from_days(days, y, m, d);
    const auto two = [](long long v) { return (v < 10 ? "0" : "") + whole(v); };
    return whole(y) + "-" + two(m) + "-" + two(d) + "T" + two(secs / 3600) + ":" +
           two(secs / 60 % 60) + ":" + two(secs % 60) + "Z";
}

std::string command_text(const std::vector<std::string>& args) {
    std::string out;
    for (const std::string& a : args) {
        if (!out.empty()) {
            out += ' ';
        }
        const bool plain =
            !a.empty() && a.find_first_not_of(
                              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijk"
                              "lmnopqrstuvwxyz0123456789_./=:+,@%-") == std::string::npos;
        if (plain) {
            out += a;
            continue;
        }
        out += '\'';
        for (const char c : a) {
            // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
            out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        out += '\'';
    }
    return out;
}

}  // namespace kestrin::report
