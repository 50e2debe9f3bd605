// Writes a capture of the simulated receiver's UART 2 to standard output, for
// the report benchmark and for trying kestrin_report by hand:
//   make_sim_capture SECONDS [MESSAGE_CODE [START_S [ERROR_EVERY_S]]]
//   make_sim_capture --truth SECONDS      (the trajectory flown, as a truth file)
// One frame a second of the chosen kind (default 4, ECEF_POS_VELOCITY_STATUS)
// after the settings report of the power-up, which comes START_S seconds
// after the default start (so that captures can be joined with a gap), and
// an error report every ERROR_EVERY_S seconds (default none).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/report/sim_capture.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

// The simulated orbit as a truth file (week,tow,x,y,z,vx,vy,vz), one epoch a
// second over SECONDS from the start of the captures above, written as it
// goes: make_sim_capture --truth SECONDS
int write_truth(double seconds) {
    const kestrin::sim::OrbitParams orbit;
    std::fputs("week,tow,x,y,z,vx,vy,vz\n", stdout);
    char line[256];
    for (double s = 0; s < seconds; s += 1) {
        const auto st = kestrin::sim::orbit_state(orbit, s);
        const double t = kestrin_test::sim_t0 + s;
        const double week = std::floor(t / 604800.0);
        std::snprintf(line, sizeof line, "%.0f,%.3f,%.4f,%.4f,%.4f,%.5f,%.5f,%.5f\n", week,
                      t - week * 604800.0, st.x, st.y, st.z, st.vx, st.vy, st.vz);
        std::fputs(line, stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--truth" && std::atof(argv[2]) > 0) {
        return write_truth(std::atof(argv[2]));
    }
    const double seconds = argc > 1 ? std::atof(argv[1]) : 0;
    const int code = argc > 2 ? std::atoi(argv[2]) : 4;
    const double start = argc > 3 ? std::atof(argv[3]) : 0;
    const double errors = argc > 4 ? std::atof(argv[4]) : 0;
    if (seconds <= 0 || code < 1 || code > 4 || start < 0 || errors < 0) {
        std::fputs(
            "usage: make_sim_capture SECONDS [MESSAGE_CODE 1..4 [START_S [ERROR_EVERY_S]]]\n",
            stderr);
        return 2;
    }
    kestrin::sim::SimConfig config;
    config.start.message = static_cast<std::uint8_t>(code);
    config.error_every = errors;
    const std::string bytes =
        kestrin_test::simulated_capture(seconds - 1, config, kestrin_test::sim_t0 + start);
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // a capture is bytes, not text
#endif
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
