// Starts of the simulated receiver: after power-up and each reset it has no
// fix, acquires satellites one by one and reaches "GPS pos" at the drawn
// time, then "Verif GPS pos"; and the pace of a faster-than-real-time run
// against the 9600-baud lines, on a fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/nmea_checksum.h"
#include "decoder/message_set.h"
#include "tests/sim/wire_frames.h"
#include "tools/kestrin_sim/simulator.h"
#include "tools/kestrin_sim/speed_pacer.h"

using namespace kestrin::sim;
using kestrin_test::cut;

namespace {

constexpr double t0 = 2300 * 604800.0 + 1000.0;  // a whole GPS second

// The simulator on a simulated clock in steps of a quarter second, with the
// position frames it sent, decoded.
struct Timeline {
    explicit Timeline(SimConfig cfg) : sim(cfg) { sim.start(t0, out); }
    void run_to(double seconds_after_start) {
        for (double t = now + 0.25; t <= seconds_after_start + 1e-9; t += 0.25) {
            sim.advance(t0 + t, out);
            now = t;
        }
        for (const auto& f : cut(out.binary).frames) {
            if (const auto p = kestrin::decode_position(f.data(), f.size())) {
                frames.push_back(*p);
            }
        }
        for (const StartEvent& e : out.starts) {
            starts.push_back(e);
        }
        out = {};
    }
    void send(const std::string& body, double at) {
        run_to(at);
        sim.receive(kestrin::add_nmea_chacksum("$" + body + "*"), t0 + at, out);
        run_to(at);
    }
    // GPS seconds of a frame's epoch (the run stays within one week).
    static double epoch_of(const kestrin::PositionFrame& p) {
        return (2 * 1024 + p.wn) * 604800.0 + p.tow;
    }

    Simulator sim;
    SimOutput out;
    double now = 0;
    std::vector<kestrin::PositionFrame> frames;
    std::vector<StartEvent> starts;
};

int acquired(const kestrin::PositionFrame& p) {
    return static_cast<int>(
        std::count_if(p.channels.begin(), p.channels.end(),
                      [](const kestrin::ChannelEntry& c) { return c.prn != 0; }));
}

// After each kind of reset, frame by frame: "No pos" with no satellites used
// while the channels fill one at a time, "GPS pos" from the epoch the start
// event names, "Verif GPS pos" verify_after_s later, for every message kind
// that carries a position.
TEST(Starts, ResetLosesTheFixAndReacquiresItAtTheDrawnTime) {
    const struct {
        const char* reset;
        StartKind kind;
        int message;
        std::uint32_t seed;
    } cases[] = {
        {"PSRXS,RXRES", StartKind::warm, 4, 1}, {"PSRXS,FACRES", StartKind::cold, 4, 2},
        {"PSRXS,RXRES", StartKind::warm, 1, 3}, {"PSRXS,FACRES", StartKind::cold, 2, 4},
        {"PSRXS,RXRES", StartKind::warm, 3, 5}, {"PSRXS,FACRES", StartKind::cold, 4, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.reset) + " message " + std::to_string(c.message) + " seed " +
                     std::to_string(c.seed));
        SimConfig cfg;
        cfg.seed = c.seed;
        cfg.start.message = static_cast<std::uint8_t>(c.message);
        Timeline r(cfg);
        r.send("PSRXS,MSG,3809,1," + std::to_string(c.message), 0.0);
        const double reset_at = 20.6;  // between two epochs
        r.send(c.reset, reset_at);
        ASSERT_EQ(r.starts.size(), 1u);
        const StartEvent e = r.starts[0];
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_DOUBLE_EQ(e.at, t0 + reset_at);
        r.run_to(reset_at + e.ttff + verify_after_s + 5);

        const double fix_epoch = e.at + e.ttff;
        EXPECT_EQ(fix_epoch, std::floor(fix_epoch)) << "the first fix falls on an epoch";
        int last_acquired = 0;
        bool before_reset = true;
        std::vector<int> states;  // pos_stat, each run of equal ones once
        for (const auto& p : r.frames) {
            const double epoch = Timeline::epoch_of(p);
            if (epoch < e.at) {
                ASSERT_EQ(p.pos_stat, 2 + (p.status & 0x10 ? 1 : 0)) << "fixed before the reset";
                continue;
            }
            if (before_reset && c.message == 4) {
                EXPECT_EQ(acquired(p), 0) << "channels empty right after the reset";
            }
            before_reset = false;
            if (states.empty() || states.back() != p.pos_stat) {
                states.push_back(p.pos_stat);
            }
            const int expected = epoch < fix_epoch ? 0 : epoch < fix_epoch + verify_after_s ? 2 : 3;
            ASSERT_EQ(p.pos_stat, expected) << "epoch " << epoch - e.at << " s after the reset";
            if (expected == 0) {
                EXPECT_EQ(p.sats, 0);
                EXPECT_EQ(p.pdop_raw, 0);
                EXPECT_EQ(p.vx, 0);
            } else {
                EXPECT_GE(p.sats, first_fix_sats);
            }
            if (c.message == 4) {
                const int n = acquired(p);
                EXPECT_GE(n, last_acquired) << "a satellite lost while acquiring";
                EXPECT_LE(n, last_acquired + 1) << "satellites come one by one";
                last_acquired = n;
                for (const auto& ch : p.channels) {
                    EXPECT_TRUE(expected != 0 || !ch.pvt) << "used before the fix";
                    EXPECT_TRUE(ch.prn != 0 || ch.cn0 == 0) << "an empty channel with a signal";
                }
                if (epoch >= fix_epoch - 1 && epoch < fix_epoch) {
                    EXPECT_GE(n, first_fix_sats) << "enough satellites for the first fix";
                }
            }
        }
        EXPECT_EQ(states, (std::vector<int>{0, 2, 3}));
    }
}

