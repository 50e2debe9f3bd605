// The command line, the UART 1 line splitter and the replay pacing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/kestrin_sim/line_splitter.h"
#include "tools/kestrin_sim/replay_pacer.h"
#include "tools/kestrin_sim/sim_options.h"

using namespace kestrin::sim;

namespace {

using Args = std::vector<std::string>;

// An option's value may follow as the next argument or after an equals sign, and the list mixes
// both. The options must also agree with each other to be accepted: --loop needs --replay, which
// in turn needs the binary port.
TEST(SimOptions, TakesEveryOptionInBothForms) {
    const OptionsResult r = parse_options({"--binary",
                                           "COM7",
                                           "--nmea=COM8",
                                           "--duration",
                                           "2.5",
                                           "--serial",
                                           "B-12",
                                           "--model",
                                           "1",
                                           "--antenna=3",
                                           "--message",
                                           "2",
                                           "--period",
                                           "600",
                                           "--mask1",
                                           "3f",
                                           "--mask2",
                                           "21",
                                           "--altitude",
                                           "800",
                                           "--inclination=51.6",
                                           "--error-every",
                                           "4",
                                           "--corrupt",
                                           "0.25",
                                           "--noise",
                                           "1",
                                           "--seed",
                                           "4294967295",
                                           "--replay",
                                           "cap.bin",
                                           "--loop"});
    ASSERT_TRUE(r.ok) << r.error;
    const SimOptions& o = r.options;
    EXPECT_EQ(o.binary_port, "COM7");
    EXPECT_EQ(o.nmea_port, "COM8");
    EXPECT_EQ(o.duration, 2.5);
    // The serial is four raw bytes without a closing zero, so it must not be handled as a C
    // string.
    EXPECT_EQ(o.config.start.serial, (std::array<std::uint8_t, 4>{'B', '-', '1', '2'}));
    EXPECT_EQ(o.config.start.model, 1);
    EXPECT_EQ(o.config.start.antenna, 3);
    EXPECT_EQ(o.config.start.message, 2);
    EXPECT_EQ(o.config.start.period, 600);
    // Masks are read as hexadecimal without a prefix: "21" means 0x21, which is 33.
    EXPECT_EQ(o.config.start.mask1, 0x3F);
    EXPECT_EQ(o.config.start.mask2, 0x21);
    // The altitude is given in kilometres and kept in metres; the inclination stays in degrees.
    EXPECT_EQ(o.config.orbit.altitude_m, 800e3);
    EXPECT_EQ(o.config.orbit.inclination_deg, 51.6);
    EXPECT_EQ(o.config.error_every, 4.0);
    EXPECT_EQ(o.config.faults.corrupt, 0.25);
    EXPECT_EQ(o.config.faults.noise, 1.0);
    // The highest 32-bit value, which a signed int could not hold on its way through the parser.
    EXPECT_EQ(o.config.seed, 4294967295u);
    EXPECT_EQ(o.replay_file, "cap.bin");
    EXPECT_TRUE(o.loop);
    EXPECT_FALSE(o.config.binary_frames) << "the capture takes UART 2";

    // The shortest command line that can run. Its result is used again at the end of the test for
    // the defaults of the receiver and the orbit.
    const OptionsResult d = parse_options({"--pty"});
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_TRUE(d.options.pty);
    EXPECT_TRUE(d.options.config.binary_frames);
    // The starts, fix errors, truth and speed: the program's defaults (a
    // cold start, errors of 3 m and 0.05 m/s), then each one set.
    const struct {
        // The first row sets nothing and so states the defaults; the second gives each of these
        // options a value that differs from its default, so an option that is read but not stored
        // shows up.
        Args args;
        bool start_fixed;
        TtffRange cold, warm;
        double speed, pos_sigma, vel_sigma;
        std::string truth;
    } cases[] = {
        {{"--pty"}, false, {40, 90}, {15, 35}, 1, 3.0, 0.05, ""},
        {{"--pty", "--start-fixed", "--ttff-cold", "1:2", "--ttff-warm=30.5:31.5", "--speed", "10",
          "--pos-sigma", "0", "--vel-sigma=0.5", "--truth", "t.csv"},
         true,
         {1, 2},
         {30.5, 31.5},
         10,
         0,
         0.5,
         "t.csv"},
    };
    for (const auto& c : cases) {
        const OptionsResult set = parse_options(c.args);
        ASSERT_TRUE(set.ok) << set.error;
        const SimConfig& cfg = set.options.config;
        EXPECT_EQ(cfg.start_fixed, c.start_fixed);
        EXPECT_EQ(cfg.ttff_cold.min_s, c.cold.min_s);
        EXPECT_EQ(cfg.ttff_cold.max_s, c.cold.max_s);
        EXPECT_EQ(cfg.ttff_warm.min_s, c.warm.min_s);
        EXPECT_EQ(cfg.ttff_warm.max_s, c.warm.max_s);
        EXPECT_EQ(cfg.speed, c.speed);
        EXPECT_EQ(cfg.pos_sigma, c.pos_sigma);
        EXPECT_EQ(cfg.vel_sigma, c.vel_sigma);
        EXPECT_EQ(set.options.truth_file, c.truth);
        // The log is switched on by naming a file for it; there is no separate option to keep in
        // step.
        EXPECT_EQ(cfg.truth_log, !c.truth.empty());
    }
    // With no receiver options the parser must leave ReceiverSettings as constructed, so its
    // defaults live in one place.
    EXPECT_TRUE(d.options.config.start == ReceiverSettings{});
    EXPECT_EQ(d.options.config.orbit.altitude_m, 500e3);
    EXPECT_EQ(d.options.config.orbit.inclination_deg, 97.4);
}

// The messages are compared in full, so their wording is fixed here and a change to a range or a
// text must be made in both places.
TEST(SimOptions, RejectsWhatCannotBeRun) {
    // Shared by the rows for both start times. The gap of one second is why 20:20.5 fails although
    // it is in order, and 0.5:10 fails on the lower limit alone.
    const std::string ttff_wanted = "expected MIN:MAX in seconds, 1 <= MIN, MIN + 1 <= MAX <= 3600";
    // Many rows sit just outside a limit: 601 for a period of up to 600, or mask 40, which is 0x40
    // against a top of 0x3F. A value that starts with a dash is still taken as the value, so
    // --antenna -1 is a range error and not an unknown option. In "40:: " the first colon belongs
    // to the value and the second to the message.
    const struct {
        Args args;
        std::string error;
    } cases[] = {
        {{}, "no port: give --pty, or --binary PORT and/or --nmea PORT"},
        {{"--pty", "--binary", "COM1"}, "--pty cannot be combined with --binary or --nmea"},
        {{"--nmea", "COM1", "--replay", "x"},
         "--replay needs the binary port (--binary PORT or --pty)"},
        {{"--pty", "--loop"}, "--loop needs --replay FILE"},
        {{"--pty", "--bogus"}, "unknown option --bogus"},
        {{"--pty", "-x"}, "unknown option -x"},
        {{"--pty", "--"}, "unknown option --"},
        {{"--pty", "extra"}, "unexpected argument extra"},
        {{"--pty=1"}, "--pty takes no value"},
        {{"--version=1"}, "--version takes no value"},
        {{"--pty", "--binary"}, "--binary needs PORT"},
        {{"--pty", "--duration", "0"}, "--duration 0: expected a number above 0 up to 1000000000"},
        {{"--pty", "--duration", "1,5"},
         "--duration 1,5: expected a number above 0 up to 1000000000"},
        {{"--pty", "--period", "0"}, "--period 0: expected a whole number from 1 to 600"},
        {{"--pty", "--period", "601"}, "--period 601: expected a whole number from 1 to 600"},
        {{"--pty", "--period", "1.5"}, "--period 1.5: expected a whole number from 1 to 600"},
        {{"--pty", "--message", "5"}, "--message 5: expected a whole number from 0 to 4"},
        {{"--pty", "--antenna", "-1"}, "--antenna -1: expected a whole number from 0 to 3"},
        {{"--pty", "--model", "256"}, "--model 256: expected a whole number from 0 to 255"},
        {{"--pty", "--mask2", "40"}, "--mask2 40: expected a hexadecimal number from 00 to 3F"},
        {{"--pty", "--mask1", "0x38"}, "--mask1 0x38: expected a hexadecimal number from 00 to 3F"},
        {{"--pty", "--serial", "A01"}, "--serial A01: expected four printable ASCII characters"},
        {{"--pty", "--serial", "A0*1"}, "--serial A0*1: expected four printable ASCII characters"},
        {{"--pty", "--altitude", "50"}, "--altitude 50: expected a number from 100 to 2000"},
        {{"--pty", "--inclination", "181"}, "--inclination 181: expected a number from 0 to 180"},
        {{"--pty", "--corrupt", "1.5"}, "--corrupt 1.5: expected a number from 0 to 1"},
        {{"--pty", "--noise", "nan"}, "--noise nan: expected a number from 0 to 1"},
        {{"--pty", "--seed", "-1"}, "--seed -1: expected a whole number from 0 to 4294967295"},
        {{"--pty", "--replay="}, "--replay : expected a file name"},
        {{"--pty", "--start-fixed=1"}, "--start-fixed takes no value"},
        {{"--pty", "--ttff-cold", "40-90"}, "--ttff-cold 40-90: " + ttff_wanted},
        {{"--pty", "--ttff-cold", "40:"}, "--ttff-cold 40:: " + ttff_wanted},
        {{"--pty", "--ttff-cold", ":90"}, "--ttff-cold :90: " + ttff_wanted},
        {{"--pty", "--ttff-warm", "0.5:10"}, "--ttff-warm 0.5:10: " + ttff_wanted},
        {{"--pty", "--ttff-warm", "20:20.5"}, "--ttff-warm 20:20.5: " + ttff_wanted},
        {{"--pty", "--ttff-warm", "35:15"}, "--ttff-warm 35:15: " + ttff_wanted},
        {{"--pty", "--ttff-warm", "15:3601"}, "--ttff-warm 15:3601: " + ttff_wanted},
        {{"--pty", "--ttff-warm", "15:35:50"}, "--ttff-warm 15:35:50: " + ttff_wanted},
        {{"--pty", "--speed", "0.5"}, "--speed 0.5: expected a number from 1 to 10"},
        {{"--pty", "--speed", "11"}, "--speed 11: expected a number from 1 to 10"},
        {{"--pty", "--speed"}, "--speed needs N"},
        {{"--pty", "--pos-sigma", "-1"}, "--pos-sigma -1: expected a number from 0 to 1000"},
        {{"--pty", "--vel-sigma", "11"}, "--vel-sigma 11: expected a number from 0 to 10"},
        {{"--pty", "--vel-sigma", "0.1m"}, "--vel-sigma 0.1m: expected a number from 0 to 10"},
        {{"--pty", "--truth="}, "--truth : expected a file name"},
        // Numbers as every program reads them: no exponent, leading plus,
        // infinity or hexadecimal where a decimal is asked.
        {{"--pty", "--duration", "1e3"},
         "--duration 1e3: expected a number above 0 up to 1000000000"},
        {{"--pty", "--corrupt", "+0.5"}, "--corrupt +0.5: expected a number from 0 to 1"},
        {{"--pty", "--altitude", "inf"}, "--altitude inf: expected a number from 100 to 2000"},
        {{"--pty", "--seed", "0x10"}, "--seed 0x10: expected a whole number from 0 to 4294967295"},
        {{"--pty", "--period", "1e2"}, "--period 1e2: expected a whole number from 1 to 600"},
        {{"--pty", "--model", "+1"}, "--model +1: expected a whole number from 0 to 255"},
        {{"--pty", "--mask1", "-1"}, "--mask1 -1: expected a hexadecimal number from 00 to 3F"},
        {{"--pty", "--seed="}, "--seed: empty value"},
        {{"--pty", "--span", "1e3"},
         "--span 1e3: expected a duration above 0 and at most 400 days (14d, 2h, 90m, 30s, or "
         "seconds)"},
        // A unit's name as on the bus: it names a folder of the archive, so
        // none that walks up or down the tree.
        {{"--pty", "--unit", ".."}, "--unit ..: expected 1 to 64 letters, digits, '-', '_' or '.'"},
        {{"--pty", "--unit", "."}, "--unit .: expected 1 to 64 letters, digits, '-', '_' or '.'"},
        {{"--pty", "--unit", "a/b"},
         "--unit a/b: expected 1 to 64 letters, digits, '-', '_' or '.'"},
        {{"--pty", "--unit", std::string(65, 'u')},
         "--unit " + std::string(65, 'u') + ": expected 1 to 64 letters, digits, '-', '_' or '.'"},
        {{"--pty", "--unit="}, "--unit: empty value"},
        {{"--pty", "--span", "2w"},
         "--span 2w: expected a duration above 0 and at most 400 days (14d, 2h, 90m, 30s, or "
         "seconds)"},
        {{"--pty", "--span", "401d"},
         "--span 401d: expected a duration above 0 and at most 400 days (14d, 2h, 90m, 30s, or "
         "seconds)"},
        // A second value is refused, as by every program: the last one
        // winning would silently run another receiver or write elsewhere.
        {{"--pty", "--pty"}, "--pty given twice"},
        {{"--binary", "A", "--binary", "B"}, "--binary given twice"},
        {{"--pty", "--seed", "1", "--seed=2"}, "--seed given twice"},
        {{"--pty", "--truth", "a.csv", "--truth", "b.csv"}, "--truth given twice"},
        {{"--pty", "--thermal", "cycle:-40:50:1", "--thermal", "cycle:-40:60:1"},
         "--thermal given twice"},
        {{"--pty", "--power-cycles", "6h", "--power-cycles", "30h"}, "--power-cycles given twice"},
    };
    // Some rows have two faults, and the text shows which is named: --version=1 gives no port
    // either, yet the message is about its value, so an option's own form is checked before the
    // need for a port. The checks do not stop the test, so one run lists all rows that differ.
    for (const auto& c : cases) {
        const OptionsResult r = parse_options(c.args);
        EXPECT_FALSE(r.ok) << c.error;
        EXPECT_EQ(r.error, c.error);
    }
}

// Durations in any of their units (minutes as "m" or "min"), and a unit's
// name as the bus takes it.
TEST(SimOptions, CaptureDurationsAndTheUnitsName) {
    // A number without a unit is in seconds, and fractions are allowed: 1.5h and 90m both give
    // 5400. 400d is the longest span accepted. Only the whole names "." and ".." are refused for a
    // unit, so "..a" passes. A capture to a file needs no port, and resets_every stays 0 when not
    // given.
    const struct {
        Args args;
        double span, resets_every;
        std::string unit;
    } cases[] = {
        {{"--capture", "c.bin", "--span", "14d"}, 14 * 86400.0, 0, ""},
        {{"--capture", "c.bin", "--span", "30min", "--resets-every", "90m"}, 1800, 5400, ""},
        {{"--capture", "c.bin", "--span=3600", "--resets-every=1.5h", "--unit", "FM-2.b"},
         3600,
         5400,
         "FM-2.b"},
        {{"--capture", "c.bin", "--span", "400d", "--unit=..a"}, 400 * 86400.0, 0, "..a"},
    };
    for (const auto& c : cases) {
        const OptionsResult r = parse_options(c.args);
        ASSERT_TRUE(r.ok) << r.error;
        // Exact comparison is possible because these durations come to whole seconds, which a
        // double holds without rounding.
        EXPECT_EQ(r.options.span, c.span);
        EXPECT_EQ(r.options.resets_every, c.resets_every);
        EXPECT_EQ(r.options.unit, c.unit);
    }
}

// Asking for help is a successful parse even without a port. Where an entry includes its
// placeholder, such as "--binary PORT", the wording of the argument is fixed as well.
TEST(SimOptions, HelpNamesEveryOption) {
    const OptionsResult r = parse_options({"--help"});
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.options.help);
    const std::string help = help_text();
    for (const char* name :
         {"--binary PORT", "--nmea PORT",   "--pty",          "--duration SECONDS",
          "--serial",      "--model",       "--antenna",      "--message",
          "--period",      "--mask1",       "--mask2",        "--altitude",
          "--inclination", "--error-every", "--corrupt RATE", "--noise RATE",
          "--replay FILE", "--loop",        "--seed",         "--help",
          "--version"}) {
        EXPECT_NE(help.find(name), std::string::npos) << name;
    }
}

