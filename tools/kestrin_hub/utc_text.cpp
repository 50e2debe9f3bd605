/*
 * Converts between Unix seconds and ISO 8601 UTC text. Both directions work on whole days since
 * 1970-01-01 plus a time within the day. utc_text splits a rounded millisecond count that way, and
 * parse_utc_text checks the fixed layout first and then adds the parts up through days_from_civil.
 */
#include "utc_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "utc_time.h"

namespace kestrin::hub {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's
// days_from_civil).
std::int64_t days_from_civil(int y, int m, int d) {
    // January and February count as the end of the year before, which puts the leap day last.
    // 1970-01-01 becomes year 1969 with era 4, yoe 369 and doy 306, and the sum comes to 0.
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The length is checked before any character is read, so at and n may reach past the end of s.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
    if (at + n > s.size()) {
        return false;
    }
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') {
            return false;
        }
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

std::string utc_text(double unix_seconds) {
    // Rounding before the split lets a carry run through every field: 59.9996 s becomes
    // 00:01:00.000.
    const auto ms = static_cast<std::int64_t>(std::llround(unix_seconds * 1000.0));
    std::int64_t days = ms / 86400000;
    std::int64_t rest = ms % 86400000;
    // Division truncates towards zero, so times before 1970 need a borrowed day: -500 ms becomes
    // day -1 with 86399500 ms, which is 23:59:59.500.
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    int y = 0, mo = 0, d = 0;
    civil_from_days(days, y, mo, d);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", y, mo, d,
                  static_cast<int>(rest / 3600000), static_cast<int>(rest / 60000 % 60),
                  static_cast<int>(rest / 1000 % 60), static_cast<int>(rest % 1000));
    return text;
}

std::optional<double> parse_utc_text(std::string_view s) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    // 20 characters is the shortest text, the one without a fraction; the size test comes before
    // the single characters are indexed.
    if (!digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, mo) ||
        s[7] != '-' || !digits(s, 8, 2, d) || s[10] != 'T' || !digits(s, 11, 2, h) ||
        s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, sec)) {
        return std::nullopt;
    }
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) {
        return std::nullopt;
    }
    std::size_t at = 19;
    double fraction = 0;
    if (s[at] == '.') {
        double scale = 0.1;
        ++at;
        const std::size_t first = at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
            fraction += (s[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == first) {
            return std::nullopt;
        }
    }
    // Z must be the last character. The size test fails first when the text ended in digits, so
    // s[at] is not read past the end.
    if (at + 1 != s.size() || s[at] != 'Z') {
        return std::nullopt;
    }
    return static_cast<double>(days_from_civil(y, mo, d)) * 86400.0 + h * 3600.0 + mi * 60.0 + sec +
           fraction;
}

}  // namespace kestrin::hub
