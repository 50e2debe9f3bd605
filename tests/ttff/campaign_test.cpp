// The campaign's state machine with a clock the test drives: what it sends,
// when a run ends, and what its row says. Times in the scripts are seconds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/nmea_checksum.h"
#include "tests/decoder/example_frames.h"
#include "tests/ttff/frame_time.h"
#include "tools/kestrin_ttff/ttff_campaign.h"

namespace {

using kestrin::Campaign;
using kestrin::CampaignEvent;
using kestrin::CampaignPhase;
using kestrin::RunOutcome;
using kestrin::RunRecord;
using kestrin_test::at_tow;
using kestrin_test::at_week_tow;
using kestrin_test::Bytes;

// LLH_POS: 7 satellites, PDOP 1.5, week 300, time of week 345600 s, and
// the position state by its status byte and position.
const Bytes verified_frame = kestrin_test::llh_pos;                                // Verif GPS pos
const Bytes gps_frame = kestrin_test::patched(kestrin_test::llh_pos, 21, {0x66});  // 6 sats
const Bytes no_pos_frame =
    kestrin_test::patched(kestrin_test::llh_pos, 9, Bytes(11, 0x00));  // No pos

std::string text(const Bytes& b) {
    return {b.begin(), b.end()};
}

// The receiver's clock in these scripts: GPS time of week 345600 s at the
// script's 0 s, running with the host's.
constexpr double tow_at_zero = 345600;

std::int64_t ns(double s) {
    return static_cast<std::int64_t>(s * 1e9 + 0.5);
}

// Drives one campaign and keeps what it did.
struct Driver {
    explicit Driver(kestrin::CampaignPlan plan) {
        c.plan = plan;
        (void)kestrin::campaign_step(c, {CampaignEvent::begin, 0, unix_ms_at(0), {}});
    }

    static std::int64_t unix_ms_at(double t) { return 1797409800000 + ns(t) / 1000000; }

    void take(const kestrin::CampaignActions& a, double t) {
        if (!a.send.empty()) {
            sent.push_back(a.send);
            sent_at.push_back(t);
            if (!hold_reset) {
                reset_sent(t);  // the port takes it at once
            }
        }
        rows.insert(rows.end(), a.finished.begin(), a.finished.end());
    }
    // The port has taken the whole reset.
    void reset_sent(double t) {
        take(kestrin::campaign_step(c, {CampaignEvent::reset_sent, ns(t), 0, {}}), t);
    }
    void tick(double t) {
        take(kestrin::campaign_step(c, {CampaignEvent::tick, ns(t), unix_ms_at(t), {}}), t);
    }
    // Ticks every 10 ms from..to, as the poll does.
    void ticks(double from, double to) {
        for (double t = from; t <= to + 1e-9; t += 0.01) {
            tick(t);
        }
    }
    // Bytes of UART 1, as one poll reads them.
    void uart1(double t, const std::string& b) {
        take(kestrin::campaign_step(c, {CampaignEvent::uart1_bytes, ns(t), 0, b}), t);
    }
    void bytes(double t, const std::string& b) {
        take(kestrin::campaign_step(c, {CampaignEvent::uart2_bytes, ns(t), 0, b}), t);
    }
    // A frame of the receiver's time t (its epoch as it arrives).
    void frame(double t, const Bytes& f) { bytes(t, text(at_tow(f, tow_at_zero + t))); }
    // A frame with its own time of week.
    void frame_of(double t, const Bytes& f, double tow) { bytes(t, text(at_tow(f, tow))); }