TEST(SimOptions, VersionNeedsNoPort) {
    // The result is ok although no port is named, so a caller has to look at version and help
    // before it uses the port names.
    const OptionsResult r = parse_options({"--version"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.options.version);
    EXPECT_FALSE(r.options.help);
    // Without it the same command line is a usage error.
    EXPECT_FALSE(parse_options({}).ok);
}

TEST(LineSplitter, CutsLinesAtLfWhateverTheChunks) {
    // The unfinished line lives in this state between calls, so one state belongs to one stream;
    // sharing it would mix the lines of two ports.
    LineState ls;
    std::vector<std::string> got;
    // The splitter takes one character at a time, so the places where the input was cut cannot
    // matter. A line is handed out with its CR and LF, an empty line comes as "\n", and "tail"
    // waits in the state because no LF has followed.
    for (char c : std::string("$A*00\r\n\n$B*0") + "0\r\n" + "tail") {
        if (auto line = line_step(ls, c)) {
            got.push_back(*line);
        }
    }
    EXPECT_EQ(got, (std::vector<std::string>{"$A*00\r\n", "\n", "$B*00\r\n"}));
    EXPECT_EQ(ls.line, "tail");

    // An endless line is kept to line_max bytes and handed out once.
    LineState long_line;
    std::vector<std::string> lines;
    // Length alone never ends a line: characters past the limit are dropped silently until the LF
    // arrives.
    for (std::size_t i = 0; i < 10 * line_max; ++i) {
        ASSERT_FALSE(line_step(long_line, 'x'));
    }
    const auto cut = line_step(long_line, '\n');
    ASSERT_TRUE(cut);
    // The limit includes the LF, so line_max - 1 of the characters survive.
    EXPECT_EQ(cut->size(), line_max);
    EXPECT_EQ(cut->back(), '\n');
    EXPECT_EQ(line_step(long_line, '\n'), std::string("\n")) << "back to normal";
}

// The capture as a stream of `size` bytes, of which it holds data.
Replay replay_of(const std::string& data, bool loop, std::uint64_t size) {
    // The replay owns the stream. The size is passed apart from the data so that a test can
    // announce more bytes than the stream holds.
    return Replay(std::make_unique<std::istringstream>(data), size, loop);
}
Replay replay_of(const std::string& data, bool loop = false) {
    return replay_of(data, loop, data.size());
}

// The elapsed time counts from the start of the replay, not from the last call, and take_due adds
// to the string it is given. A new string for each call therefore holds just the bytes that this
// call released.
std::string due(Replay& rs, double elapsed) {
    std::string out;
    EXPECT_TRUE(rs.take_due(elapsed, out)) << "at " << elapsed << " s";
    return out;
}

TEST(ReplayPacer, SendsAtTheLineRate) {
    std::string data;
    // The bytes are all different and include zero, so a lost, repeated or zero-terminated piece
    // would show.
    for (int i = 0; i < 100; ++i) {
        data += static_cast<char>(i);
    }
    Replay rs = replay_of(data);
    EXPECT_EQ(due(rs, 0.0), "");
    EXPECT_EQ(due(rs, 0.05), data.substr(0, 48));  // 960 bytes/s
    EXPECT_EQ(due(rs, 0.05), "") << "nothing twice";
    // By 0.1 s a total of 96 bytes is due; 48 have gone, so 48 more follow.
    EXPECT_EQ(due(rs, 0.1), data.substr(48, 48));
    EXPECT_FALSE(rs.finished());
    // A late call sends whatever is left, here 4 bytes, and the replay counts as finished only
    // once the last byte is out.
    EXPECT_EQ(due(rs, 60.0), data.substr(96));
    EXPECT_TRUE(rs.finished());
    EXPECT_EQ(due(rs, 120.0), "");

    Replay looped = replay_of("0123456789", true);
    EXPECT_EQ(due(looped, 0.025), "012345678901234567890123");  // 24 bytes
    // 0.03 s allows 28.8 bytes and only whole ones go: 28 less the 24 already sent. The text
    // resumes at "4", in the middle of the third round.
    EXPECT_EQ(due(looped, 0.03), "4567");
    EXPECT_FALSE(looped.finished());

    // Looping over nothing would never make progress, so an empty capture is finished at once even
    // with the loop on.
    Replay empty = replay_of("", true);
    EXPECT_EQ(due(empty, 10.0), "");
    EXPECT_TRUE(empty.finished());
}

TEST(ReplayPacer, ACaptureThatEndsBeforeItsSizeIsAReadFailure) {
    // Six bytes where ten were announced: the file shrank or the medium failed.
    Replay rs = replay_of("012345", false, 10);
    std::string out;
    EXPECT_TRUE(rs.take_due(0.005, out));  // 4 bytes
    EXPECT_EQ(out, "0123");
    // By now all ten bytes are due but only six exist. The call returns false while finished()
    // stays false, which lets a caller tell a failed read from the normal end.
    EXPECT_FALSE(rs.take_due(1.0, out));
    EXPECT_FALSE(rs.finished());
}

// A capture file of many times the read chunk goes out byte for byte, over
// many calls and across the loop's restart.
TEST(ReplayPacer, StreamsACaptureFileExactly) {
    const std::filesystem::path path =
        std::filesystem::path(::testing::TempDir()) / "kestrin_replay_capture.bin";
    std::string data;
    for (int i = 0; i < 50000; ++i) {
        // The product alone repeats every 256 bytes, so a jump by a multiple of 256 would go
        // unseen; mixing in the block number makes neighbouring blocks differ.
        data += static_cast<char>((i * 31) ^ (i >> 8));
    }
    {
        // Binary mode keeps Windows from turning each LF byte into CR LF. The inner scope closes
        // the file, so all of it is written before the replay opens it.
        std::ofstream f(path, std::ios::binary);
        f << data;
    }
    std::optional<Replay> rs;
    std::string why;
    ASSERT_EQ(open_replay(path.string(), true, rs, why), ReplayOpen::ok) << why;
    std::string sent;
    for (int tick = 1; tick <= 1200; ++tick) {
        // The time is computed from the tick and not summed up, so rounding errors do not grow;
        // each tick releases about 96 bytes, and a byte held back by rounding goes out with the
        // next.
        ASSERT_TRUE(rs->take_due(tick * 0.1, sent));
    }
    ASSERT_EQ(sent.size(), 115200u);  // 120 s at 960 bytes/s
    // Two full rounds of 50000 bytes and 15200 of a third. EXPECT_TRUE is used so that a failure
    // does not print both long binary strings.
    EXPECT_TRUE(sent == data + data + data.substr(0, 15200)) << "bytes differ from the capture";

    std::ofstream(path, std::ios::trunc).close();
    // A failed open must also empty rs, or the caller could go on replaying the earlier capture.
    EXPECT_EQ(open_replay(path.string(), false, rs, why), ReplayOpen::empty);
    EXPECT_FALSE(rs.has_value()) << "the capture opened before is closed";
    EXPECT_EQ(open_replay(::testing::TempDir(), false, rs, why), ReplayOpen::unreadable);
    EXPECT_EQ(why, "is a directory");
    // By now no replay holds the file open, which Windows requires before it can be removed.
    std::filesystem::remove(path);
}

}  // namespace
