/*
 * Builds the text of the truth log, header and rows, and leaves the writing to the caller. Both
 * truth_line and thermal_truth_cells end in LF, so the thermal cells continue a row only once the
 * line's own LF has been taken off.
 */
#include "tools/kestrin_sim/truth_log.h"

#include "decoder/number_text.h"
#include "tools/kestrin_sim/gps_time.h"

namespace kestrin::sim {

namespace {

constexpr int tow_decimals = 3;
constexpr int position_decimals = 4;
constexpr int velocity_decimals = 5;

}  // namespace

std::string truth_header(bool thermal) {
    return thermal ? "week,tow,x,y,z,vx,vy,vz,chamber_c,board_c,current_ma\n"
                   : "week,tow,x,y,z,vx,vy,vz\n";
}

std::string thermal_truth_cells(double chamber_c, double board_c, double current_ma) {
    return "," + fixed(chamber_c, 0, 3) + "," + fixed(board_c, 0, 3) + "," +
           fixed(current_ma, 0, 3) + "\n";
}

std::string truth_line(double gps_seconds, const EcefState& s) {
    const GpsTime t = split_gps_time(gps_seconds);
    std::string line = whole(t.full_week) + "," + fixed(t.tow, 0, tow_decimals);
    // The order here and in the velocity loop has to match the columns of truth_header.
    for (double v : {s.x, s.y, s.z}) {
        line += "," + fixed(v, 0, position_decimals);
    }
    for (double v : {s.vx, s.vy, s.vz}) {
        line += "," + fixed(v, 0, velocity_decimals);
    }
    return line + "\n";
}

}  // namespace kestrin::sim
