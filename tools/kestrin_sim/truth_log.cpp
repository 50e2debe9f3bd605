#include "truth_log.h"

#include "gps_time.h"
#include "number_text.h"

namespace kestrin::sim {

namespace {

constexpr int tow_decimals = 3;
constexpr int position_decimals = 4;
constexpr int velocity_decimals = 5;

}  // namespace

std::string truth_header() {
    return "week,tow,x,y,z,vx,vy,vz\n";
}

std::string truth_line(double gps_seconds, const EcefState& s) {
    const GpsTime t = split_gps_time(gps_seconds);
    std::string line = whole(t.full_week) + "," + fixed(t.tow, 0, tow_decimals);
    for (double v : {s.x, s.y, s.z}) {
        line += "," + fixed(v, 0, position_decimals);
    }
    for (double v : {s.vx, s.vy, s.vz}) {
        line += "," + fixed(v, 0, velocity_decimals);
    }
    return line + "\n";
}

}  // namespace kestrin::sim
