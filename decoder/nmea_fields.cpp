/*
 * Builds the text of NMEA fields and sentences, and the speed and course that go into them. Angles
 * are reduced to one rounded integer before any digit is written, and numbers pass through
 * zero_padded or whole. Field functions return pieces for a caller to join, gsv_bodies returns
 * finished bodies, and nmea_sentence frames a body last. No state is shared.
 */
#include "decoder/nmea_fields.h"

#include <cmath>
#include <utility>

#include "common/nmea_checksum.h"
#include "decoder/number_text.h"

namespace kestrin {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr std::size_t gsv_per_sentence = 4;

// Counts the angle in units of the last minute decimal, then splits that integer. With 2 decimals,
// 12.99999 degrees is 77999.94 units, rounded to 78000; at 6000 units a degree this gives
// "1300.00", where rounding the minutes alone would print 60.00.
std::string angle(double deg, int deg_digits, int decimals, char positive, char negative) {
    const double scale = std::pow(10.0, decimals);
    const long long per_degree = std::llround(60.0 * scale);
    const long long total = std::llround(std::fabs(deg) * 60.0 * scale);
    const long long minutes = total % per_degree;
    const auto unit = static_cast<long long>(scale);
    std::string text = zero_padded(total / per_degree, deg_digits) + zero_padded(minutes / unit, 2);
    if (decimals > 0) {
        text += "." + zero_padded(minutes % unit, decimals);
    }
    return text + "," + (deg < 0 && total != 0 ? negative : positive);
}

}  // namespace

// width counts digits only, so -3 at width 2 takes three characters. A longer number is not cut.
std::string zero_padded(long long v, int width) {
    std::string digits = whole(v < 0 ? -v : v);
    if (static_cast<int>(digits.size()) < width) {
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    }
    return v < 0 ? "-" + digits : digits;
}

std::string nmea_latitude(double deg, int minute_decimals) {
    return angle(deg, 2, minute_decimals, 'N', 'S');
}

std::string nmea_longitude(double deg, int minute_decimals) {
    return angle(deg, 3, minute_decimals, 'E', 'W');
}

std::string nmea_time(const CivilTime& t) {
    return zero_padded(t.hour, 2) + zero_padded(t.minute, 2) + zero_padded(t.second, 2) + "." +
           zero_padded(t.centisecond, 2);
}

std::string nmea_date(const CivilTime& t) {
    return zero_padded(t.day, 2) + zero_padded(t.month, 2) + zero_padded(t.year % 100, 2);
}

std::string nmea_sentence(const std::string& body) {
    // The body must come without "$" and "*", as both are added here.
    return add_nmea_chacksum("$" + body + "*");
}

std::string gsa_prn_fields(const std::vector<int>& used_prns) {
    std::string out;
    int slots = 0;
    for (const int prn : used_prns) {
        // A skipped 0 takes no slot: PRNs 5, 0, 12 give ",05,12" and then ten bare commas. The
        // total is twelve commas for any input, which keeps later fields in place.
        if (prn != 0 && slots < gsa_prn_slots) {
            out += "," + zero_padded(prn, 2);
            ++slots;
        }
    }
    for (; slots < gsa_prn_slots; ++slots) {
        out += ",";
    }
    return out;
}

std::vector<std::string> gsv_bodies(const std::vector<GsvSatellite>& in_view) {
    // Rounds up: 9 satellites give 3 sentences, 8 give 2, none gives 0. The last one is not filled
    // up with empty fields.
    const std::size_t count = (in_view.size() + gsv_per_sentence - 1) / gsv_per_sentence;
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) {
        std::string body = "GPGSV," + whole(static_cast<long long>(count)) + "," +
                           whole(static_cast<long long>(i + 1)) + "," +
                           zero_padded(static_cast<long long>(in_view.size()), 2);
        for (std::size_t k = i * gsv_per_sentence;
             k < in_view.size() && k < (i + 1) * gsv_per_sentence; ++k) {
            const GsvSatellite& sat = in_view[k];
            body += "," + sat.prn + "," + sat.elevation + "," + sat.azimuth + "," + sat.snr;
        }
        out.push_back(std::move(body));
    }
    return out;
}

GroundTrack ground_track(const Geodetic& at, double vx, double vy, double vz, int course_decimals) {
    const LocalVelocity v = local_velocity(at, vx, vy, vz);
    const double scale = std::pow(10.0, course_decimals);
    GroundTrack g;
    g.speed = std::hypot(v.east, v.north);
    // With east as the first argument the angle starts at north and grows clockwise, so motion due
    // east gives 90.
    g.course = std::round(std::atan2(v.east, v.north) * 180.0 / pi * scale) / scale;
    // A zero goes up to 360 here and back to 0 below, which also clears its sign: -0.04 at one
    // decimal rounds to -0.0, then 360, then 0. A course of -90 becomes 270.
    if (g.course <= 0) {  // -0.0 as well, which would print with a sign
        g.course += 360.0;
    }
    if (g.course >= 360.0) {
        g.course -= 360.0;
    }
    return g;
}

}  // namespace kestrin
