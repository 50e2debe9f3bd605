#pragma once
// The values of one position fix in engineering units, as the receiver's
// position frames carry them. The decoder's PositionFrame (what a frame
// said) and the simulator's Fix (what the simulated receiver knows before
// its frames round it) are both these values with their own additions, so a
// field is named, typed and explained here once.
//
// The tracking channels are not among them: a frame's channel holds the
// wire's 6-bit C/N0 (the measurement records are sized by it), the
// simulator's its model's C/N0 and where the satellite stands in the sky.
namespace kestrin {

struct FixValues {
    double tow = 0;                  // s into the week
    int wn = 0;                      // GPS week modulo 1024
    double lat = 0, lon = 0, h = 0;  // deg, deg, m above the WGS-84 ellipsoid
    double x = 0, y = 0, z = 0;      // ECEF, m
    double vx = 0, vy = 0, vz = 0;   // ECEF, m/s
    double pdop = 0;                 // 0 while no satellite solution is held
    double gdop = 0;
    int sats = 0;              // satellites used, 0..15
    bool ant_current = false;  // the antenna draws current
    int propag_time = 0;       // 0: <60 s, 1: <150 s, 2: <600 s, 3: older
    int rx_i = 0;              // supply current, mA
    double rx_u = 0;           // supply voltage, V
    double rx_temp = 0;        // deg C
};

}  // namespace kestrin
