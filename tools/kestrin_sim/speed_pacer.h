#pragma once
// The simulation's clock against the real one, and the load its output puts
// on the serial lines. At --speed N a simulated second lasts 1/N real
// seconds, but the lines keep their 9600 baud (960 bytes a real second): an
// epoch's bytes must leave within its 1/N s, or the output falls behind the
// simulated time. The pacer models each line as a queue drained at that
// rate and gives a warning, once per line, when its queue holds more than
// line_slip_limit_s of bytes: a burst (the settings after a reset) fits,
// a lasting overload does not. No I/O; the caller passes the real time.
#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace kestrin::sim {

constexpr double speed_min = 1;
constexpr double speed_max = 10;
constexpr double line_slip_limit_s = 1.0;

// The two lines, in the order of their index: UART 1 (sentences), UART 2
// (binary frames).
constexpr std::size_t uart1 = 0;
constexpr std::size_t uart2 = 1;

class SpeedPacer {
  public:
    // start_gps: GPS seconds at real time 0; speed: simulated seconds per
    // real second.
    SpeedPacer(double start_gps, double speed);

    // GPS seconds of the simulation elapsed real seconds after the start.
    double gps_at(double elapsed) const;

    // Bytes handed to a line at elapsed real seconds. The warning text, the
    // first time that line falls more than line_slip_limit_s behind.
    std::optional<std::string> sent(std::size_t uart, std::size_t bytes, double elapsed);

    // Real seconds the line still needs for what it holds at elapsed.
    double backlog(std::size_t uart, double elapsed) const;

  private:
    double start_gps_;
    double speed_;
    std::array<double, 2> free_at_{};  // real s at which each line runs empty
    std::array<bool, 2> warned_{};
};

}  // namespace kestrin::sim
