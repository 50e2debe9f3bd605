#pragma once
// What the simulated receiver knows at one epoch, in engineering units. The
// binary frames of UART 2 and the standard sentences of UART 1 are both built
// from the same Fix, so the two ports always agree.
#include <array>
#include <cstdint>

#include "frame_layout.h"

namespace kestrin::sim {

struct TrackedChannel {
    std::uint8_t prn = 0;  // 1..32
    int cn0 = 0;           // dB-Hz
    bool pvt = false;      // used in the solution
    bool verif = false;    // measurement verified
    double elevation = 0;  // deg above the local horizon (for GSV)
    double azimuth = 0;    // deg from north (for GSV)
};

struct Fix {
    double gps_seconds = 0;          // since the GPS epoch, 1980-01-06 00:00:00
    int wn = 0;                      // GPS week modulo 1024
    double tow = 0;                  // s into the week
    double lat = 0, lon = 0, h = 0;  // deg, deg, m above the WGS-84 ellipsoid
    double x = 0, y = 0, z = 0;      // ECEF, m
    double vx = 0, vy = 0, vz = 0;   // ECEF, m/s
    // False after a start until the first solution: the frames then carry
    // an all-zero position ("No pos") and the sentences empty fields.
    bool position_known = true;
    double pdop = 0;  // 0 while no satellite solution is held
    double gdop = 0;
    int sats = 0;              // satellites used, 0..15
    bool verified = false;     // position verified
    bool ant_current = false;  // the antenna draws current
    int propag_time = 0;       // 0: <60 s, 1: <150 s, 2: <600 s, 3: older
    std::array<TrackedChannel, wire::channel_count> channels{};
    int rx_i = 0;        // supply current, mA
    double rx_u = 0;     // supply voltage, V
    double rx_temp = 0;  // deg C
};

}  // namespace kestrin::sim
