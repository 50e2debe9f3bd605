// Writes a capture of the simulated receiver's UART 2 to standard output, for
// the report benchmark and for trying kestrin_report by hand:
//   make_sim_capture SECONDS [MESSAGE_CODE]
// One frame a second of the chosen kind (default 4, ECEF_POS_VELOCITY_STATUS)
// after the settings report of the power-up.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim_capture.h"

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 0;
    const int code = argc > 2 ? std::atoi(argv[2]) : 4;
    if (seconds <= 0 || code < 1 || code > 4) {
        std::fputs("usage: make_sim_capture SECONDS [MESSAGE_CODE 1..4]\n", stderr);
        return 2;
    }
    kestrin::sim::SimConfig config;
    config.start.message = static_cast<std::uint8_t>(code);
    const std::string bytes = kestrin_test::simulated_capture(seconds - 1, config);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
