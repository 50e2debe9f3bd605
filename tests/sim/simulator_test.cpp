// The simulated receiver's timeline: what goes out on each UART at start,
// every epoch, and in answer to commands.
#include "tools/kestrin_sim/simulator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/nmea_checksum.h"
#include "configurator/status_listener.h"
#include "decoder/message_set.h"
#include "tests/sim/wire_frames.h"

using namespace kestrin::sim;
using kestrin_test::cut;
using kestrin_test::lengths;
using kestrin_test::Wire;

namespace {

constexpr double t0 = 2300 * 604800.0 + 1000.0;  // a whole GPS second

// Splits after each "\r\n" and keeps the terminator, so that every element is a complete sentence
// for the status and checksum functions. The text must be empty or end in "\r\n", because the loop
// relies on finding one from each position.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find("\r\n", from);
        out.push_back(text.substr(from, end + 2 - from));
        from = end + 2;
    }
    return out;
}

// The status texts the configurator would show, "Error: " marking errors.
std::vector<std::string> shown_status(const std::string& nmea) {
    // Sentences that yield no status text, such as GGA and RMC, leave no entry. The result can
    // therefore be shorter than lines() of the same text.
    std::vector<std::string> out;
    for (const std::string& l : lines(nmea)) {
        const kestrin::StatusLine s = kestrin::handle_status_line(l);
        if (s.append) {
            // The last two characters of an appended text are cut, so expected strings are written
            // without them.
            out.push_back(s.text.substr(0, s.text.size() - 2));
        }
    }
    return out;
}

// Takes the body without "$", "*" or checksum. Tests that spell out a whole line with its checksum
// check the literal wire form instead.
std::string cmd(const std::string& body) {
    return kestrin::add_nmea_chacksum("$" + body + "*");
}

// Drives the simulator on a hand-moved clock. Output of both UARTs piles up in out until take()
// empties it, so a test calls take() first to look only at what follows.
struct Sim {
    explicit Sim(SimConfig cfg = {}) : sim(cfg) {
        sim.start(t0, out);
        // Advancing to the start time itself sends epoch 0, so each test begins with the settings
        // report and the first epoch already in out.
        sim.advance(t0, out);
    }
    SimOutput take() {
        SimOutput o = out;
        out = {};
        return o;
    }
    // The argument is a time since the start, not a duration: run_to(2.0) and then run_to(5.0)
    // covers 2.25 to 5.0. A target at or before now does nothing. Quarter-second steps visit each
    // whole second exactly, and the 1e-9 keeps a rounded target from losing its last step.
    void run_to(double seconds_after_start) {
        for (double t = now + 0.25; t <= seconds_after_start + 1e-9; t += 0.25) {
            sim.advance(t0 + t, out);
            now = t;
        }
    }
    // Stamps the input with the current time and does not move the clock, so output right after it
    // is the answer alone, with no new epoch.
    void send(const std::string& line) { sim.receive(line, t0 + now, out); }

    Simulator sim;
    SimOutput out;
    double now = 0;
};

TEST(Simulator, StartsWithSettingsOnBothUarts) {
    SimConfig cfg;
    cfg.start.serial = {'K', '0', '4', '2'};
    cfg.start.antenna = 2;
    Sim s(cfg);
    SimOutput o = s.take();
    const Wire w = cut(o.binary);
    ASSERT_EQ(lengths(w.frames), (std::vector<int>{12, 67})) << "settings, then epoch 0";
    const auto r = kestrin::decode_settings_report(w.frames[0].data(), w.frames[0].size());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->serial, (std::array<std::uint8_t, 4>{'K', '0', '4', '2'}));
    EXPECT_EQ(r->model, 3);
    EXPECT_EQ(r->message, 4);
    EXPECT_EQ(r->period, 1);
    EXPECT_EQ(r->antenna, 2);
    EXPECT_EQ(shown_status(o.nmea),
              (std::vector<std::string>{
                  "Serial number: K042, Model: 3 Flight Model",
                  "Antenna: voltage OFF, LNA 2",
                  "UART1 masks: 3809",
                  "UART2 message: 4 ECEF Position & Velocity & Status, period: 1 s",
              }));
    EXPECT_EQ(lines(o.nmea).size(), 4u + 2u) << "and GGA and RMC of epoch 0";
}

