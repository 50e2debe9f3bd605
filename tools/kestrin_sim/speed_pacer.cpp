/*
 * Converts real elapsed time to simulated GPS time and estimates how far each UART's output lags
 * behind on a real line. sent() pushes back the moment the line falls idle, backlog() derives the
 * wait from it, and the first wait above the limit returns a warning, once per UART.
 */
#include "tools/kestrin_sim/speed_pacer.h"

#include <algorithm>
#include <cmath>

#include "decoder/number_text.h"
#include "tools/kestrin_sim/replay_pacer.h"

namespace kestrin::sim {

namespace {

constexpr const char* uart_names[] = {"UART 1", "UART 2"};

}  // namespace

SpeedPacer::SpeedPacer(double start_gps, double speed) : start_gps_(start_gps), speed_(speed) {}

double SpeedPacer::gps_at(double elapsed) const {
    return start_gps_ + speed_ * elapsed;
}

double SpeedPacer::backlog(std::size_t uart, double elapsed) const {
    return std::max(0.0, free_at_[uart] - elapsed);
}

std::optional<std::string> SpeedPacer::sent(std::size_t uart, std::size_t bytes, double elapsed) {
    // Bytes queue behind what is still going out: at 10.0 s with the line busy until 12.0, half a
    // second's worth ends at 12.5. If it fell idle at 8.0, they start at 10.0, so idle time is not
    // saved up.
    free_at_[uart] =
        std::max(free_at_[uart], elapsed) + static_cast<double>(bytes) / line_bytes_per_second;
    if (warned_[uart] || backlog(uart, elapsed) <= line_slip_limit_s) {
        return std::nullopt;
    }
    warned_[uart] = true;
    const std::string speed =
        speed_ == std::floor(speed_) ? whole(static_cast<long long>(speed_)) : shortest(speed_);
    return std::string(uart_names[uart]) + " cannot keep up at --speed " + speed +
           ": its output needs more than the " + whole(static_cast<int>(line_bytes_per_second)) +
           " bytes/s a 9600-baud line carries; on a serial port it falls behind the simulated "
           "time (choose a lower speed, a longer period or fewer sentences)";
}

}  // namespace kestrin::sim
