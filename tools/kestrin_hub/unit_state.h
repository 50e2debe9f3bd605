#pragma once
// What the hub knows of one unit, built only from its messages on the bus:
// online or not and since when, the port, the last fix and supply values,
// the decoder window's texts, the last error reports, and the last hour of
// temperature, current and voltage in bounded memory.
#include <array>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "decoder/decoder_display.h"

namespace kestrin::hub {

// One value a second at most (later values in the same second replace the
// earlier one), one hour back: at most 3601 samples whatever the publisher
// sends.
class History {
  public:
    struct Sample {
        double t;
        double v;
    };
    static constexpr double span = 3600;

    void add(double t, double v);
    const std::deque<Sample>& samples() const { return samples_; }

  private:
    std::deque<Sample> samples_;
};

struct ErrorEntry {
    double t = 0;
    std::string text;  // as the decoder window shows it: "3: FPGA_CFG_ERROR"
};

enum class Leaf { raw, fix, settings, health, error, online, port, alarm, other };

Leaf leaf_named(std::string_view leaf);

struct UnitState {
    std::string name;
    std::optional<bool> online;  // nothing until the unit said
    double online_since = 0;     // when online last changed (hub time)
    double last_message = 0;     // hub time of the last message of the unit
    double last_frame = 0;       // hub time of the last frame
    double frame_t = 0;          // the publisher's receive time of the last frame ("t")

    std::string port_state, port_name, port_cause;  // from the port topic

    // Values of the last position frame; fix values only once one came.
    bool has_position = false;
    int pos_stat = 0;
    int sats = 0;
    double lat = 0, lon = 0, h = 0;  // deg, deg, m (from ECEF when the frame had ECEF)
    std::optional<double> speed;     // m/s; the velocity kinds only
    double pdop = 0;
    std::optional<double> temperature, current, voltage;  // C, mA, V
    std::optional<double> cn0_mean;  // mean C/N0 of the channels with a satellite
    double last_good_fix = 0;        // hub time of the last GPS fix (pos_stat >= 2)
    double first_frame = 0;          // hub time of the first position frame

    DecoderDisplay display;
    std::deque<ErrorEntry> errors;  // newest first, at most max_errors
    static constexpr std::size_t max_errors = 5;

    History temperature_history, current_history, voltage_history;

    std::uint64_t version = 0;  // counts changes, for the page's updates
};

// Applies one message of leaf to the unit at hub time now. False when the
// payload was not understood (the unit keeps what it had).
bool apply_message(UnitState& u, Leaf leaf, std::string_view payload, double now);

}  // namespace kestrin::hub
