#include "tools/kestrin_ttff/ttff_campaign.h"

#include <algorithm>
#include <cmath>

#include "common/console.h"
#include "common/receiver_line.h"
#include "configurator/command_set.h"
#include "configurator/config_report.h"
#include "decoder/message_set.h"
#include "decoder/number_text.h"

namespace kestrin {

namespace {

std::int64_t nanoseconds(double seconds) {
    return static_cast<std::int64_t>(std::llround(seconds * 1e9));
}

double seconds_between(std::int64_t from_ns, std::int64_t to_ns) {
    return static_cast<double>(to_ns - from_ns) / 1e9;
}

// Position state numbers of the message set: 2 "GPS pos", 3 "Verif GPS pos".
int fix_state(FixLevel f) {
    return f == FixLevel::gps ? 2 : 3;
}

// The frame's GPS time on one scale: the 10-bit week it sends times the
// week, plus the time of week. Differences are taken round the 1024 weeks.
constexpr double week_s = 604800;
constexpr double era_s = 1024 * week_s;

double gps_seconds(const PositionFrame& p) {
    return p.wn * week_s + p.tow;
}

// b - a round the era: from minus half an era to plus half.
double gps_difference(double a, double b) {
    double d = std::fmod(b - a, era_s);
    if (d >= era_s / 2) {
        d -= era_s;
    } else if (d < -era_s / 2) {
        d += era_s;
    }
    return d;
}

// A time of week the receiver can send at all.
bool time_of_week_valid(const PositionFrame& p) {
    return p.tow >= 0 && p.tow < week_s;
}

// UART 1's line: ten bits a byte (start, eight data, stop).
constexpr double bits_per_byte = receiver_bits_per_byte;
constexpr double line_speed_bps = receiver_baud;

// How far a frame's time may stray from where the receiver's clock puts it,
// for elapsed receiver seconds: the frames' own latency and the host's
// scheduling (up to a second), and the rate measured over a short stretch.
double clock_tolerance_s(double elapsed_s) {
    return 2 + 0.5 * std::fabs(elapsed_s);
}

// Before the rate is known, a frame follows the one before when its time is
// ahead of it by at most an hour.
constexpr double unknown_rate_step_max_s = 3600;

// Once the rate is known, a frame follows when its time is ahead, and not
// ahead of where the clock puts it at its arrival by more than the
// tolerance. It may be behind by any amount: a host that held this program
// back reads the frames that piled up meanwhile all at once, each of them
// sent long before it arrives.
bool follows(double from_s, std::int64_t from_ns, double rate, bool rate_known, double to_s,
             std::int64_t to_ns) {
    const double d = gps_difference(from_s, to_s);
    if (d <= 0) {
        return false;
    }
    if (!rate_known) {
        return d <= unknown_rate_step_max_s;
    }
    const double expected = rate * seconds_between(from_ns, to_ns);
    return d - expected <= clock_tolerance_s(expected);
}

void clock_recent(ReceiverClock& k, double s, std::int64_t now_ns) {
    if (k.early < ReceiverClock::recent_max) {
        k.early_ns[k.early] = now_ns;
        k.early_s[k.early] = s;
        ++k.early;
    }
    if (k.recent == ReceiverClock::recent_max) {
        for (int i = 1; i < k.recent; ++i) {
            k.recent_ns[i - 1] = k.recent_ns[i];
            k.recent_s[i - 1] = k.recent_s[i];
        }
        --k.recent;
    }
    k.recent_ns[k.recent] = now_ns;
    k.recent_s[k.recent] = s;
    ++k.recent;
}

void clock_start(ReceiverClock& k, double s, std::int64_t now_ns) {
    k.known = true;
    k.first_ns = k.ref_ns = now_ns;
    k.first_s = k.ref_s = s;
    k.frames = 1;
    k.candidate = false;
    k.recent = 0;
    k.early = 0;
    clock_recent(k, s, now_ns);
}

// A frame's time: it extends the stretch, or is held as a candidate.
void clock_frame(ReceiverClock& k, const PositionFrame& p, std::int64_t now_ns) {
    if (!time_of_week_valid(p)) {
        return;
    }
    const double s = gps_seconds(p);
    if (!k.known) {
        clock_start(k, s, now_ns);
        return;
    }
    if (follows(k.ref_s, k.ref_ns, k.rate(), k.rate_known(), s, now_ns)) {
        k.ref_s = s;
        k.ref_ns = now_ns;
        ++k.frames;
        k.candidate = false;
        clock_recent(k, s, now_ns);
        return;
    }
    if (k.candidate && follows(k.candidate_s, k.candidate_ns, 1, false, s, now_ns)) {
        // Two frames agree on a new time: the receiver's clock moved.
        clock_start(k, k.candidate_s, k.candidate_ns);
        k.ref_s = s;
        k.ref_ns = now_ns;
        k.frames = 2;
        clock_recent(k, s, now_ns);
        return;
    }
    k.candidate = true;
    k.candidate_s = s;
    k.candidate_ns = now_ns;
}

void enter(Campaign& c, CampaignPhase phase, std::int64_t now_ns) {
    c.phase = phase;
    c.phase_start_ns = now_ns;
}

void finish_run(Campaign& c, RunOutcome outcome, std::int64_t now_ns, CampaignActions& out) {
    c.current.outcome = outcome;
    // The receiver's serial number and model as it reports them now (its
    // report follows each accepted command).
    c.current.health.serial = c.health.serial;
    c.current.health.model = c.health.model;
    // The figures are over the TTFFs as the row records them (to the
    // millisecond), as they are after --append and for anyone who works them
    // out again from the CSV.
    c.ttffs.push_back(c.current.is_fixed() ? std::optional<double>(round_to_ms(c.current.ttff_s()))
                                           : std::nullopt);
    out.finished.push_back(c.current);
    enter(c, c.run >= c.plan.runs ? CampaignPhase::done : CampaignPhase::settling, now_ns);
    c.cycle_start_ns = now_ns;
    c.fix_before_answer.reset();
    // The frame that ended a run is the first of the fixed receiver's.
    c.fixed_since_ns = outcome == RunOutcome::fixed ? now_ns : -1;
    // An answer may still be on its way: the next reset waits for quiet.
    c.answer_owed = outcome == RunOutcome::no_answer;
    c.quiet_since_ns = now_ns;
    c.uart1 = AnswerScan{};
}

void send_reset(Campaign& c, const CampaignEvent& e, CampaignActions& out) {
    ++c.run;
    c.current = RunRecord{};
    c.current.run = c.run;
    c.current.start = c.plan.start;
    c.current.reset_unix_ms = e.unix_ms;
    c.current.settled = c.fixed_since_ns >= 0;
    c.current.late_answers = c.late_answers;
    c.late_answers = 0;
    c.answer_owed = false;
    out.send = reset_sentence(c.plan.start);
    c.reset_out = false;
    enter(c, CampaignPhase::answering, e.now_ns);
}

// Until the port has taken the whole reset, the receiver has not seen it:
// what UART 1 brings meanwhile (an answer left from before, as a line held
// by flow control delivers it) cannot answer it, and would start the clock
// while the receiver still sends its old fix. The moment it has is the reset
// instant: the TTFF and the answer's latency count from it.
void on_reset_sent(Campaign& c, std::int64_t now_ns) {
    if (c.phase != CampaignPhase::answering || c.reset_out) {
        return;
    }
    c.reset_out = true;
    c.reset_ns = now_ns;
    c.phase_start_ns = now_ns;
    // What came before cannot answer it, half a line included.
    c.uart1 = AnswerScan{};
    // The receiver's state at the reset, and its time then.
    c.current.health.status = c.health.status;
    c.current.health.temperature_c = c.health.temperature_c;
    c.current.health.supply_v = c.health.supply_v;
    c.current.health.current_ma = c.health.current_ma;
    c.reset_clock_known = c.clock.known;
    c.reset_rate_known = c.clock.rate_known();
    c.reset_ref_ns = c.clock.ref_ns;
    c.reset_ref_s = c.clock.ref_s;
    c.reset_gps_s = c.clock.at(now_ns);
    c.reset_rate = c.clock.rate();
    c.reset_since_frame_s = c.reset_rate * seconds_between(c.clock.ref_ns, now_ns);
    c.reset_wire_s = c.reset_rate * static_cast<double>(reset_sentence(c.plan.start).size()) *
                     bits_per_byte / line_speed_bps;
}

enum class FrameAge { before_reset, new_fix, implausible };

// Where a fix frame that arrived at now_ns stands against the reset instant
// in the receiver's own time: older than the reset (an old fix sent late),
// after it and where the receiver's clock puts it (new), or neither.
FrameAge frame_age(const Campaign& c, const PositionFrame& p, std::int64_t now_ns) {
    if (!time_of_week_valid(p)) {
        return FrameAge::implausible;
    }
    if (!c.reset_clock_known) {
        // No frame before the reset to compare with: any frame begun after
        // the reset instant counts.
        return FrameAge::new_fix;
    }
    // After the reset instant: later than the moment the sentence has
    // crossed the wire, as the port taking it is not the receiver having it.
    const double d = gps_difference(c.reset_gps_s, gps_seconds(p)) - c.reset_wire_s;
    const double since_reset = c.reset_rate * seconds_between(c.reset_ns, now_ns);
    // An old fix: at or before the reset, and no further back than the
    // receiver's last frames before it.
    if (d <= 0) {
        return -d <= c.reset_since_frame_s + clock_tolerance_s(since_reset) ? FrameAge::before_reset
                                                                            : FrameAge::implausible;
    }
    return d <= since_reset + clock_tolerance_s(since_reset) ? FrameAge::new_fix
                                                             : FrameAge::implausible;
}

void take_first_fix(RunRecord& r, const PositionFrame& p, std::int64_t ttff_ns) {
    r.ttff_ns = ttff_ns;
    r.sats = p.sats;
    r.pdop = p.pdop;
    r.week = p.wn;
    r.tow = p.tow;
}

void on_position(Campaign& c, const PositionFrame& p, std::int64_t now_ns, CampaignActions& out) {
    if (p.kind == FrameKind::ecef_pos_velocity_status) {
        c.health.status = true;
        c.health.temperature_c = p.rx_temp;
        c.health.supply_v = p.rx_u;
        c.health.current_ma = p.rx_i;
    }
    const bool fix = p.pos_stat >= fix_state(c.plan.fix);
    const bool in_run =
        (c.phase == CampaignPhase::answering && c.reset_out) || c.phase == CampaignPhase::fixing;
    // The frames of a run are judged against the clock as it stood at the
    // reset; every frame then carries the clock on. When its rate was not
    // known yet (a receiver fixed from its first frame, settled in less than
    // the rate takes to measure), the reset is placed again in the
    // receiver's time once the rate is known: taken as 1, a simulator at ten
    // times the host's would have had every new fix judged implausible.
    if (c.reset_out && c.reset_clock_known && !c.reset_rate_known && c.clock.rate_known()) {
        const double wire_s = c.reset_wire_s / c.reset_rate;
        c.reset_rate_known = true;
        c.reset_rate = c.clock.rate();
        c.reset_since_frame_s = c.reset_rate * seconds_between(c.reset_ref_ns, c.reset_ns);
        c.reset_gps_s = c.reset_ref_s + c.reset_since_frame_s;
        c.reset_wire_s = c.reset_rate * wire_s;
    }
    const FrameAge age = in_run && fix && c.frame_start_ns > c.reset_ns ? frame_age(c, p, now_ns)
                                                                        : FrameAge::implausible;
    clock_frame(c.clock, p, now_ns);
    if (c.phase == CampaignPhase::settling) {
        if (!fix) {
            c.fixed_since_ns = -1;
        } else if (c.fixed_since_ns < 0) {
            c.fixed_since_ns = now_ns;
        }
        return;
    }
    // A frame the receiver began before the reset instant (one on the line
    // while the reset went out) tells nothing about the start.
    if (!in_run || !fix || c.frame_start_ns <= c.reset_ns) {
        return;
    }
    if (age == FrameAge::before_reset) {
        ++c.current.stale_frames;
        return;
    }
    if (age == FrameAge::implausible) {
        ++c.current.implausible_frames;
        return;
    }
    if (c.phase == CampaignPhase::answering) {
        // Fixed before it answered: the run ends once the answer says the
        // reset was taken.
        if (!c.fix_before_answer) {
            RunRecord r;
            take_first_fix(r, p, now_ns - c.reset_ns);
            c.fix_before_answer = r;
        }
        return;
    }
    take_first_fix(c.current, p, now_ns - c.reset_ns);
    finish_run(c, RunOutcome::fixed, now_ns, out);
}

void on_settings(Campaign& c, const SettingsReport& s) {
    c.health.serial = printable(std::string(s.serial.begin(), s.serial.end()));
    c.health.model = model_name(s.model);
}

void on_bytes(Campaign& c, std::string_view bytes, std::int64_t now_ns, CampaignActions& out) {
    for (const char ch : bytes) {
        switch (frame_reader_step(c.frames, static_cast<std::uint8_t>(ch))) {
            case FrameStep::started:
                c.frame_start_ns = now_ns;
                break;
            case FrameStep::frame_ready: {
                const std::uint8_t* m = c.frames.message.data();
                const std::size_t n = c.frames.message.size();
                if (const auto p = decode_position(m, n)) {
                    on_position(c, *p, now_ns, out);
                } else if (const auto s = decode_settings_report(m, n)) {
                    on_settings(c, *s);
                }
                break;
            }
            default:
                break;
        }
    }
}

// The answer is found wherever it starts in its line (after noise, or half a
// sentence sent before the reset) and however its bytes are spread over
// polls; it arrived with the read that brought its last checksum digit.
void on_uart1(Campaign& c, std::string_view bytes, std::int64_t now_ns, CampaignActions& out) {
    if (c.phase == CampaignPhase::settling && c.answer_owed) {
        // A late answer to the reset that got none: counted, and the quiet
        // the next reset waits for starts again.
        if (answer_scan(c.uart1, bytes)) {
            ++c.late_answers;
            c.quiet_since_ns = now_ns;
            c.uart1 = AnswerScan{};
        }
        return;
    }
    if (c.phase != CampaignPhase::answering || !c.reset_out) {
        return;
    }
    const std::optional<Answer> answer = answer_scan(c.uart1, bytes);
    if (!answer) {
        return;
    }
    c.current.answer = answer->payload;
    c.current.answer_ns = now_ns - c.reset_ns;
    if (!answer->accepted) {
        finish_run(c, RunOutcome::rejected, now_ns, out);
        return;
    }
    if (c.fix_before_answer) {
        const RunRecord& f = *c.fix_before_answer;
        c.current.ttff_ns = f.ttff_ns;
        c.current.sats = f.sats;
        c.current.pdop = f.pdop;
        c.current.week = f.week;
        c.current.tow = f.tow;
        finish_run(c, RunOutcome::fixed, now_ns, out);
        return;
    }
    enter(c, CampaignPhase::fixing, c.reset_ns);
}

void on_tick(Campaign& c, const CampaignEvent& e, CampaignActions& out) {
    const std::int64_t elapsed = e.now_ns - c.phase_start_ns;
    switch (c.phase) {
        case CampaignPhase::settling: {
            const bool settled =
                c.fixed_since_ns >= 0 && e.now_ns - c.fixed_since_ns >= c.plan.settle_ns;
            const bool quiet =
                !c.answer_owed || e.now_ns - c.quiet_since_ns >= c.plan.answer_timeout_ns;
            // A receiver that does not fix is still reset, once the time-out
            // has passed: its run then says so.
            if (quiet && (settled || elapsed >= std::max(c.plan.timeout_ns, c.plan.settle_ns))) {
                send_reset(c, e, out);
            }
            break;
        }
        case CampaignPhase::answering:
            if (elapsed >= c.plan.answer_timeout_ns) {
                finish_run(c, RunOutcome::no_answer, e.now_ns, out);
            }
            break;
        case CampaignPhase::fixing:
            // Counted from the reset instant, as the TTFF is.
            if (elapsed >= c.plan.timeout_ns) {
                finish_run(c, RunOutcome::no_fix, e.now_ns, out);
            }
            break;
        case CampaignPhase::idle:
        case CampaignPhase::done:
            break;
    }
}

}  // namespace

CampaignPlan campaign_plan(const TtffOptions& o) {
    CampaignPlan p;
    p.start = o.start;
    p.runs = o.runs;
    p.fix = o.fix;
    p.timeout_ns = nanoseconds(o.timeout_s);
    p.settle_ns = nanoseconds(o.settle_s);
    p.answer_timeout_ns = nanoseconds(o.answer_timeout_s);
    return p;
}

const char* run_outcome_name(RunOutcome o) {
    switch (o) {
        case RunOutcome::fixed:
            return "fixed";
        case RunOutcome::no_fix:
            return "no fix";
        case RunOutcome::rejected:
            return "rejected";
        case RunOutcome::no_answer:
            return "no answer";
    }
    return "";
}

std::string reset_sentence(StartKind start) {
    return start == StartKind::cold ? factory_reset_sentence() : reset_receiver_sentence();
}

CampaignActions campaign_step(Campaign& c, const CampaignEvent& e) {
    CampaignActions out;
    switch (e.kind) {
        case CampaignEvent::begin:
            if (c.phase == CampaignPhase::idle) {
                enter(c, CampaignPhase::settling, e.now_ns);
                c.cycle_start_ns = e.now_ns;
                c.fixed_since_ns = -1;
            }
            break;
        case CampaignEvent::tick:
            on_tick(c, e, out);
            break;
        case CampaignEvent::uart1_bytes:
            on_uart1(c, e.data, e.now_ns, out);
            break;
        case CampaignEvent::uart2_bytes:
            on_bytes(c, e.data, e.now_ns, out);
            break;
        case CampaignEvent::reset_sent:
            on_reset_sent(c, e.now_ns);
            break;
    }
    return out;
}

bool ReceiverClock::rate_known() const {
    return known && frames >= 3 && seconds_between(first_ns, ref_ns) >= min_rate_span_s;
}

// A frame read late makes the rate measured from it too slow, and to it too
// fast: for each of the latest frames (from the second half of the stretch
// on), the least of the rates from the first ones (half a second apart at
// least); of those, the greatest.
double ReceiverClock::rate() const {
    if (!rate_known()) {
        return 1;
    }
    const double half = seconds_between(first_ns, ref_ns) / 2;
    double best = 0;
    for (int j = 0; j < recent; ++j) {
        if (seconds_between(first_ns, recent_ns[j]) < half) {
            continue;
        }
        double least = 0;
        bool any = false;
        for (int i = 0; i < early; ++i) {
            const double span = seconds_between(early_ns[i], recent_ns[j]);
            if (span >= min_rate_span_s) {
                const double r = gps_difference(early_s[i], recent_s[j]) / span;
                least = any ? std::min(least, r) : r;
                any = true;
            }
        }
        if (any) {
            best = std::max(best, least);
        }
    }
    return best > 0 ? best : gps_difference(first_s, ref_s) / seconds_between(first_ns, ref_ns);
}

double ReceiverClock::at(std::int64_t now_ns) const {
    const double r = rate();
    double t = ref_s + r * seconds_between(ref_ns, now_ns);
    for (int i = 0; i < recent; ++i) {
        t = std::max(t, recent_s[i] + r * seconds_between(recent_ns[i], now_ns));
    }
    return t;
}

double time_left_s(const Campaign& c, std::int64_t now_ns, double mean_s) {
    const auto left = static_cast<double>(c.plan.runs) - static_cast<double>(c.ttffs.size());
    const double per_run = static_cast<double>(c.plan.settle_ns) / 1e9 + mean_s;
    const double spent = static_cast<double>(now_ns - c.cycle_start_ns) / 1e9;
    return c.phase == CampaignPhase::done ? 0 : std::max(0.0, left * per_run - spent);
}

}  // namespace kestrin
