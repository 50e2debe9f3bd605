#include "ttff_campaign.h"

#include <algorithm>
#include <cmath>

#include "command_set.h"
#include "config_report.h"
#include "message_set.h"

namespace kestrin {

namespace {

std::int64_t nanoseconds(double seconds) {
    return static_cast<std::int64_t>(std::llround(seconds * 1e9));
}

// Position state numbers of the message set: 2 "GPS pos", 3 "Verif GPS pos".
int fix_state(FixLevel f) {
    return f == FixLevel::gps ? 2 : 3;
}

void enter(Campaign& c, CampaignPhase phase, std::int64_t now_ns) {
    c.phase = phase;
    c.phase_start_ns = now_ns;
}

void finish_run(Campaign& c, RunOutcome outcome, std::int64_t now_ns, CampaignActions& out) {
    c.current.outcome = outcome;
    c.ttffs.push_back(c.current.is_fixed() ? std::optional<double>(c.current.ttff_s())
                                           : std::nullopt);
    out.finished.push_back(c.current);
    enter(c, c.run >= c.plan.runs ? CampaignPhase::done : CampaignPhase::settling, now_ns);
    c.cycle_start_ns = now_ns;
    // The frame that ended a run is the first of the fixed receiver's.
    c.fixed_since_ns = outcome == RunOutcome::fixed ? now_ns : -1;
}

void send_reset(Campaign& c, const CampaignEvent& e, CampaignActions& out) {
    ++c.run;
    c.current = RunRecord{};
    c.current.run = c.run;
    c.current.start = c.plan.start;
    c.current.reset_unix_ms = e.unix_ms;
    c.current.settled = c.fixed_since_ns >= 0;
    out.send = reset_sentence(c.plan.start);
    c.reset_out = false;
    enter(c, CampaignPhase::answering, e.now_ns);
}

// Until the port has taken the whole reset, the receiver has not seen it:
// what UART 1 brings meanwhile (an answer left from before, as a line held
// by flow control delivers it) cannot answer it, and would start the clock
// while the receiver still sends its old fix.
void on_reset_sent(Campaign& c) {
    if (c.phase != CampaignPhase::answering || c.reset_out) {
        return;
    }
    c.reset_out = true;
    // What came before cannot answer it, half a line included.
    c.uart1 = AnswerScan{};
}

void on_position(Campaign& c, const PositionFrame& p, std::int64_t now_ns, CampaignActions& out) {
    const bool fix = p.pos_stat >= fix_state(c.plan.fix);
    if (c.phase == CampaignPhase::settling) {
        if (!fix) {
            c.fixed_since_ns = -1;
        } else if (c.fixed_since_ns < 0) {
            c.fixed_since_ns = now_ns;
        }
        return;
    }
    // A frame the receiver began before it answered (one on the line while
    // the reset was handled) tells nothing about the start.
    if (c.phase != CampaignPhase::fixing || !fix || c.frame_start_ns <= c.answer_ns) {
        return;
    }
    c.current.ttff_ns = now_ns - c.answer_ns;
    c.current.sats = p.sats;
    c.current.pdop = p.pdop;
    c.current.week = p.wn;
    c.current.tow = p.tow;
    finish_run(c, RunOutcome::fixed, now_ns, out);
}

void on_bytes(Campaign& c, std::string_view bytes, std::int64_t now_ns, CampaignActions& out) {
    for (const char ch : bytes) {
        switch (frame_reader_step(c.frames, static_cast<std::uint8_t>(ch))) {
            case FrameStep::started:
                c.frame_start_ns = now_ns;
                break;
            case FrameStep::frame_ready:
                if (const auto p =
                        decode_position(c.frames.message.data(), c.frames.message.size())) {
                    on_position(c, *p, now_ns, out);
                }
                break;
            default:
                break;
        }
    }
}

// The answer is found wherever it starts in its line (after noise, or half a
// sentence sent before the reset) and however its bytes are spread over
// polls; it arrived with the read that brought its last checksum digit.
void on_uart1(Campaign& c, std::string_view bytes, std::int64_t now_ns, CampaignActions& out) {
    if (c.phase != CampaignPhase::answering || !c.reset_out) {
        return;
    }
    const std::optional<Answer> answer = answer_scan(c.uart1, bytes);
    if (!answer) {
        return;
    }
    c.current.answer = answer->payload;
    if (!answer->accepted) {
        finish_run(c, RunOutcome::rejected, now_ns, out);
        return;
    }
    c.answer_ns = now_ns;
    enter(c, CampaignPhase::fixing, now_ns);
}

void on_tick(Campaign& c, const CampaignEvent& e, CampaignActions& out) {
    const std::int64_t elapsed = e.now_ns - c.phase_start_ns;
    switch (c.phase) {
        case CampaignPhase::settling: {
            const bool settled =
                c.fixed_since_ns >= 0 && e.now_ns - c.fixed_since_ns >= c.plan.settle_ns;
            // A receiver that does not fix is still reset, once the time-out
            // has passed: its run then says so.
            if (settled || elapsed >= std::max(c.plan.timeout_ns, c.plan.settle_ns)) {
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
            on_reset_sent(c);
            break;
    }
    return out;
}

double time_left_s(const Campaign& c, std::int64_t now_ns, double mean_s) {
    const auto left = static_cast<double>(c.plan.runs) - static_cast<double>(c.ttffs.size());
    const double per_run = static_cast<double>(c.plan.settle_ns) / 1e9 + mean_s;
    const double spent = static_cast<double>(now_ns - c.cycle_start_ns) / 1e9;
    return c.phase == CampaignPhase::done ? 0 : std::max(0.0, left * per_run - spent);
}

}  // namespace kestrin