// Which start a reset makes depends on what the receiver knew: power-up and
// a factory reset are cold; a receiver reset is warm once a fix was held
// since the last cold start, and cold before.
TEST(Starts, KindFollowsWhatTheReceiverKnew) {
    SimConfig cfg;
    cfg.start_fixed = false;
    cfg.ttff_cold = {5, 8};
    cfg.ttff_warm = {2, 4};
    Timeline r(cfg);
    r.send("PSRXS,RXRES", 2.0);          // no fix yet: still cold
    r.send("PSRXS,RXRES", 20.0);         // after a fix: warm
    r.send("PSRXS,RXRES", 30.0);         // the warm start has fixed: warm again
    r.send("PSRXS,FACRES", 40.0);        // cold
    r.send("PSRXS,RXRES", 41.0);         // before that fix: cold
    r.send("PSRXS,MSG,3F3F,1,4", 60.0);  // a command that is no reset starts nothing
    const std::vector<StartKind> kinds = {StartKind::cold, StartKind::cold, StartKind::warm,
                                          StartKind::warm, StartKind::cold, StartKind::cold};
    ASSERT_EQ(r.starts.size(), kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ(r.starts[i].kind, kinds[i]) << i;
        const TtffRange range = kinds[i] == StartKind::cold ? cfg.ttff_cold : cfg.ttff_warm;
        EXPECT_GE(r.starts[i].ttff, range.min_s) << i;
        EXPECT_LE(r.starts[i].ttff, range.max_s) << i;
    }
    EXPECT_EQ(r.starts[0].at, t0) << "power-up is the first start";
}

// With start_fixed the first frame already has its fix, as before starts
// were simulated, and no start is reported.
TEST(Starts, StartFixedHasItsFixAtOnce) {
    Timeline r(SimConfig{});
    r.run_to(3.0);
    EXPECT_TRUE(r.starts.empty());
    ASSERT_FALSE(r.frames.empty());
    EXPECT_GE(r.frames.front().pos_stat, 2);
}

// Many starts: every drawn time within its range, the whole range used, and
// the same draws for the same seed, other draws for another seed.
TEST(Starts, DrawnTimesStayInRangeAndFollowTheSeed) {
    const auto draws = [](std::uint32_t seed, TtffRange cold, TtffRange warm) {
        SimConfig cfg;
        cfg.seed = seed;
        cfg.ttff_cold = cold;
        cfg.ttff_warm = warm;
        Timeline r(cfg);
        double at = 0.3;
        for (int i = 0; i < 100; ++i) {
            // Warm and cold in turn; each reset after the fix of the last.
            r.send(i % 2 == 0 ? "PSRXS,RXRES" : "PSRXS,FACRES", at);
            at += r.starts.back().ttff + 1.37;
        }
        return r.starts;
    };
    const struct {
        TtffRange cold, warm;
    } ranges[] = {
        {default_ttff_cold, default_ttff_warm}, {{2, 3}, {1, 2}}, {{100, 400}, {30, 31.5}}};
    for (const auto& rg : ranges) {
        const std::vector<StartEvent> a = draws(11, rg.cold, rg.warm);
        const std::vector<StartEvent> b = draws(11, rg.cold, rg.warm);
        const std::vector<StartEvent> other = draws(12, rg.cold, rg.warm);
        ASSERT_EQ(a.size(), 100u);
        for (const StartKind kind : {StartKind::warm, StartKind::cold}) {
            const TtffRange range = kind == StartKind::cold ? rg.cold : rg.warm;
            double lo = 1e9, hi = 0;
            int same_as_other = 0;
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (a[i].kind != kind) {
                    continue;
                }
                ASSERT_GE(a[i].ttff, range.min_s);
                ASSERT_LE(a[i].ttff, range.max_s);
                lo = std::min(lo, a[i].ttff);
                hi = std::max(hi, a[i].ttff);
                EXPECT_EQ(a[i].ttff, b[i].ttff) << "same seed, same draw";
                EXPECT_EQ(a[i].kind, other[i].kind);
                same_as_other += a[i].ttff == other[i].ttff ? 1 : 0;
            }
            // 50 uniform draws leave no tenth of the range empty at either
            // end but with a chance of 2 * 0.9^50 = 1 %; the seeds are fixed.
            const double span = range.max_s - range.min_s;
            EXPECT_LT(lo, range.min_s + span / 10 + 1) << "the range's low end is drawn";
            EXPECT_GT(hi, range.max_s - span / 10 - 1) << "the range's high end is drawn";
            // A first fix falls on a whole second, so a range of one or two
            // seconds leaves one or two times to choose from.
            if (span >= 10) {
                EXPECT_LT(same_as_other, 25) << "another seed draws otherwise";
            }
        }
    }
}

