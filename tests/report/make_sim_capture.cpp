// Writes a capture of the simulated receiver's UART 2 to standard output, for
// the report benchmark and for trying kestrin_report by hand:
//   make_sim_capture SECONDS [MESSAGE_CODE [START_S [ERROR_EVERY_S]]]
// One frame a second of the chosen kind (default 4, ECEF_POS_VELOCITY_STATUS)
// after the settings report of the power-up, which comes START_S seconds
// after the default start (so that captures can be joined with a gap), and
// an error report every ERROR_EVERY_S seconds (default none).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim_capture.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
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
