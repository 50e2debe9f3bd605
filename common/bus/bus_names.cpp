#include "bus_names.h"

#include <chrono>
#include <cstdio>

namespace kestrin::bus {

namespace {

bool unit_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

// Days since 1970-01-01 of a civil date, and back (H. Hinnant's algorithms):
// no time zone, no locale, the same on every platform.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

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
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    civil_from_days(days, y, m, d);
    char buf[40];
    std::snprintf(
        buf, sizeof buf, "%04lld-%02u-%02uT%02u:%02u:%02u.%03uZ", static_cast<long long>(y), m, d,
        static_cast<unsigned>(ms_of_day / 3600000), static_cast<unsigned>(ms_of_day / 60000 % 60),
        static_cast<unsigned>(ms_of_day / 1000 % 60), static_cast<unsigned>(ms_of_day % 1000));
    return buf;
}

std::optional<std::int64_t> parse_utc_text(std::string_view s) {
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ms = 0;
    if (s.size() != 24 || !digits(s, 0, 4, y) || s[4] != '-' || !digits(s, 5, 2, mo) ||
        s[7] != '-' || !digits(s, 8, 2, d) || s[10] != 'T' || !digits(s, 11, 2, h) ||
        s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, sec) ||
        s[19] != '.' || !digits(s, 20, 3, ms) || s[23] != 'Z' || mo < 1 || mo > 12 || d < 1 ||
        d > 31 || h > 23 || mi > 59 || sec > 59) {
        return std::nullopt;
    }
    const std::int64_t days = days_from_civil(y, mo, d);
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
    std::uint64_t v = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (v > (std::uint64_t{1} << 50)) {
            return std::nullopt;
        }
        v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    if (i == 0) {
        return std::nullopt;
    }
    if (i + 1 == text.size()) {
        switch (text[i]) {
            case 'K':
                v <<= 10;
                break;
            case 'M':
                v <<= 20;
                break;
            case 'G':
                v <<= 30;
                break;
            default:
                return std::nullopt;
        }
    } else if (i != text.size()) {
        return std::nullopt;
    }
    if (v == 0 || v > (std::uint64_t{1} << 50)) {
        return std::nullopt;
    }
    return v;
}

}  // namespace kestrin::bus