// At --speed 10 a simulated second lasts a tenth of a real one. On a fake
// clock with 10 ms ticks: ten epochs a real second; UART 2's 67-byte frames
// fit the 960 bytes/s of the line; UART 1 with all six standard sentences
// does not, and its pacer warns once, naming the line and the speed.
TEST(SpeedPacing, FasterClockAndTheLinesItOverloads) {
    const struct {
        double speed;
        std::uint8_t mask2;
        bool uart1_warns;
    } cases[] = {
        {10, 0x00, false}, {10, 0x3F, true}, {1, 0x3F, false}, {4, 0x09, false}, {10, 0x09, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("speed " + std::to_string(c.speed) + " mask2 " + std::to_string(c.mask2));
        SimConfig cfg;
        cfg.start.mask2 = c.mask2;
        cfg.speed = c.speed;
        Simulator sim(cfg);
        SpeedPacer pacer(t0, c.speed);
        EXPECT_EQ(pacer.gps_at(0), t0);
        EXPECT_DOUBLE_EQ(pacer.gps_at(2.5), t0 + 2.5 * c.speed);
        SimOutput out;
        sim.start(pacer.gps_at(0), out);
        std::vector<std::string> warnings[2];
        int frames = 0;
        const double real_seconds = 20;
        for (int tick = 0; tick <= static_cast<int>(real_seconds * 100); ++tick) {
            const double elapsed = tick * 0.01;
            sim.advance(pacer.gps_at(elapsed), out);
            frames += static_cast<int>(cut(out.binary).frames.size());
            for (const std::size_t uart : {uart1, uart2}) {
                const std::string& bytes = uart == uart1 ? out.nmea : out.binary;
                if (const auto w = pacer.sent(uart, bytes.size(), elapsed)) {
                    warnings[uart].push_back(*w);
                }
            }
            out = {};
        }
        // The settings report, then one frame per simulated second.
        EXPECT_EQ(frames, 1 + static_cast<int>(real_seconds * c.speed) + 1);
        EXPECT_TRUE(warnings[uart2].empty());
        EXPECT_LE(pacer.backlog(uart2, real_seconds), line_slip_limit_s);
        ASSERT_EQ(warnings[uart1].size(), c.uart1_warns ? 1u : 0u);
        if (c.uart1_warns) {
            EXPECT_NE(warnings[uart1][0].find("UART 1 cannot keep up at --speed 10"),
                      std::string::npos)
                << warnings[uart1][0];
            EXPECT_GT(pacer.backlog(uart1, real_seconds), line_slip_limit_s);
        }
    }
}

// A burst of a second's worth of bytes at once is no overload; more is.
TEST(SpeedPacing, LineModelDrainsAt960BytesASecond) {
    SpeedPacer p(0, 1);
    EXPECT_FALSE(p.sent(uart2, 960, 0.0));
    EXPECT_DOUBLE_EQ(p.backlog(uart2, 0.0), 1.0);
    EXPECT_DOUBLE_EQ(p.backlog(uart2, 0.25), 0.75);
    EXPECT_DOUBLE_EQ(p.backlog(uart2, 2.0), 0.0);
    EXPECT_FALSE(p.sent(uart2, 480, 2.0));
    EXPECT_TRUE(p.sent(uart2, 500, 2.0)) << "1.02 s queued";
    EXPECT_FALSE(p.sent(uart2, 5000, 2.0)) << "warned once";
    EXPECT_DOUBLE_EQ(p.backlog(uart1, 2.0), 0.0) << "the other line is apart";
}

}  // namespace
