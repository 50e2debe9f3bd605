#pragma once
// One TTFF campaign as a plain state record and one step function, fed with
// what the two ports delivered and when (host monotonic clock, nanoseconds).
// No I/O: the step says what to send on UART 1 and which runs have ended.
//
// A run: the receiver has held a fix for the settle time (or the time-out
// passed without one), the reset of the start kind goes out, and the clock
// starts the moment the port has taken its last byte (the reset instant;
// what UART 1 brought before that cannot answer it). The run ends fixed at
// the first position frame that meets the fix level and is new: its GPS time
// is after the reset instant and continuous with the receiver's time before
// it (receiver_clock below). TTFF = that frame's arrival minus the reset
// instant. The $GPRXI must come too (within the answer time-out; its
// latency is kept apart); a $GPRXE or silence ends the run as failed. A fix
// frame older than the reset (an old fix sent after the answer) is counted as
// stale, one whose time does not follow the receiver's (junk that passed the
// CRC) as implausible; neither ends a run.
//
// After a run that got no answer, the next reset waits until UART 1 has been
// quiet for the answer time-out: a late answer to the earlier reset (counted
// in the next row) can never be taken for the next one's.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "configurator/answer_scan.h"
#include "decoder/frame_reader.h"
#include "tools/kestrin_ttff/ttff_options.h"

namespace kestrin {

struct CampaignPlan {
    StartKind start = StartKind::cold;
    int runs = 1;
    FixLevel fix = FixLevel::gps;
    std::int64_t timeout_ns = 300'000'000'000;
    std::int64_t settle_ns = 5'000'000'000;
    std::int64_t answer_timeout_ns = 5'000'000'000;
};

CampaignPlan campaign_plan(const TtffOptions& o);

enum class RunOutcome {
    fixed,      // a position frame with the fix came in time
    no_fix,     // acknowledged, but no fix within the time-out
    rejected,   // the receiver answered $GPRXE
    no_answer,  // neither $GPRXI nor $GPRXE within the answer time-out
};

const char* run_outcome_name(RunOutcome o);  // "fixed", "no fix", "rejected", "no answer"

// The receiver's own clock as its frames show it, against the host's: the
// GPS time of the latest frame that followed on from the ones before, its
// arrival, and the rate of the receiver's seconds per host second (1 for a
// real receiver, the speed for a simulator running faster), measured over the
// stretch of frames that followed each other. A frame that does not follow
// (junk, a jump) is held as a candidate; a second frame that follows the
// candidate makes it the new stretch, so a single bad frame cannot move it.
struct ReceiverClock {
    bool known = false;
    std::int64_t first_ns = 0, ref_ns = 0;  // arrivals, first and latest of the stretch
    double first_s = 0, ref_s = 0;          // their GPS time (10-bit week x 604800 + tow)
    int frames = 0;                         // in the stretch
    bool candidate = false;
    std::int64_t candidate_ns = 0;
    double candidate_s = 0;
    // The first and the latest frames of the stretch (arrival, GPS time):
    // the time now is projected from the latest one that came with the least
    // delay, and the rate measured between the first and the latest that
    // did, as a host that held this program back delivers frames late, in a
    // heap. Enough of them to span a hold of a second and more at ten frames
    // a second.
    static constexpr int recent_max = 16;
    std::int64_t recent_ns[recent_max] = {};
    double recent_s[recent_max] = {};
    int recent = 0;  // held, up to recent_max
    std::int64_t early_ns[recent_max] = {};
    double early_s[recent_max] = {};
    int early = 0;  // held, up to recent_max

