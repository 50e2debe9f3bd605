/*
 * Checks and builds the names used on the bus and converts its times and sizes to and from text.
 * The parsing functions return an empty optional for input outside their form, so a caller needs
 * no separate check. topic() joins its parts unchecked, while unit_of() takes a topic apart again
 * and passes the unit through valid_unit(). The time functions rest on the calendar helpers for
 * the date and do the time of day in plain integer arithmetic.
 */
#include "common/bus/bus_names.h"

#include <chrono>
#include <cstdio>

#include "common/civil_calendar.h"
#include "common/number_arg.h"

namespace kestrin::bus {

namespace {

bool unit_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

// Rounds toward minus infinity where C++ division rounds toward zero. For utc_text(-1) it gives
// day -1, not 0, which leaves 86399999 ms of the day: 1969-12-31T23:59:59.999Z.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Reads exactly n decimal digits from pos; signs and spaces fail. The callers ask for at most
// four, so value cannot overflow.
bool digits(std::string_view s, std::size_t pos, std::size_t n, unsigned& value) {
    value = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (i >= s.size() || s[i] < '0' || s[i] > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return true;
}

}  // namespace

bool valid_unit(std::string_view name) {
    if (name.empty() || name.size() > 64 || name == "." || name == "..") {
        return false;
    }
    for (const char c : name) {
        if (!unit_char(c)) {
            return false;
        }
    }
    return true;
}

bool valid_prefix(std::string_view prefix) {
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = prefix.find('/', start);
        // Without a further slash the length wraps to a huge number and substr() takes the rest. A
        // leading, trailing or doubled slash gives an empty level, which is refused, as is an
        // empty prefix. The MQTT wildcards + and # fail unit_char().
        const std::string_view level = prefix.substr(start, slash - start);
        if (level.empty() || level.size() > 64) {
            return false;
        }
        for (const char c : level) {
            if (!unit_char(c)) {
                return false;
            }
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        start = slash + 1;
    }
}

std::string topic(std::string_view prefix, std::string_view unit, std::string_view leaf) {
    std::string t(prefix);
    t += '/';
    t += unit;
    t += '/';
    t += leaf;
    return t;
}

std::optional<std::string> unit_of(std::string_view prefix, std::string_view topic,
                                   std::string_view leaf) {
    // The 3 stands for two slashes and a unit of at least one character. Checking the size first
    // keeps the index and length arithmetic below from wrapping: "kestrin/a/raw" has 13
    // characters, and 13 - 7 - 3 - 2 leaves 1 for the unit. A unit holding another slash is
    // refused by valid_unit().
    if (topic.size() < prefix.size() + leaf.size() + 3 ||
        topic.substr(0, prefix.size()) != prefix || topic[prefix.size()] != '/' ||
        topic.substr(topic.size() - leaf.size()) != leaf ||
        topic[topic.size() - leaf.size() - 1] != '/') {
        return std::nullopt;
    }
    const std::string_view unit =
        topic.substr(prefix.size() + 1, topic.size() - prefix.size() - leaf.size() - 2);
    if (!valid_unit(unit)) {
        return std::nullopt;
    }
    return std::string(unit);
}

std::string utc_text(std::int64_t unix_ms) {
    const std::int64_t days = floor_div(unix_ms, 86400000);
    const std::int64_t ms_of_day = unix_ms - days * 86400000;
    int y = 0, m = 0, d = 0;
    civil_from_days(days, y, m, d);
    char buf[40];
    std::snprintf(
        buf, sizeof buf, "%04d-%02d-%02dT%02u:%02u:%02u.%03uZ", y, m, d,
        static_cast<unsigned>(ms_of_day / 3600000), static_cast<unsigned>(ms_of_day / 60000 % 60),
        static_cast<unsigned>(ms_of_day / 1000 % 60), static_cast<unsigned>(ms_of_day % 1000));
    return buf;
}

std::optional<std::int64_t> parse_utc_text(std::string_view s) {
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ms = 0;
    // The size test must stay first, since it makes the fixed indexes after it valid. Second 60 is
    // refused, so a leap second cannot be written in this form.
    if (s.size() != 24 || !digits(s, 0, 4, y) || s[4] != '-' || !digits(s, 5, 2, mo) ||
        s[7] != '-' || !digits(s, 8, 2, d) || s[10] != 'T' || !digits(s, 11, 2, h) ||
        s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, sec) ||
        s[19] != '.' || !digits(s, 20, 3, ms) || s[23] != 'Z' || h > 23 || mi > 59 || sec > 59) {
        return std::nullopt;
    }
    const int year = static_cast<int>(y), month = static_cast<int>(mo), day = static_cast<int>(d);
    if (day < 1 || day > days_in_month(year, month)) {  // also refuses a month outside 1..12
        return std::nullopt;
    }
    const std::int64_t days = days_from_civil(year, month, day);
    // "1970-01-02T00:00:01.005Z" is day 1, which gives 86400000 + 1000 + 5 = 86401005.
    return ((days * 24 + h) * 60 + mi) * 60000 + std::int64_t{sec} * 1000 + ms;
}

std::string utc_day(std::int64_t unix_ms) {
    return utc_text(unix_ms).substr(0, 10);
}

std::int64_t now_unix_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::optional<std::uint64_t> parse_byte_size(std::string_view text) {
    constexpr std::int64_t most = std::int64_t{1} << 50;
    int shift = 0;
    if (!text.empty()) {
        switch (text.back()) {
            case 'K':
                shift = 10;
                break;
            case 'M':
                shift = 20;
                break;
            case 'G':
                shift = 30;
                break;
            default:
                break;
        }
    }
    // The last character is cut off only when it was a known suffix; any other stays in the text
    // for whole_arg() to judge.
    const std::optional<std::int64_t> n = whole_arg(text.substr(0, text.size() - (shift != 0)));
    // The limit is shifted down instead of the number up, so the comparison cannot overflow. With
    // G the largest count is 1048576; "512K" passes and becomes 524288.
    if (!n || *n <= 0 || *n > (most >> shift)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(*n) << shift;
}

}  // namespace kestrin::bus