TEST(Simulator, SendsTheChosenMessageEveryPeriodAndSentencesEverySecond) {
    SimConfig cfg;
    cfg.start.message = 2;
    cfg.start.period = 3;
    cfg.start.mask2 = 0x3F;
    Sim s(cfg);
    s.run_to(10.0);
    const SimOutput o = s.take();
    const Wire w = cut(o.binary);
    // The run ends at 10 s, before epoch 12 would be due, so four position frames follow the
    // settings report.
    EXPECT_EQ(lengths(w.frames), (std::vector<int>{12, 24, 24, 24, 24})) << "epochs 0, 3, 6, 9";
    double last_tow = -1;
    for (std::size_t i = 1; i < w.frames.size(); ++i) {
        const auto p = kestrin::decode_position(w.frames[i].data(), w.frames[i].size());
        ASSERT_TRUE(p);
        // Exact comparison works because t0 is a whole second: the times of week are 1000, 1003,
        // 1006 and 1009.
        EXPECT_EQ(p->tow, std::fmod(t0, 604800.0) + 3.0 * static_cast<double>(i - 1));
        EXPECT_GT(p->tow, last_tow);
        last_tow = p->tow;
    }
    int gga = 0;
    for (const std::string& l : lines(o.nmea)) {
        EXPECT_TRUE(kestrin::chack_nmea(l)) << l;
        // Counts GGA alone, which keeps its one-second pace although the binary period is 3.
        gga += l.rfind("$GPGGA,", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(gga, 11) << "epochs 0 to 10";
}

TEST(Simulator, MessageCommandSwitchesUart2) {
    Sim s;
    s.run_to(2.0);
    s.take();
    s.send("$PSRXS,MSG,3F3F,1,1*03\r\n");  // LLH_POS, as the configurator sends it
    SimOutput o = s.take();
    EXPECT_EQ(shown_status(o.nmea),
              (std::vector<std::string>{"UART1 masks: 3F3F, UART2 message: 1, period: 1 s"}));
    Wire w = cut(o.binary);
    // An accepted command is answered with a settings report at once; the new message itself waits
    // for the next epoch.
    ASSERT_EQ(lengths(w.frames), (std::vector<int>{12}));
    EXPECT_EQ(kestrin::decode_settings_report(w.frames[0].data(), 12)->message, 1);

    s.run_to(5.0);
    o = s.take();
    // Epochs 3, 4 and 5, now in the 23-byte form of message 1.
    EXPECT_EQ(lengths(cut(o.binary).frames), (std::vector<int>{23, 23, 23}));

    // A rejected command changes nothing and sends no settings report.
    s.send(cmd("PSRXS,MSG,3F3F,0,4"));
    o = s.take();
    EXPECT_EQ(shown_status(o.nmea),
              (std::vector<std::string>{"Error: Out of range: period \"0\""}));
    EXPECT_TRUE(o.binary.empty());

    // Message 0: nothing but settings reports on UART 2.
    s.send(cmd("PSRXS,MSG,3F3F,1,0"));
    s.run_to(8.0);
    EXPECT_EQ(lengths(cut(s.take().binary).frames), (std::vector<int>{12}));
}

TEST(Simulator, CommandsArriveInPiecesAndTogether) {
    Sim s;
    s.take();
    const std::string both = "$PSRXS,ANT,0,0*2D\r\n$PSRXS,MSG,3F3F,5,3*05\r\n";
    // Each call delivers a single byte, so the simulator has to keep a partial line between calls
    // and act only once it is complete.
    for (char c : both) {
        s.send(std::string(1, c));
    }
    const SimOutput o = s.take();
    EXPECT_EQ(shown_status(o.nmea),
              (std::vector<std::string>{"Antenna: voltage OFF, LNA 1",
                                        "UART1 masks: 3F3F, UART2 message: 3, period: 5 s"}));
    EXPECT_EQ(lengths(cut(o.binary).frames), (std::vector<int>{12, 12}));
    EXPECT_EQ(s.sim.settings().antenna, 0);
    EXPECT_EQ(s.sim.settings().period, 5);
}

TEST(Simulator, ResetsReportSettingsAndFactoryResetRestoresThem) {
    Sim s;
    // Both commands move settings away from their defaults, so that a reset that keeps them can be
    // told from one that restores them.
    s.send(cmd("PSRXS,MSG,3F21,10,2"));
    s.send(cmd("PSRXS,ANT,0,1"));
    s.run_to(3.0);
    s.take();

    s.send("$PSRXS,RXRES*38\r\n");
    SimOutput o = s.take();
    std::vector<std::string> shown = shown_status(o.nmea);
    // The reset notice comes first, then the same four status lines as at start, which puts the
    // antenna at index 2 and UART 2 at index 4.
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0], "Receiver reset");
    EXPECT_EQ(shown[4], "UART2 message: 2 ECEF Position, period: 10 s");
    EXPECT_EQ(lengths(cut(o.binary).frames), (std::vector<int>{12}));

    s.send("$PSRXS,FACRES*76\r\n");
    o = s.take();
    shown = shown_status(o.nmea);
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0], "Factory reset");
    EXPECT_EQ(shown[2], "Antenna: voltage ON, LNA 1");
    const Wire w = cut(o.binary);
    ASSERT_EQ(lengths(w.frames), (std::vector<int>{12}));
    EXPECT_EQ(kestrin::decode_settings_report(w.frames[0].data(), 12)->message, 4);
    EXPECT_TRUE(s.sim.settings() == ReceiverSettings{});

    // After the restart the default message follows every second again,
    // without repeating the epoch already sent.
    s.run_to(6.0);
    // The clock stood at 3 s during the reset, so epochs 4, 5 and 6 give three frames; repeating
    // epoch 3 would give four.
    EXPECT_EQ(lengths(cut(s.take().binary).frames), (std::vector<int>{67, 67, 67}));
}

