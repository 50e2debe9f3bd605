#include "nmea_sentences.h"

#include <cmath>
#include <cstdlib>

#include "gps_time.h"
#include "nmea_checksum.h"
#include "number_text.h"
#include "orbit.h"

namespace kestrin::sim {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double knots_per_mps = 3600.0 / 1852.0;
constexpr double kmh_per_mps = 3.6;
constexpr int gsa_prn_slots = 12;
constexpr std::size_t gsv_per_sentence = 4;

std::string zero_padded(long long v, int width) {
    std::string digits = whole(v < 0 ? -v : v);
    if (static_cast<int>(digits.size()) < width) {
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    }
    return v < 0 ? "-" + digits : digits;
}

std::string sentence(const std::string& body) {
    return add_nmea_chacksum("$" + body + "*");
}

bool has_solution(const Fix& fix) {
    return fix.pdop > 0;
}

// "ddmm.mmmm,N" or "dddmm.mmmm,E": degrees, then minutes to 1/10000.
std::string angle(double deg, int deg_digits, char positive, char negative) {
    const long long total = std::llround(std::fabs(deg) * 60.0 * 10000.0);
    const long long minutes = total % 600000;
    return zero_padded(total / 600000, deg_digits) + zero_padded(minutes / 10000, 2) + "." +
           zero_padded(minutes % 10000, 4) + "," + (deg < 0 ? negative : positive);
}

// Four empty fields while no position is known.
std::string position(const Fix& fix) {
    if (!fix.position_known) {
        return ",,,";
    }
    return angle(fix.lat, 2, 'N', 'S') + "," + angle(fix.lon, 3, 'E', 'W');
}

// A value shown only while a position is known.
std::string known(const Fix& fix, const std::string& text) {
    return fix.position_known ? text : std::string();
}

std::string utc_time(const Fix& fix) {
    const UtcTime t = utc_from_gps(fix.gps_seconds);
    return zero_padded(t.hour, 2) + zero_padded(t.minute, 2) + zero_padded(t.second, 2) + "." +
           zero_padded(t.centisecond, 2);
}

std::string utc_date(const Fix& fix) {
    const UtcTime t = utc_from_gps(fix.gps_seconds);
    return zero_padded(t.day, 2) + zero_padded(t.month, 2) + zero_padded(t.year % 100, 2);
}

std::string one_decimal(double v) {
    return fixed(v, 0, 1);
}

// Horizontal and vertical parts of the PDOP, in a fixed ratio; the receiver
// reports only PDOP and GDOP.
double hdop(const Fix& fix) {
    return fix.pdop * 0.6;
}
double vdop(const Fix& fix) {
    return fix.pdop * 0.8;
}

struct GroundTrack {
    double speed = 0;   // m/s over the ground
    double course = 0;  // deg from true north
};

GroundTrack ground_track(const Fix& fix) {
    const LocalVelocity v = local_velocity({fix.lat, fix.lon, fix.h}, fix.vx, fix.vy, fix.vz);
    GroundTrack g;
    g.speed = std::hypot(v.east, v.north);
    // Rounded to the tenth the sentences show first, so that a course just
    // west of north reads 0.0 and never 360.0.
    g.course = std::round(std::atan2(v.east, v.north) * 1800.0 / pi) / 10.0;
    if (g.course <= 0) {  // -0.0 as well, which would print with a sign
        g.course += 360.0;
    }
    if (g.course >= 360.0) {
        g.course -= 360.0;
    }
    return g;
}

// Status and mode of GLL and RMC: a satellite solution is valid and
// autonomous; a propagated one is flagged as estimated; none at all (after
// a start) as not valid.
std::string status_and_mode(const Fix& fix) {
    if (!fix.position_known) {
        return "V,N";
    }
    return has_solution(fix) ? "A,A" : "V,E";
}

}  // namespace

