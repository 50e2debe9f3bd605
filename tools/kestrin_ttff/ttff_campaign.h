#pragma once
// One TTFF campaign as a plain state record and one step function, fed with
// what the two ports delivered and when (host monotonic clock, nanoseconds).
// No I/O: the step says what to send on UART 1 and which runs have ended.
//
// A run: the receiver has held a fix for the settle time (or the time-out
// passed without one), the reset of the start kind goes out (the port has
// taken its last byte: what UART 1 brought before that cannot answer it), its
// $GPRXI comes back (a $GPRXE or silence ends the run as failed), and the first
// position frame whose state meets the fix level, started after that answer,
// ends the run: TTFF = that frame's arrival minus the answer's arrival.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "answer_scan.h"
#include "frame_reader.h"
#include "ttff_options.h"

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
    std::int64_t answer_ns = 0;        // fixing: arrival of the $GPRXI
    std::int64_t frame_start_ns = 0;   // arrival of the sync byte of the frame being read
    bool reset_out = false;            // answering: the port has taken the whole reset
    AnswerScan uart1;                  // answering: the line of UART 1 since the reset went out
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