    // The stretch is long enough to measure the rate: 3 frames over 0.5 s.
    static constexpr double min_rate_span_s = 0.5;
    bool rate_known() const;
    double rate() const;  // 1 until known
    // The receiver's GPS time at host time now_ns, as the stretch puts it:
    // at least this, as each frame left the receiver before it arrived.
    double at(std::int64_t now_ns) const;
};

// The receiver's condition read from UART 2: its settings report (serial
// number, model) and its status frames (temperature, supply).
struct ReceiverHealth {
    std::string serial;  // four characters, printable
    std::string model;   // "Flight Model", ...
    bool status = false;
    double temperature_c = 0;
    double supply_v = 0;
    int current_ma = 0;
};

struct RunRecord {
    int run = 0;  // from 1
    StartKind start = StartKind::cold;
    std::int64_t reset_unix_ms = 0;  // UTC, when the reset went out
    RunOutcome outcome = RunOutcome::no_answer;
    std::int64_t ttff_ns = 0;  // fixed only
    std::string answer;        // the receiver's text ($GPRXI or $GPRXE payload)
    bool settled = false;      // the receiver held its fix for the settle time before the reset
    // The first fix (fixed only): as its frame carries them.
    int sats = 0;
    double pdop = 0;
    int week = 0;  // 0..1023, as the frame sends it
    double tow = 0;
    std::int64_t answer_ns = -1;  // the answer's arrival after the reset instant; -1: none
    int stale_frames = 0;         // fix frames from before the reset, passed over
    int implausible_frames = 0;   // fix frames whose time does not follow the receiver's
    int late_answers = 0;         // answers to earlier resets that came before this one
    // The receiver: from its latest settings report, and its last status
    // frame before the reset (health.status false: none seen).
    ReceiverHealth health;

    bool is_fixed() const { return outcome == RunOutcome::fixed; }
    double ttff_s() const { return static_cast<double>(ttff_ns) / 1e9; }
};

enum class CampaignPhase {
    idle,       // not begun
    settling,   // waiting for the receiver to hold its fix before the reset
    answering,  // the reset went out; waiting for $GPRXI or $GPRXE
    fixing,     // acknowledged; waiting for the fix
    done,
};

struct Campaign {
    CampaignPlan plan;
    CampaignPhase phase = CampaignPhase::idle;
    int run = 0;                       // the run under way, or the last one
    std::int64_t phase_start_ns = 0;   // when the phase began
    std::int64_t cycle_start_ns = 0;   // when the run under way began settling
    std::int64_t fixed_since_ns = -1;  // settling: first of the fix frames in a row, or -1
    std::int64_t reset_ns = 0;         // the reset instant: the port took its last byte
    std::int64_t frame_start_ns = 0;   // arrival of the sync byte of the frame being read
    bool reset_out = false;            // answering: the port has taken the whole reset
    AnswerScan uart1;                  // answering: the line of UART 1 since the reset went out
    // Answering: the first new fix, when it came before the answer.
    std::optional<RunRecord> fix_before_answer;
    ReceiverClock clock;             // the receiver's time, all along
    double reset_gps_s = 0;          // the reset instant in the receiver's time
    double reset_rate = 1;           // the clock's rate then
    double reset_since_frame_s = 0;  // receiver seconds from its last frame to the reset
    double reset_wire_s = 0;         // receiver seconds the reset takes on the wire
    bool reset_clock_known = false;  // a frame had been seen before the reset
    bool reset_rate_known = false;   // and the clock's rate was known
    std::int64_t reset_ref_ns = 0;   // the latest frame before the reset: its arrival
    double reset_ref_s = 0;          // and its time
    // After a run without an answer: an answer may still come; the next
    // reset waits for UART 1 to be quiet that long.
    bool answer_owed = false;
    std::int64_t quiet_since_ns = 0;
    int late_answers = 0;   // since the last reset
    ReceiverHealth health;  // as UART 2 shows it now
    RunRecord current;
    ComState frames;
    std::vector<std::optional<double>> ttffs;  // seconds, one per run ended
};

struct CampaignEvent {
    enum Kind {
        begin,        // the ports are open
        tick,         // time passes (the poll)
        uart1_bytes,  // bytes of UART 1 as read (data)
        uart2_bytes,  // bytes of UART 2 (data)
        reset_sent,   // the port has taken the last byte of the reset asked for
    };
    Kind kind = tick;
    std::int64_t now_ns = 0;   // host monotonic clock
    std::int64_t unix_ms = 0;  // host UTC clock (tick: for a reset's row)
    std::string_view data;
};

struct CampaignActions {
    std::string send;                 // a sentence to write on UART 1, or empty
    std::vector<RunRecord> finished;  // runs that ended, in order
};

// The one step. A campaign ends (phase done) after its last run.
CampaignActions campaign_step(Campaign& c, const CampaignEvent& e);

// The sentence that resets the receiver for a start kind, as the
// Configurator window's button sends it.
std::string reset_sentence(StartKind start);

// Seconds the campaign still needs, from now, if every run to come settles
// and then takes mean_s to fix; for the progress line.
double time_left_s(const Campaign& c, std::int64_t now_ns, double mean_s);

}  // namespace kestrin
