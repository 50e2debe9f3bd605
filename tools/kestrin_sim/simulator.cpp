/*
 * Turns a running clock and received command bytes into the output of both UARTs. advance() works
 * through the epochs and error reports that are due; an epoch steps the random and thermal models
 * by one second, builds a Fix from their state and encodes it. receive() assembles command lines
 * and changes the settings that later epochs read. start() has to come first, as it sets the time
 * base of the orbit and of both schedules. Output is appended to the caller's SimOutput.
 */
#include "tools/kestrin_sim/simulator.h"

#include <algorithm>
#include <cmath>

#include "tools/kestrin_sim/gps_time.h"
#include "tools/kestrin_sim/nmea_sentences.h"
#include "tools/kestrin_sim/truth_log.h"

namespace kestrin::sim {

namespace {

// After a longer stall (a suspended process), the simulation jumps ahead
// instead of sending every missed epoch at once.
constexpr double catch_up_limit_s = 10.0;

// What the frames show of a receiver that has lost lock: "No pos", no
// satellites, empty channels.
void no_solution(Fix& fix) {
    // gps_seconds, wn and tow are left alone, so a fix without a position still has its epoch's
    // time.
    fix.position_known = false;
    fix.x = fix.y = fix.z = 0;
    fix.vx = fix.vy = fix.vz = 0;
    fix.lat = fix.lon = fix.h = 0;
    fix.pdop = fix.gdop = 0;
    fix.sats = 0;
    fix.verified = false;
    for (TrackedChannel& c : fix.channels) {
        c = TrackedChannel{};
    }
}

}  // namespace

// Each random source has its own generator, seeded with the one seed XORed with a different
// constant (tracking takes it unchanged). A run repeats for a given seed, and extra draws in one
// model do not shift the others.
Simulator::Simulator(const SimConfig& config)
    : config_(config),
      settings_(config.start),
      tracking_(config.seed),
      faults_(config.faults, config.seed ^ 0x9E3779B9u),
      errors_(config.pos_sigma, config.vel_sigma, config.seed ^ 0x85EBCA6Bu),
      start_rng_(config.seed ^ 0x7F4A7C15u),
      thermal_(config.seed ^ 0x2545F491u) {}

void Simulator::start(double gps_seconds, SimOutput& out) {
    settings_ = config_.start;
    orbit_epoch_ = gps_seconds;
    // Zeroed so that the max() in restart() takes the new time; an epoch left from a previous run
    // could be later and would win.
    next_epoch_ = 0;
    next_error_ = gps_seconds + config_.error_every;
    error_code_ = first_error_code;
    restart(gps_seconds);
    fix_errors_start(errors_);
    acquisition_ = Acquisition{};
    had_fix_ = config_.start_fixed;
    thermal_start(config_.thermal, thermal_);
    lock_lost_ = false;
    if (!config_.start_fixed) {
        begin_start(StartKind::cold, gps_seconds, out);
    }
    send_settings_report(out);
    for (const StatusReply& r : settings_replies(settings_)) {
        send_status(r, out);
    }
}

void Simulator::restart(double gps_seconds) {
    tracking_start(tracking_);
    // An epoch already sent is not sent again.
    next_epoch_ = std::max(next_epoch_, std::ceil(gps_seconds));
    message_anchor_ = next_epoch_;
}

// Call after restart(): the acquisition is planned on the tracking state that restart() has just
// set up.
void Simulator::begin_start(StartKind kind, double gps_seconds, SimOutput& out) {
    const TtffRange range = kind == StartKind::cold ? config_.ttff_cold : config_.ttff_warm;
    const double fix_epoch = draw_fix_epoch(start_rng_, range, gps_seconds);
    acquisition_ = plan_acquisition(kind, gps_seconds, fix_epoch, tracking_);
    if (kind == StartKind::cold) {
        had_fix_ = false;
    }
    // The third value is the time to first fix: a start at 100.4 with its fix at epoch 135 records
    // 34.6 s.
    out.starts.push_back({kind, gps_seconds, fix_epoch - gps_seconds});
}

EcefState Simulator::truth_at(double gps_seconds) const {
    return orbit_state(config_.orbit, gps_seconds - orbit_epoch_);
}

Fix Simulator::fix_at(double gps_seconds) const {
    Fix fix;
    fix.gps_seconds = gps_seconds;
    const GpsTime t = split_gps_time(gps_seconds);
    fix.wn = t.wn;
    fix.tow = t.tow;
    const EcefState s = truth_at(gps_seconds);
    fix.x = s.x;
    fix.y = s.y;
    fix.z = s.z;
    fix.vx = s.vx;
    fix.vy = s.vy;
    fix.vz = s.vz;
    // The errors go onto the ECEF values before the conversion, so latitude, longitude and height
    // agree with the reported x, y and z.
    fix_errors_apply(errors_, fix);
    const Geodetic g = ecef_to_geodetic(fix.x, fix.y, fix.z);
    fix.lat = g.lat;
    fix.lon = g.lon;
    fix.h = g.h;
    tracking_fill(tracking_, antenna_fed(settings_), fix);
    acquisition_fill(acquisition_, gps_seconds, fix);
    if (config_.thermal.active()) {
        thermal_fill(config_.thermal, thermal_, fix);
        if (lock_lost_) {
            // Last, because it has to override what the tracking and acquisition steps filled in.
            no_solution(fix);
        }
    }
    return fix;
}

void Simulator::advance(double gps_seconds, SimOutput& out) {
    // The limit is in real seconds: a faster simulation does not skip
    // epochs (a first fix among them) on a stall that a slower one would
    // catch up.
    const double catch_up_limit = catch_up_limit_s * std::max(1.0, config_.speed);
    if (gps_seconds - next_epoch_ > catch_up_limit) {
        // Whole seconds only, so epochs stay on whole GPS seconds. With next_epoch_ at 100 and the
        // time at 150.7, 50 are skipped: the models move on by 50 s in one step, no output is made
        // for epochs 100 to 149, and epoch 150 is still due in the loop below.
        const double skipped = std::floor(gps_seconds - next_epoch_);
        tracking_step(tracking_, skipped);
        fix_errors_step(errors_, skipped);
        if (config_.thermal.active()) {
            thermal_step(config_.thermal, thermal_, skipped);
        }
        next_epoch_ += skipped;
    }
    if (config_.error_every > 0 && gps_seconds - next_error_ > catch_up_limit) {
        // Skips whole intervals and keeps the phase: every 5 s, due at 100 with the time at 123,
        // it moves to 120, which is then sent. The error code does not advance for skipped
        // reports.
        next_error_ +=
            std::floor((gps_seconds - next_error_) / config_.error_every) * config_.error_every;
    }
    // Epochs and error reports in the order of their times.
    while (true) {
        const bool epoch_due = next_epoch_ <= gps_seconds;
        const bool error_due = config_.error_every > 0 && next_error_ <= gps_seconds;
        // On a tie the epoch goes first: with both due at 120, epoch 120 runs, next_epoch_ becomes
        // 121, and the next pass sends the error report.
        if (error_due && (!epoch_due || next_error_ < next_epoch_)) {
            send_error(out);
            next_error_ += config_.error_every;
        } else if (epoch_due) {
            run_epoch(next_epoch_, out);
            next_epoch_ += 1.0;
        } else {
            break;
        }
    }
}

void Simulator::run_epoch(double epoch, SimOutput& out) {
    tracking_step(tracking_, 1.0);
    fix_errors_step(errors_, 1.0);
    if (config_.thermal.active()) {
        thermal_step(config_.thermal, thermal_, 1.0);
        const bool lost = lock_lost(config_.thermal, thermal_);
        // lock_lost_ still holds the previous epoch's state here, so the warm start happens once,
        // on the change from lost to held.
        if (lock_lost_ && !lost) {
            // Cool enough again: the receiver acquires as after a reset
            // with what it knew.
            lock_lost_ = false;
            // advance() raises next_epoch_ only after this method returns, so it still equals
            // epoch. The message anchor therefore falls on this epoch and the period counts from
            // it.
            restart(epoch);
            begin_start(StartKind::warm, epoch, out);
        }
        lock_lost_ = lost;
    }
    const Fix fix = fix_at(epoch);
    if (config_.truth_log) {
        out.truth += truth_line(epoch, truth_at(epoch));
        if (config_.thermal.active()) {
            // Takes off the final character of the line just added so that the thermal cells
            // continue the same row; truth_line() must end in a one-character line end.
            out.truth.pop_back();
            out.truth += thermal_truth_cells(
                chamber_setpoint(config_.thermal.profile, thermal_.since_start), thermal_.board_c,
                model_current_ma(config_.thermal, thermal_, antenna_fed(settings_)));
        }
    }
    // With fix_at 135, a receiver reset at 134.5 is still a cold start, while one after epoch 135
    // has run is warm.
    if (!acquisition_.active || epoch >= acquisition_.fix_at) {
        had_fix_ = true;
    }
    if (acquisition_over(acquisition_, epoch)) {
        acquisition_.active = false;
    }
    if (config_.epoch_sentences) {
        out.nmea += standard_sentences(settings_.mask2, fix);
    }
    // With the anchor at 100 and a period of 5, the message goes out at epochs 100, 105 and 110.
    // The period must not be zero, as it is the divisor.
    const auto since_anchor = static_cast<long long>(epoch - message_anchor_);
    if (config_.binary_frames && settings_.message != 0 && since_anchor >= 0 &&
        since_anchor % settings_.period == 0) {
        send_frame(faults_, encode_position(settings_.message, fix), out.binary);
    }
}

void Simulator::send_error(SimOutput& out) {
    if (config_.binary_frames) {
        send_frame(faults_, encode_error_report(error_code_), out.binary);
    }
    // Moves on even when binary_frames is off and nothing was sent.
    error_code_ = error_code_ == last_error_code ? first_error_code : error_code_ + 1;
}

void Simulator::send_settings_report(SimOutput& out) {
    if (config_.binary_frames) {
        send_frame(faults_, settings_report(settings_), out.binary);
    }
}

void Simulator::send_status(const StatusReply& reply, SimOutput& out) {
    if (status_enabled(settings_, reply.kind)) {
        out.nmea += status_sentence(reply);
    }
}

// Unlike start(), this leaves the fix errors and the error report schedule running as well.
void Simulator::power_cycle(double gps_seconds, SimOutput& out) {
    restart(gps_seconds);
    begin_start(StartKind::cold, gps_seconds, out);
    send_settings_report(out);
    for (const StatusReply& r : settings_replies(settings_)) {
        send_status(r, out);
    }
}

void Simulator::receive(std::string_view bytes, double gps_seconds, SimOutput& out) {
    for (char b : bytes) {
        // lines_ keeps a partial line between calls, so a command may arrive in pieces.
        const auto line = line_step(lines_, b);
        if (!line) {
            continue;
        }
        const ReceiverSettings before = settings_;
        const CommandResult r = handle_command(*line, settings_, config_.start);
        for (const StatusReply& reply : r.replies) {
            // Filtered by the settings as the command left them, not as they were before it.
            send_status(reply, out);
        }
        switch (r.effect) {
            case CommandEffect::none:
                break;
            case CommandEffect::applied:
                if (settings_.message != before.message || settings_.period != before.period) {
                    // Only a new message or period restarts the count, so the changed message goes
                    // out at the next epoch; other commands leave its rhythm alone.
                    message_anchor_ = next_epoch_;
                }
                send_settings_report(out);
                break;
            case CommandEffect::restart:
            case CommandEffect::factory_reset: {
                // Read before begin_start(), which clears had_fix_ on a cold start.
                const bool warm = r.effect == CommandEffect::restart && had_fix_;
                restart(gps_seconds);
                begin_start(warm ? StartKind::warm : StartKind::cold, gps_seconds, out);
                send_settings_report(out);
                break;
            }
        }
    }
}

}  // namespace kestrin::sim
