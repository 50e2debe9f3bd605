#pragma once
// The true trajectory, one CSV line per epoch, the shape of a GNSS
// constellation simulator's motion log:
//
//   week,tow,x,y,z,vx,vy,vz
//   2400,345600.000,4312345.1234,-1234567.8901,5012345.6789,1234.56789,-567.89012,7000.12345
//
// week: the full GPS week (not modulo 1024); tow: s into the week; x, y, z:
// ECEF position, m, to 0.1 mm; vx, vy, vz: ECEF velocity (relative to the
// rotating Earth), m/s, to 0.01 mm/s. Lines end in LF; numbers never depend
// on the locale.
#include <string>

#include "tools/kestrin_sim/orbit.h"

namespace kestrin::sim {

// "week,tow,x,y,z,vx,vy,vz" and LF; with thermal, the chamber's columns
// follow: ",chamber_c,board_c,current_ma" (the chamber's set-point, the
// board's true temperature, deg C to 0.001, and the supply current the model
// gives without its noise, mA to 0.001).
std::string truth_header(bool thermal = false);

// ",chamber_c,board_c,current_ma" values and LF.
std::string thermal_truth_cells(double chamber_c, double board_c, double current_ma);

// The line for the state s at gps_seconds, LF included.
std::string truth_line(double gps_seconds, const EcefState& s);

}  // namespace kestrin::sim