    Campaign c;
    bool hold_reset = false;  // the port keeps the reset queued until reset_sent()
    std::vector<std::string> sent;
    std::vector<double> sent_at;
    std::vector<RunRecord> rows;
};

kestrin::CampaignPlan plan(kestrin::StartKind start, int runs) {
    kestrin::CampaignPlan p;
    p.start = start;
    p.runs = runs;
    p.timeout_ns = ns(10);
    p.settle_ns = ns(1);
    p.answer_timeout_ns = ns(2);
    return p;
}

const std::string info_facres = kestrin::add_nmea_chacksum("$GPRXI,Factory reset*");
const std::string info_rxres = kestrin::add_nmea_chacksum("$GPRXI,Receiver reset*");

TEST(TtffCampaign, AColdCampaignTimesFromTheResetInstantToTheFirstNewFixFrame) {
    Driver d(plan(kestrin::StartKind::cold, 2));
    // The receiver is fixed from 0.2 s on: the reset goes out once it has
    // held the fix for the settle time.
    d.frame(0.2, verified_frame);
    d.ticks(0.0, 1.205);
    ASSERT_EQ(d.sent.size(), 1u);
    EXPECT_EQ(d.sent[0], "$PSRXS,FACRES*76\r\n");
    EXPECT_NEAR(d.sent_at[0], 1.2, 0.011);
    // The old fix's last epoch, sent while the reset was handled: stale.
    d.frame_of(1.21, verified_frame, tow_at_zero + 1.19);
    d.uart1(1.25, info_facres);
    EXPECT_EQ(d.c.phase, CampaignPhase::fixing);
    d.ticks(1.26, 2.0);
    d.frame(2.0, no_pos_frame);
    d.frame(3.0, no_pos_frame);
    d.ticks(2.0, 4.4);
    ASSERT_TRUE(d.rows.empty());
    // The fix frame arrives in two reads; it ends the run when it is whole.
    const std::string fix = text(at_tow(gps_frame, tow_at_zero + 4.5));
    d.bytes(4.5, fix.substr(0, 10));
    d.bytes(4.6, fix.substr(10));
    ASSERT_EQ(d.rows.size(), 1u);
    const RunRecord& r = d.rows[0];
    EXPECT_EQ(r.run, 1);
    EXPECT_EQ(r.outcome, RunOutcome::fixed);
    EXPECT_EQ(r.ttff_ns, ns(4.6) - ns(1.2));
    EXPECT_EQ(r.answer_ns, ns(1.25) - ns(1.2));
    EXPECT_EQ(r.stale_frames, 1);
    EXPECT_EQ(r.implausible_frames, 0);
    EXPECT_EQ(r.answer, "Factory reset");
    EXPECT_EQ(r.reset_unix_ms, Driver::unix_ms_at(d.sent_at[0]));
    EXPECT_TRUE(r.settled);
    EXPECT_EQ(r.sats, 6);
    EXPECT_EQ(r.pdop, 1.5);
    EXPECT_EQ(r.week, 300);
    EXPECT_EQ(r.tow, 345604.5);

    // Run 2: the fix frame that ended run 1 starts the settle time.
    d.ticks(4.61, 5.59);
    EXPECT_EQ(d.sent.size(), 1u);
    d.tick(5.6);
    ASSERT_EQ(d.sent.size(), 2u);
    d.uart1(5.7, info_facres);
    d.frame(7.7004, verified_frame);
    ASSERT_EQ(d.rows.size(), 2u);
    EXPECT_EQ(d.rows[1].run, 2);
    EXPECT_EQ(d.rows[1].ttff_ns, ns(7.7004) - ns(5.6));
    EXPECT_EQ(d.c.phase, CampaignPhase::done);
    // The campaign's figures are over the TTFFs as the rows record them, to
    // the millisecond: the same as after --append, or from the CSV.
    EXPECT_EQ(d.c.ttffs, (std::vector<std::optional<double>>{3.4, 2.1}));
    d.ticks(7.7004, 20);
    EXPECT_EQ(d.sent.size(), 2u);
}

TEST(TtffCampaign, AFrameBegunBeforeTheResetInstantDoesNotCount) {
    Driver d(plan(kestrin::StartKind::warm, 1));
    d.hold_reset = true;
    d.frame(0.0, gps_frame);
    d.ticks(0.0, 1.0);
    ASSERT_EQ(d.sent, std::vector<std::string>{"$PSRXS,RXRES*38\r\n"});
    // A fix frame half on the line when the reset goes out, whatever time
    // it carries.
    const std::string half_sent = text(at_tow(gps_frame, tow_at_zero + 1.2));
    d.bytes(1.05, half_sent.substr(0, 5));
    d.reset_sent(1.05);
    d.uart1(1.1, info_rxres);
    d.bytes(1.2, half_sent.substr(5));
    EXPECT_TRUE(d.rows.empty());
    d.frame(1.5, gps_frame);
    ASSERT_EQ(d.rows.size(), 1u);
    EXPECT_EQ(d.rows[0].ttff_ns, ns(1.5) - ns(1.05));
    EXPECT_EQ(d.rows[0].stale_frames, 0);
}

TEST(TtffCampaign, TheFixLevelDecidesWhichFrameEndsTheRun) {
    kestrin::CampaignPlan p = plan(kestrin::StartKind::cold, 1);
    p.fix = kestrin::FixLevel::verified;
    p.settle_ns = 0;
    Driver d(p);
    d.frame(0.1, verified_frame);
    d.tick(0.1);
    ASSERT_EQ(d.sent.size(), 1u);
    d.uart1(0.2, info_facres);
    d.frame(1.0, gps_frame);
    d.frame(2.0, gps_frame);
    EXPECT_TRUE(d.rows.empty());
    d.frame(3.0, verified_frame);
    ASSERT_EQ(d.rows.size(), 1u);
    EXPECT_EQ(d.rows[0].ttff_ns, ns(2.9));
    EXPECT_EQ(d.rows[0].sats, 7);
}

TEST(TtffCampaign, FailedRunsAreRecordedAndTheCampaignGoesOn) {
    Driver d(plan(kestrin::StartKind::cold, 3));
    d.frame(0.0, verified_frame);
    d.ticks(0.0, 1.0);
    ASSERT_EQ(d.sent.size(), 1u);
    // Run 1: rejected, with the receiver's words. Other lines pass.
    d.uart1(1.1, kestrin::add_nmea_chacksum("$GPGGA,1*"));
    d.uart1(1.1, "$GPRXI,Factory reset*00\r\n");  // wrong checksum
    d.uart1(1.2, kestrin::add_nmea_chacksum("$GPRXE,Busy*"));
    ASSERT_EQ(d.rows.size(), 1u);
    EXPECT_EQ(d.rows[0].outcome, RunOutcome::rejected);
    EXPECT_EQ(d.rows[0].answer, "Busy");

    // Run 2: no answer within 2 s. The receiver was not fixed after run 1,
    // so it is reset after the time-out, and the row says it had not settled.
    d.ticks(1.2, 11.19);
    EXPECT_EQ(d.sent.size(), 1u);
    d.tick(11.2);
    ASSERT_EQ(d.sent.size(), 2u);
    d.ticks(11.21, 13.19);
    EXPECT_EQ(d.rows.size(), 1u);
    d.tick(13.2);
    ASSERT_EQ(d.rows.size(), 2u);
    EXPECT_EQ(d.rows[1].outcome, RunOutcome::no_answer);
    EXPECT_FALSE(d.rows[1].settled);
    // A late answer belongs to no run; the next reset waits until UART 1
    // has been quiet for the answer time-out (2 s) after it.
    d.uart1(13.3, info_facres);
    EXPECT_EQ(d.c.phase, CampaignPhase::settling);

    // Run 3: answered, but no fix within 10 s of the reset.
    d.frame(13.5, verified_frame);
    d.frame(14.0, no_pos_frame);  // the fix lost: the settle time starts again
    d.ticks(13.3, 14.6);
    EXPECT_EQ(d.sent.size(), 2u);
    d.frame(14.6, verified_frame);
    d.ticks(14.6, 15.6);
    ASSERT_EQ(d.sent.size(), 3u);
    EXPECT_NEAR(d.sent_at[2], 15.6, 1e-6);
    d.uart1(15.7, info_facres);
    d.ticks(15.7, 25.59);
    EXPECT_EQ(d.rows.size(), 2u);
    d.tick(25.6);
    ASSERT_EQ(d.rows.size(), 3u);
    EXPECT_EQ(d.rows[2].outcome, RunOutcome::no_fix);
    EXPECT_TRUE(d.rows[2].settled);
    EXPECT_EQ(d.rows[2].answer, "Factory reset");
    EXPECT_EQ(d.rows[2].late_answers, 1);
    EXPECT_EQ(d.c.phase, CampaignPhase::done);
    EXPECT_EQ(d.c.ttffs.size(), 3u);
}

TEST(TtffCampaign, AnAnswerBeforeTheResetIsNotItsAnswer) {
    Driver d(plan(kestrin::StartKind::warm, 1));
    d.uart1(0.1, info_rxres);  // left from an earlier command
    d.frame(0.1, gps_frame);
    d.ticks(0.0, 1.1);
    ASSERT_EQ(d.sent.size(), 1u);
    d.frame(1.5, gps_frame);
    EXPECT_TRUE(d.rows.empty());
    EXPECT_EQ(d.c.phase, CampaignPhase::answering);
}

// A line held by flow control keeps the reset queued; meanwhile an answer
// left from before comes in and the receiver still sends its old fix. None
// of it may start the clock: that would give a time to first fix far too
// short, made of the fix from before the reset.
TEST(TtffCampaign, WhatArrivesWhileTheResetIsQueuedDoesNotAnswerIt) {
    Driver d(plan(kestrin::StartKind::cold, 1));
    d.hold_reset = true;
    d.frame(0.1, verified_frame);
    d.ticks(0.0, 1.15);
    ASSERT_EQ(d.sent.size(), 1u);
    d.uart1(1.2, info_facres);
    d.frame(1.3, verified_frame);
    d.ticks(1.2, 1.5);
    EXPECT_TRUE(d.rows.empty());
    EXPECT_EQ(d.c.phase, CampaignPhase::answering);
    // Half a line before the reset has gone out is no part of its answer.
    d.uart1(1.55, info_facres.substr(0, 10));
    d.reset_sent(1.6);
    d.uart1(1.65, info_facres.substr(10));
    d.frame_of(1.66, verified_frame, tow_at_zero + 1.3);  // the old fix once more
    EXPECT_EQ(d.c.phase, CampaignPhase::answering);
    d.uart1(1.7, info_facres);
    EXPECT_EQ(d.c.phase, CampaignPhase::fixing);
    d.frame(1.8, no_pos_frame);
    d.frame(3.7, verified_frame);
    ASSERT_EQ(d.rows.size(), 1u);
    EXPECT_EQ(d.rows[0].outcome, RunOutcome::fixed);
    EXPECT_EQ(d.rows[0].ttff_ns, ns(3.7) - ns(1.6));
    EXPECT_EQ(d.rows[0].stale_frames, 1);
}

// Only a fix that is new ends a run: a frame of the old fix sent after the
// reset is stale, a frame whose time cannot be the receiver's is
// implausible; both are counted and passed over. TTFF runs from the reset
// instant, whenever the answer comes.
struct NewFixCase {
    const char* name;
    // After the reset instant (1.0 s): UART 2 frames (time, frame as sent)
    // and the answer's time.
    std::vector<std::pair<double, Bytes>> frames;
    double answer_at;
    double ttff;  // expected, s
    int stale, implausible;
};

TEST(TtffCampaign, OnlyANewFixEndsARun) {
    const auto at = [](const Bytes& f, double t) { return at_tow(f, tow_at_zero + t); };
    const NewFixCase cases[] = {
        {"one more frame of the old fix after the answer",
         {{1.03, at(verified_frame, 0.9)}, {1.5, at(no_pos_frame, 1.5)}, {2.0, at(gps_frame, 2.0)}},
         1.01,
         1.0,
         1,
         0},
        {"the old fix repeated, the same time again",
         {{1.05, at(verified_frame, 0.0)},
          {1.06, at(verified_frame, 0.0)},
          {3.0, at(gps_frame, 3.0)}},
         1.02,
         2.0,
         2,
         0},
        {"the answer 2 s late while new fixes arrive",
         {{1.5, at(no_pos_frame, 1.5)}, {2.0, at(gps_frame, 2.0)}, {2.5, at(gps_frame, 2.5)}},
         3.0,
         1.0,
         0,
         0},
        {"junk that passed the CRC: week 84, time of week 854288",
         {{1.2, at_week_tow(gps_frame, 84, 854288)},
          {1.3, at_week_tow(gps_frame, 84, 345601.3)},
          {1.4, at(gps_frame, 5000)},
          {1.5, at(gps_frame, -3000)},
          {4.0, at(gps_frame, 4.0)}},
         1.1,
         3.0,
         0,
         4},
    };
    for (const NewFixCase& c : cases) {
        SCOPED_TRACE(c.name);
        Driver d(plan(kestrin::StartKind::cold, 1));
        for (double t = 0.0; t < 1.0; t += 0.1) {
            d.frame(t, verified_frame);
        }
        d.ticks(0.0, 0.99);
        d.c.plan.settle_ns = 0;
        d.tick(1.0);
        ASSERT_EQ(d.sent.size(), 1u);
        bool answered = false;
        for (const auto& [t, f] : c.frames) {
            if (!answered && t > c.answer_at) {
                d.uart1(c.answer_at, info_facres);
                answered = true;
            }
            d.bytes(t, text(f));
        }
        if (!answered) {
            d.uart1(c.answer_at, info_facres);
        }
        ASSERT_EQ(d.rows.size(), 1u);
        const RunRecord& r = d.rows[0];
        EXPECT_EQ(r.outcome, RunOutcome::fixed);
        EXPECT_EQ(r.ttff_ns, ns(1.0 + c.ttff) - ns(1.0));
        EXPECT_EQ(r.answer_ns, ns(c.answer_at) - ns(1.0));
        EXPECT_EQ(r.stale_frames, c.stale);
        EXPECT_EQ(r.implausible_frames, c.implausible);
    }
}

// A simulator running ten times faster than the host: its clock's rate is
// measured from its frames, so a new fix is told from an old one all the
// same, and junk is still junk.
TEST(TtffCampaign, TheReceiversClockRateIsMeasured) {
    kestrin::CampaignPlan p = plan(kestrin::StartKind::warm, 1);
    p.settle_ns = ns(5);
    Driver d(p);
    // Frames every 0.1 s of the host, 1 s apart in the receiver's time.
    for (int i = 0; i < 20; ++i) {
        d.frame_of(0.1 * i, gps_frame, tow_at_zero + i);
        d.tick(0.1 * i);
    }
    d.c.plan.settle_ns = 0;
    d.tick(2.0);
    ASSERT_EQ(d.sent.size(), 1u);
    d.uart1(2.01, info_rxres);
    // Receiver time at the reset: about 20 s after its zero.
    d.frame_of(2.02, gps_frame, tow_at_zero + 19.5);  // before the reset
    d.frame_of(2.5, gps_frame, tow_at_zero + 200);    // far ahead of 25 s
    EXPECT_TRUE(d.rows.empty());
    d.frame_of(3.0, gps_frame, tow_at_zero + 30);  // 10 s after the reset
    ASSERT_EQ(d.rows.size(), 1u);
    EXPECT_EQ(d.rows[0].ttff_ns, ns(3.0) - ns(2.0));
    EXPECT_EQ(d.rows[0].stale_frames, 1);
    EXPECT_EQ(d.rows[0].implausible_frames, 1);
}

// The receiver answers 2 s after each reset; the answer time-out is 1 s and
// there is no settle time. The late answer to the first reset must not be
// taken for the second's: the next reset waits until UART 1 has been quiet
// for the answer time-out, and its row counts the late answer.
TEST(TtffCampaign, ALateAnswerToAnEarlierResetIsNotTheNextOnes) {
    kestrin::CampaignPlan p = plan(kestrin::StartKind::cold, 2);
    p.settle_ns = 0;
    p.answer_timeout_ns = ns(1);
    Driver d(p);
    d.frame(0.0, verified_frame);
    d.tick(0.0);
    ASSERT_EQ(d.sent.size(), 1u);
    d.ticks(0.01, 1.0);
    ASSERT_EQ(d.rows.size(), 1u);
    EXPECT_EQ(d.rows[0].outcome, RunOutcome::no_answer);
    d.ticks(1.01, 1.99);
    EXPECT_EQ(d.sent.size(), 1u);  // not while an answer may still come
    d.uart1(2.0, info_facres);     // run 1's answer, late
    d.frame(2.1, verified_frame);
    d.ticks(2.0, 2.99);
    EXPECT_EQ(d.sent.size(), 1u);
    d.tick(3.0);
    ASSERT_EQ(d.sent.size(), 2u);
    d.frame(3.5, verified_frame);
    EXPECT_EQ(d.rows.size(), 1u);
    EXPECT_EQ(d.c.phase, CampaignPhase::answering);
    d.uart1(3.6, info_facres);  // a fix that came before the answer counts from the reset
    ASSERT_EQ(d.rows.size(), 2u);
    EXPECT_EQ(d.rows[1].outcome, RunOutcome::fixed);
    EXPECT_EQ(d.rows[1].ttff_ns, ns(3.5) - ns(3.0));
    EXPECT_EQ(d.rows[1].late_answers, 1);
}

struct SpreadAnswer {
    const char* name;
    std::string before;                 // UART 1 before the reset goes out
    std::vector<std::string> after;     // one read every 0.5 s after it
    std::optional<RunOutcome> outcome;  // none: still waiting for the answer
};

// Each read of UART 1 is taken as it comes: the answer is the first one on
// the current line whatever comes before it, it arrives with the read that
// brings its last checksum digit, and nothing from before the reset counts.
TEST(TtffCampaign, TheAnswerIsFoundAcrossReadsAndAfterAnythingOnItsLine) {
    using namespace std::string_literals;
    const std::string& info = info_rxres;  // "$GPRXI,Receiver reset*14\r\n"
    const SpreadAnswer cases[] = {
        {"in pieces",
         "",
         {info.substr(0, 10), info.substr(10, 13), info.substr(23)},
         RunOutcome::fixed},
        {"after half a sentence sent before the reset",
         "$GPGGA,073006.00,0010.39",
         {"8,N" + kestrin::add_nmea_chacksum("$GPRXE,Busy*")},
         RunOutcome::rejected},
        {"after noise on its line", "", {"\xFF\x00*12$$x*00 "s + info}, RunOutcome::fixed},
        {"begun before the reset", info.substr(0, 12), {info.substr(12)}, std::nullopt},
    };
    for (const SpreadAnswer& c : cases) {
        Driver d(plan(kestrin::StartKind::warm, 1));
        d.frame(0.0, gps_frame);
        d.uart1(0.1, c.before);
        d.ticks(0.0, 1.0);
        ASSERT_EQ(d.sent.size(), 1u) << c.name;
        double last = 0;
        for (std::size_t i = 0; i < c.after.size(); ++i) {
            last = 1.0 + 0.5 * static_cast<double>(i);
            d.uart1(last, c.after[i]);
            EXPECT_EQ(d.c.phase == CampaignPhase::answering, i + 1 < c.after.size() || !c.outcome)
                << c.name << " read " << i;
        }
        d.frame(last + 1, gps_frame);
        if (!c.outcome) {
            EXPECT_TRUE(d.rows.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(d.rows.size(), 1u) << c.name;
        EXPECT_EQ(d.rows[0].outcome, *c.outcome) << c.name;
        if (*c.outcome == RunOutcome::fixed) {
            EXPECT_EQ(d.rows[0].answer, "Receiver reset") << c.name;
            EXPECT_EQ(d.rows[0].ttff_ns, ns(last + 1) - ns(1.0)) << c.name;
            EXPECT_EQ(d.rows[0].answer_ns, ns(last) - ns(1.0)) << c.name;
        } else {
            EXPECT_EQ(d.rows[0].answer, "Busy") << c.name;
        }
    }
}

TEST(TtffCampaign, TimeLeftCountsTheSettleAndTheMeanOfEveryRunToCome) {
    Driver d(plan(kestrin::StartKind::cold, 4));
    EXPECT_DOUBLE_EQ(kestrin::time_left_s(d.c, ns(0), 9), 4 * 10.0);
    EXPECT_DOUBLE_EQ(kestrin::time_left_s(d.c, ns(0.5), 9), 4 * 10.0 - 0.5);
    d.frame(0.0, verified_frame);
    d.ticks(0.0, 1.0);
    d.uart1(1.0, info_facres);
    d.frame(4.0, verified_frame);
    ASSERT_EQ(d.rows.size(), 1u);
    EXPECT_DOUBLE_EQ(kestrin::time_left_s(d.c, ns(4.0), 3), 3 * 4.0);
    EXPECT_DOUBLE_EQ(kestrin::time_left_s(d.c, ns(100), 3), 0);
}

}  // namespace

// A receiver ten times faster than the host (a simulator), and a host that
// holds this program back for a while just before the reset: the frames of
// the hold arrive together, each long after it was sent. They are the
// receiver's clock all the same (once a heap of them restarted it and left
// the rate unknown, and every new fix was then taken for implausible: "no
// fix"), and the new fix a second later ends the run.
TEST(TtffCampaign, FramesHeldBackByTheHostKeepTheReceiversClock) {
    for (const double hold : {0.0, 0.3, 0.8, 1.5}) {
        SCOPED_TRACE(hold);
        kestrin::CampaignPlan p = plan(kestrin::StartKind::warm, 1);
        p.settle_ns = ns(2);
        Driver d(p);
        const double reset_due = 2.0, rate = 10;
        std::vector<double> held;  // receiver times sent during the hold
        double reset_at = -1;
        for (int i = 0; i < 200 && d.rows.empty(); ++i) {
            const double t = 0.1 * i;
            const double rx = tow_at_zero + rate * t;
            const bool fixed = reset_at < 0 || t >= reset_at + 1.0;
            if (t >= reset_due - 0.1 - hold && t < reset_due - 0.1) {
                held.push_back(rx);
                continue;
            }
            for (const double h : held) {
                d.frame_of(t, gps_frame, h);
            }
            held.clear();
            d.frame_of(t, fixed ? gps_frame : no_pos_frame, rx);
            d.tick(t);
            if (reset_at < 0 && !d.sent.empty()) {
                reset_at = t;
                d.uart1(t + 0.01, info_rxres);
            }
        }
        EXPECT_NEAR(reset_at, reset_due, 1e-9);
        EXPECT_NEAR(d.c.reset_rate, rate, 0.01);
        ASSERT_EQ(d.rows.size(), 1u);
        EXPECT_EQ(d.rows[0].outcome, RunOutcome::fixed);
        EXPECT_EQ(d.rows[0].ttff_ns, ns(1.0));
        EXPECT_NEAR(d.rows[0].tow, tow_at_zero + rate * (reset_at + 1.0), 1e-3);
        EXPECT_EQ(d.rows[0].stale_frames, 0);
        EXPECT_EQ(d.rows[0].implausible_frames, 0);
    }
}

// A receiver ten times faster than the host, fixed from its first frame (a
// simulator that fixed before the campaign opened its ports), and a settle
// time shorter than its rate takes to measure (3 frames over 0.5 s): the
// reset goes out on the rate of 1, and is placed in the receiver's time again
// once the rate is known. Judged on the rate of 1, every new fix was once
// taken for implausible and the run ended "no fix".
TEST(TtffCampaign, ARateMeasuredAfterTheResetPlacesItAgain) {
    kestrin::CampaignPlan p = plan(kestrin::StartKind::warm, 1);
    p.settle_ns = ns(0.2);
    Driver d(p);
    double reset_at = -1;
    for (int i = 0; i < 100 && d.rows.empty(); ++i) {
        const double t = 0.1 * i;
        const bool fixed = reset_at < 0 || t >= reset_at + 0.8;
        d.frame_of(t, fixed ? gps_frame : no_pos_frame, tow_at_zero + 10 * t);
        d.tick(t);
        if (reset_at < 0 && !d.sent.empty()) {
            reset_at = t;
            d.uart1(t + 0.01, info_rxres);
        }
    }
    EXPECT_NEAR(reset_at, 0.2, 1e-9);
    EXPECT_NEAR(d.c.reset_rate, 10, 0.01);
    ASSERT_EQ(d.rows.size(), 1u);
    EXPECT_EQ(d.rows[0].outcome, RunOutcome::fixed);
    EXPECT_EQ(d.rows[0].ttff_ns, ns(0.8));
    EXPECT_EQ(d.rows[0].implausible_frames, 0);
    EXPECT_EQ(d.rows[0].stale_frames, 0);
}

// A receiver at the host's rate whose first frame was read 0.3 s late: the
// rate is measured over long spans, where that lateness counts little. From
// the second frame alone it would be 1.43, and the reset placed so far ahead
// in the receiver's time that the first new fixes were taken for stale.
TEST(TtffCampaign, OneFrameReadLateDoesNotSetTheRate) {
    kestrin::CampaignPlan p = plan(kestrin::StartKind::warm, 1);
    p.settle_ns = ns(5);
    Driver d(p);
    double reset_at = -1;
    for (int i = 0; i < 40 && d.rows.empty(); ++i) {
        const double t = i;
        const bool fixed = reset_at < 0 || t >= reset_at + 2;
        d.frame_of(i == 0 ? 0.3 : t, fixed ? gps_frame : no_pos_frame, tow_at_zero + t);
        d.tick(t + 0.5);
        if (reset_at < 0 && !d.sent.empty()) {
            reset_at = t + 0.5;
            d.uart1(t + 0.51, info_rxres);
        }
    }
    EXPECT_NEAR(d.c.reset_rate, 1, 0.01);
    ASSERT_EQ(d.rows.size(), 1u);
    EXPECT_EQ(d.rows[0].outcome, RunOutcome::fixed);
    EXPECT_EQ(d.rows[0].ttff_ns, ns(2.5));
    EXPECT_EQ(d.rows[0].stale_frames, 0);
    EXPECT_EQ(d.rows[0].implausible_frames, 0);
}
