#pragma once
// The simulated receiver over time, without any I/O: give it the time and
// the bytes received on UART 1; it hands back the bytes to send on UART 2
// (binary frames) and UART 1 (sentences).
//
// Timeline: at start and after every accepted command, the settings report
// on UART 2; at start and after each reset, the GPRXL settings on UART 1.
// Epochs fall on whole GPS seconds: each one advances tracking, sends the
// standard sentences the second mask selects, and, every `period` epochs,
// the chosen UART 2 message. Error reports follow every `error_every`
// seconds, cycling through codes 1 to 6.
//
// Starts: power-up (unless start_fixed), "Factory Reset" and "Receiver
// Reset" each begin an acquisition (acquisition.h): a cold start after
// power-up, a factory reset, or a receiver reset before any fix; a warm
// start after a receiver reset once a fix has been held.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/kestrin_sim/acquisition.h"
#include "tools/kestrin_sim/command_handler.h"
#include "tools/kestrin_sim/fault_injection.h"
#include "tools/kestrin_sim/fix.h"
#include "tools/kestrin_sim/fix_errors.h"
#include "tools/kestrin_sim/line_splitter.h"
#include "tools/kestrin_sim/orbit.h"
#include "tools/kestrin_sim/receiver_state.h"
#include "tools/kestrin_sim/thermal.h"
#include "tools/kestrin_sim/tracking.h"

namespace kestrin::sim {

struct SimConfig {
    ReceiverSettings start;  // the values at power-up and after FACRES
    OrbitParams orbit;
    double error_every = 0;  // s; 0: no error reports
    FaultRates faults;
    std::uint32_t seed = 1;
    bool binary_frames = true;  // false while UART 2 replays a capture
    // True: a fix from the first epoch on. The program's default is false
    // (a cold start, as a receiver at power-up); here it is true, so that a
    // plain SimConfig gives a receiver that has its fix at once.
    bool start_fixed = true;
    TtffRange ttff_cold = default_ttff_cold;
    TtffRange ttff_warm = default_ttff_warm;
    // Simulated seconds per real second; a stall is caught up over a time
    // that grows with it (see advance()).
    double speed = 1;
    // Errors of the fixes against the true orbit, per ECEF axis (fix_errors.h).
    // 0 here, so that a plain SimConfig reports the orbit exactly; the
    // program's defaults are default_pos_sigma_m and default_vel_sigma_mps.
    double pos_sigma = 0;    // m
    double vel_sigma = 0;    // m/s
    bool truth_log = false;  // fill SimOutput::truth
    // False: no UART 1 sentences are built for the epochs (a capture of
    // UART 2 alone has no use for them); commands are still answered.
    bool epoch_sentences = true;
    ThermalConfig thermal;  // a chamber's profile; inactive by default
};

// One start of the receiver: its kind, when (GPS s) and the time from it to
// the first epoch with a solution, the first "GPS pos" frame at a period of
// 1 s (s, simulated).
struct StartEvent {
    StartKind kind = StartKind::cold;
    double at = 0;
    double ttff = 0;
};

struct SimOutput {
    std::string binary;              // UART 2
    std::string nmea;                // UART 1
    std::vector<StartEvent> starts;  // starts that happened
    std::string truth;               // with truth_log: truth_log.h lines, no header
};

constexpr std::uint8_t first_error_code = 1;
constexpr std::uint8_t last_error_code = 6;

class Simulator {
  public:
    explicit Simulator(const SimConfig& config);

    // Power-up at gps_seconds (since the GPS epoch); the orbit starts here.
    void start(double gps_seconds, SimOutput& out);
    // Sends everything that has become due up to gps_seconds.
    void advance(double gps_seconds, SimOutput& out);
    // Bytes received on UART 1 at gps_seconds; complete lines are handled.
    void receive(std::string_view bytes, double gps_seconds, SimOutput& out);
    // The supply switched off and on again at gps_seconds: a cold start with
    // the settings it holds; the orbit and the chamber go on.
    void power_cycle(double gps_seconds, SimOutput& out);

    const ReceiverSettings& settings() const { return settings_; }
    // What the receiver reports for the epoch at gps_seconds, with tracking
    // and the fix errors as they stand now: the orbit plus its errors, or
    // no position while a start has not reached its first fix.
    Fix fix_at(double gps_seconds) const;
    // Where the spacecraft truly is at gps_seconds.
    EcefState truth_at(double gps_seconds) const;

  private:
    void run_epoch(double epoch, SimOutput& out);
    void send_error(SimOutput& out);
    void send_settings_report(SimOutput& out);
    void send_status(const StatusReply& reply, SimOutput& out);
    void restart(double gps_seconds);
    void begin_start(StartKind kind, double gps_seconds, SimOutput& out);

    SimConfig config_;
    ReceiverSettings settings_;
    TrackingState tracking_;
    FaultState faults_;
    LineState lines_;
    double orbit_epoch_ = 0;     // GPS seconds at power-up
    double next_epoch_ = 0;      // next whole GPS second to run
    double message_anchor_ = 0;  // epoch from which the UART 2 period counts
    double next_error_ = 0;
    std::uint8_t error_code_ = first_error_code;
    FixErrors errors_;
    SimRandom start_rng_;  // times to first fix
    Acquisition acquisition_;
    bool had_fix_ = false;  // since the last cold start: what a warm start needs
    ThermalState thermal_;
    bool lock_lost_ = false;  // the board too hot to hold lock (thermal fault)
};

}  // namespace kestrin::sim