TEST(Simulator, FirstMaskSilencesStatusSentences) {
    SimConfig cfg;
    cfg.start.mask1 = 0x00;
    // Clearing the second mask also stops the periodic sentences, so the output can be compared
    // with an empty string.
    cfg.start.mask2 = 0x00;
    Sim s(cfg);
    s.send(cmd("PSRXS,ANT,1,1"));
    s.send(cmd("PSRXS,NOPE"));
    s.send("$PSRXS,RXRES*38\r\n");
    s.run_to(3.0);
    EXPECT_EQ(s.take().nmea, "");
}

TEST(Simulator, ErrorReportsCycleThroughTheCodes) {
    SimConfig cfg;
    // Without position frames, UART 2 carries just the settings report and the error reports.
    cfg.start.message = 0;
    cfg.error_every = 2.5;
    Sim s(cfg);
    s.run_to(18.0);
    std::vector<int> codes;
    for (const auto& f : cut(s.take().binary).frames) {
        // Byte 1 tells error reports from the settings report, and byte 2 holds the code.
        if (f[1] == 4) {
            codes.push_back(f[2]);
        }
    }
    // Seven multiples of 2.5 s fit into 18 s, the last at 17.5, so the seventh report shows the
    // wrap from code 6 to 1.
    EXPECT_EQ(codes, (std::vector<int>{1, 2, 3, 4, 5, 6, 1}));
}

TEST(Simulator, FaultsBreakFramesOrPadThemWithJunk) {
    // Shares of exactly 0 or 1 make the outcome certain, so frame counts can be compared exactly.
    const struct {
        double corrupt, noise;
        bool all_fail;
        bool junk;
    } cases[] = {
        {1.0, 0.0, true, false},
        {0.0, 1.0, false, true},
        {0.0, 0.0, false, false},
    };
    for (const auto& c : cases) {
        SimConfig cfg;
        cfg.faults = {c.corrupt, c.noise};
        cfg.error_every = 1.0;
        Sim s(cfg);
        s.run_to(20.0);
        const Wire w = cut(s.take().binary);
        const int sent = 1 + 21 + 20;  // settings, epochs 0..20, errors 1..20
        EXPECT_EQ(w.crc_failures, c.all_fail ? sent : 0) << c.corrupt;
        EXPECT_EQ(static_cast<int>(w.frames.size()), c.all_fail ? 0 : sent) << c.corrupt;
        EXPECT_EQ(w.junk > 0, c.junk) << c.noise;
    }
    // A share between: some frames break, most come through.
    SimConfig cfg;
    cfg.faults = {0.3, 0.3};
    Sim s(cfg);
    s.run_to(200.0);
    const Wire w = cut(s.take().binary);
    // Of 202 frames, 0.3 gives about 61 broken ones; the bounds leave wide room for the draw.
    EXPECT_GT(w.crc_failures, 30);
    EXPECT_LT(w.crc_failures, 90);
    // The settings report plus epochs 0 to 200 make 202, and a broken frame must still be counted
    // as one.
    EXPECT_EQ(w.crc_failures + static_cast<int>(w.frames.size()), 202);
}

TEST(Simulator, ReplayLeavesUart2ToTheCapture) {
    SimConfig cfg;
    // This silences all of UART 2, including the error reports and the settings report that would
    // answer the command.
    cfg.binary_frames = false;
    cfg.error_every = 1.0;
    Sim s(cfg);
    s.send(cmd("PSRXS,MSG,3F3F,1,2"));
    s.run_to(5.0);
    const SimOutput o = s.take();
    EXPECT_EQ(o.binary, "");
    EXPECT_FALSE(shown_status(o.nmea).empty()) << "UART 1 still plays the receiver";
}

TEST(Simulator, StallDoesNotFloodThePort) {
    Sim s;
    s.take();
    // Calls advance() directly to jump an hour in one step, where run_to() would pass through
    // every epoch. Some 3600 epochs fall due, but at most 12 frames may come out.
    s.sim.advance(t0 + 3600.0, s.out);
    EXPECT_LE(cut(s.take().binary).frames.size(), 12u);
}

}  // namespace