std::string gga_sentence(const Fix& fix) {
    const char* quality = !fix.position_known ? "0" : has_solution(fix) ? "1" : "6";
    const std::string hdop_text = has_solution(fix) ? one_decimal(hdop(fix)) : "";
    return sentence("GPGGA," + utc_time(fix) + "," + position(fix) + "," + quality + "," +
                    zero_padded(fix.sats, 2) + "," + hdop_text + "," +
                    known(fix, one_decimal(fix.h)) + ",M," + known(fix, "0.0") + ",M,,");
}

std::string gsa_sentence(const Fix& fix) {
    std::string body = std::string("GPGSA,A,") + (has_solution(fix) ? "3" : "1");
    int slots = 0;
    for (const TrackedChannel& c : fix.channels) {
        if (c.pvt && slots < gsa_prn_slots) {
            body += "," + zero_padded(c.prn, 2);
            ++slots;
        }
    }
    for (; slots < gsa_prn_slots; ++slots) {
        body += ",";
    }
    if (has_solution(fix)) {
        body += "," + one_decimal(fix.pdop) + "," + one_decimal(hdop(fix)) + "," +
                one_decimal(vdop(fix));
    } else {
        body += ",,,";
    }
    return sentence(body);
}

std::string gll_sentence(const Fix& fix) {
    return sentence("GPGLL," + position(fix) + "," + utc_time(fix) + "," + status_and_mode(fix));
}

std::string rmc_sentence(const Fix& fix) {
    const GroundTrack g = ground_track(fix);
    const std::string status_mode = status_and_mode(fix);
    return sentence("GPRMC," + utc_time(fix) + "," + status_mode.substr(0, 1) + "," +
                    position(fix) + "," + known(fix, one_decimal(g.speed * knots_per_mps)) + "," +
                    known(fix, one_decimal(g.course)) + "," + utc_date(fix) + ",,," +
                    status_mode.substr(2));
}

std::string vtg_sentence(const Fix& fix) {
    const GroundTrack g = ground_track(fix);
    return sentence("GPVTG," + known(fix, one_decimal(g.course)) + ",T,,M," +
                    known(fix, one_decimal(g.speed * knots_per_mps)) + ",N," +
                    known(fix, one_decimal(g.speed * kmh_per_mps)) + ",K," +
                    status_and_mode(fix).substr(2));
}

std::vector<std::string> gsv_sentences(const Fix& fix) {
    std::vector<const TrackedChannel*> in_view;
    for (const TrackedChannel& c : fix.channels) {
        if (c.prn != 0) {
            in_view.push_back(&c);
        }
    }
    const std::size_t count = (in_view.size() + gsv_per_sentence - 1) / gsv_per_sentence;
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) {
        std::string body = "GPGSV," + whole(static_cast<long long>(count)) + "," +
                           whole(static_cast<long long>(i + 1)) + "," +
                           zero_padded(static_cast<long long>(in_view.size()), 2);
        for (std::size_t k = i * gsv_per_sentence;
             k < in_view.size() && k < (i + 1) * gsv_per_sentence; ++k) {
            const TrackedChannel& c = *in_view[k];
            body += "," + zero_padded(c.prn, 2) + "," + zero_padded(std::lround(c.elevation), 2) +
                    "," + zero_padded(std::lround(c.azimuth) % 360, 3) + "," +
                    zero_padded(c.cn0, 2);
        }
        out.push_back(sentence(body));
    }
    return out;
}

std::string standard_sentences(std::uint8_t mask2, const Fix& fix) {
    using Build = std::string (*)(const Fix&);
    struct Entry {
        std::uint8_t bit;
        Build build;
    };
    static const Entry table[] = {
        {0x01, gga_sentence},
        {0x02, gsa_sentence},
        {0x04, gll_sentence},
        {0x08, rmc_sentence},
        {0x10, vtg_sentence},
        {0x20,
         [](const Fix& f) {
             std::string all;
             for (const std::string& s : gsv_sentences(f)) {
                 all += s;
             }
             return all;
         }},
    };
    std::string out;
    for (const Entry& e : table) {
        if ((mask2 & e.bit) != 0) {
            out += e.build(fix);
        }
    }
    return out;
}

}  // namespace kestrin::sim
