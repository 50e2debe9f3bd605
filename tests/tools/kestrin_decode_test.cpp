// kestrin_decode in its default form: records from captures, the window's
// log lines for the same bytes, output and raw files, counts of dropped
// bytes, the exit statuses of bad input and bad usage, and the files a run
// that cannot start leaves alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/console.h"
#include "decoder/decoder_display.h"
#include "decoder/frame_reader.h"
#include "decoder/measurement_log.h"
#include "kestrin_version.h"
#include "tests/decoder/printf_record.h"
#include "tests/tools/decode_fixture.h"
#include "tools/kestrin_decode/options.h"
#include "tools/kestrin_decode/session.h"

namespace {

using namespace kestrin_test;
namespace ex = kestrin_test;

const std::string three_records = ex::llh_pos_record + "\n" + ex::ecef_pos_velocity_record + "\n" +
                                  ex::ecef_pos_velocity_status_record + "\n";

TEST_F(KestrinDecode, ThreeExampleFramesGiveTheThreeExampleRecords) {
    const fs::path file =
        capture(cat({ex::llh_pos, ex::ecef_pos_velocity, ex::ecef_pos_velocity_status}));
    // The file named, "-" for standard input, and standard input by default.
    const struct {
        std::vector<std::string> args;
        fs::path input;
    } cases[] = {{{file.string()}, {}}, {{"-"}, file}, {{}, file}};
    for (const auto& c : cases) {
        const Outcome r = run(c.args, c.input);
        const std::string shown = c.args.empty() ? "<" + c.input.string() : c.args[0];
        EXPECT_EQ(r.status, 0) << shown;
        EXPECT_EQ(r.out, native_lines(three_records)) << shown;
        EXPECT_EQ(r.err, "") << shown;
    }
}

TEST_F(KestrinDecode, SkipsJunkBadFramesAndFramesWithoutRecords) {
    Bytes bad_crc = ex::llh_pos;
    bad_crc.back() ^= 0x01;
    const Bytes input = cat({
        {0x00, 0xFF, 0x70, 0x02},  // junk, abandoned frame
        ex::settings_report,
        ex::llh_pos,
        bad_crc,
        ex::error_report_5,
        {0x70, 0x05, 0x00, 0x00, 0xF2},  // length of no frame kind
        ex::ecef_pos,
        ex::ecef_pos_velocity_status,
        {0x70, 0x23, 0x00, 0x00},  // cut off at the end of the capture
    });
    const Outcome r = run({capture(input).string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, native_lines(ex::llh_pos_record + "\n" + ex::ecef_pos_record + "\n" +
                                  ex::ecef_pos_velocity_status_record + "\n"));
}

TEST_F(KestrinDecode, FramesAcrossReadChunksAreKept) {
    // 125 bytes a round, so frames straddle every 64 KiB chunk boundary.
    const Bytes round = cat({ex::llh_pos, ex::ecef_pos_velocity, ex::ecef_pos_velocity_status});
    const int rounds = 3000;
    Bytes input;
    for (int i = 0; i < rounds; ++i) {
        input.insert(input.end(), round.begin(), round.end());
    }
    const Outcome r = run({capture(input).string()});
    EXPECT_EQ(r.status, 0);
    std::string expected;
    for (int i = 0; i < rounds; ++i) {
        expected += three_records;
    }
    EXPECT_EQ(r.out, native_lines(expected));
}

TEST_F(KestrinDecode, EmptyInputGivesNoOutput) {
    const Outcome r = run({capture({}).string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

// Frames of every kind with random payloads (so every field takes odd
// values: negative heights, huge coordinates, all status bits), frames of no
// kind, CRC failures and junk between them.
Bytes random_stream(unsigned seed, int frames) {
    const std::uint8_t lengths[] = {4, 12, 23, 24, 35, 67, 5, 3, 112};
    std::mt19937 rng(seed);
    Bytes out;
    for (int i = 0; i < frames; ++i) {
        if (rng() % 8 == 0) {
            out.push_back(static_cast<std::uint8_t>(rng() % 0x70));
        }
        const std::uint8_t len = lengths[rng() % std::size(lengths)];
        Bytes f = {0x70, len};
        while (f.size() + 1 < len) {
            f.push_back(static_cast<std::uint8_t>(rng()));
        }
        f = with_crc(f);
        if (rng() % 16 == 0) {
            f.back() ^= 0x80;
        }
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

// What the decoder window writes to its log file for these bytes: its frame
// reader, msg_dec and Logging, byte by byte.
std::string window_log(const Bytes& input, const fs::path& log_path) {
    kestrin::ComState cs;
    kestrin::DecoderDisplay display;
    kestrin::Logging logf;
    EXPECT_TRUE(logf.open(log_path.string()));
    for (const std::uint8_t b : input) {
        if (kestrin::frame_reader_step(cs, b) == kestrin::FrameStep::frame_ready) {
            kestrin::msg_dec(cs.message.data(), cs.message.size(), display, logf);
        }
    }
    logf.close();
    return slurp(log_path);
}

TEST_F(KestrinDecode, RecordsEqualTheWindowLogForTheSameBytes) {
    const Bytes input = random_stream(11, 3000);
    const fs::path file = capture(input);
    const std::string log = window_log(input, dir_ / "window.csv");
    ASSERT_GT(std::count(log.begin(), log.end(), '\n'), 1000);

    const Outcome to_stdout = run({file.string()});
    EXPECT_EQ(to_stdout.status, 0);
    EXPECT_TRUE(to_stdout.out == log) << "standard output differs from the window's log";

    const fs::path out = dir_ / "records.csv";
    const fs::path raw = dir_ / "copy.bin";
    const Outcome to_files = run({"-o", out.string(), "--raw", raw.string(), file.string()});
    EXPECT_EQ(to_files.status, 0);
    EXPECT_EQ(to_files.out, "");
    EXPECT_TRUE(slurp(out) == log) << "-o file differs from the window's log";
    EXPECT_TRUE(slurp(raw) == std::string(input.begin(), input.end()))
        << "the raw copy differs from the input";
}

TEST_F(KestrinDecode, StatsCountWhatTheReaderDropped) {
    Bytes bad_crc = ex::llh_pos;
    bad_crc.back() ^= 0x01;
    const Bytes input = cat({
        {0x00, 0xFF},  // 2 skipped
        {0x70, 0x02},  // abandoned
        ex::settings_report,
        ex::llh_pos,
        bad_crc,             // CRC failure
        {0x11, 0x22, 0x33},  // 3 skipped
        ex::error_report_5,
        {0x70, 0x00},                    // abandoned
        {0x70, 0x05, 0x00, 0x00, 0xF2},  // good, of no kind
        ex::ecef_pos,
        ex::llh_pos,
        ex::ecef_pos_velocity_status,
        {0x70, 0x23, 0x00, 0x00},  // unfinished
    });
    const Outcome r = run({"--stats", capture(input).string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              native_lines(ex::llh_pos_record + "\n" + ex::ecef_pos_record + "\n" +
                           ex::llh_pos_record + "\n" + ex::ecef_pos_velocity_status_record + "\n"));
    const std::vector<std::string> expected = {
        "bytes read: " + std::to_string(input.size()),
        "good frames: error_report 1, settings_report 1, LLH_POS 2, ECEF_POS 1, "
        "ECEF_POS_VELOCITY 0, ECEF_POS_VELOCITY_STATUS 1",
        "frames failing the CRC: 1",
        "length bytes 0-2 dropped: 2",
        "frames of unknown length: 1",
        "bytes skipped while seeking sync: 5",
        "bytes of an unfinished frame at the end: 4",
    };
    EXPECT_EQ(text_lines(r.err), expected);
}

TEST_F(KestrinDecode, StatsAccountForEveryByteOfANoisyStream) {
    const Bytes input = random_stream(5, 2000);
    const Outcome r = run({"--stats", "--json", capture(input).string()});
    ASSERT_EQ(r.status, 0);
    const std::vector<std::string> lines = text_lines(r.err);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "bytes read: " + std::to_string(input.size()));
    // Every good frame is one JSON line, whatever its kind.
    std::uint64_t good = 0;
    const std::string by_kind = lines[1] + ", " + lines[4];
    for (std::size_t at = 0; (at = by_kind.find_first_of("0123456789", at)) != std::string::npos;) {
        std::size_t end = by_kind.find_first_not_of("0123456789", at);
        end = end == std::string::npos ? by_kind.size() : end;
        good += std::stoull(by_kind.substr(at, end - at));
        at = end;
    }
    EXPECT_EQ(good, text_lines(r.out).size()) << lines[1] << " / " << lines[4];
}

TEST_F(KestrinDecode, RecordsFollowThePrintfFormatsOfTheFileFormat) {
    const Bytes input = random_stream(23, 4000);
    std::string expected;
    kestrin::ComState cs;
    for (const std::uint8_t b : input) {
        if (kestrin::frame_reader_step(cs, b) != kestrin::FrameStep::frame_ready) {
            continue;
        }
        if (const auto p = kestrin::decode_position(cs.message.data(), cs.message.size())) {
            expected += printf_record(*p) + "\n";
        }
    }
    ASSERT_GT(std::count(expected.begin(), expected.end(), '\n'), 1000);
    const Outcome r = run({capture(input).string()});
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> got = text_lines(r.out);
    const std::vector<std::string> want = lines_of(expected);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(got[i], want[i]) << "record " << i;
    }
}

struct FailureCase {
    std::vector<std::string> args;
    int status;
    std::string err_start;
};

TEST_F(KestrinDecode, UnreadableInputUnwritableOutputAndBadUsage) {
    const std::string file = capture(ex::llh_pos).string();
    const std::string no_dir = (dir_ / "no" / "such" / "dir").string();
    const std::string no_port = "/dev/kestrin-no-such-port";
    const FailureCase cases[] = {
        {{(dir_ / "missing.bin").string()}, 1, "kestrin_decode: "},
        {{dir_.string()}, 1, "kestrin_decode: "},
        {{"-o", no_dir, file}, 1, "kestrin_decode: "},
        {{"--raw", no_dir, file}, 1, "kestrin_decode: "},
        {{"--port", no_port}, 1, "kestrin_decode: " + no_port + ": "},
        // The ends of the range are taken: the run then fails on the port.
        {{"--port", no_port, "--duration", "0.001"}, 1, "kestrin_decode: " + no_port + ": "},
        {{"--port", no_port, "--duration", "315360000"}, 1, "kestrin_decode: " + no_port + ": "},
        {{"--kml", no_dir, file}, 1, "kestrin_decode: "},
        {{"--gpx", no_dir, file}, 1, "kestrin_decode: "},
    };
    for (const FailureCase& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status) << joined(c.args);
        EXPECT_EQ(r.out, "") << joined(c.args);
        EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << joined(c.args) << ": " << r.err;
        EXPECT_EQ(text_lines(r.err).size(), 1u) << joined(c.args) << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1)
            << joined(c.args) << ": " << r.err;
    }
}

// A command line that cannot be run: status 2, nothing written, the reason
// on the first line of standard error and the usage line on the second.
TEST_F(KestrinDecode, BadCommandLinesSayWhyBeforeTheUsageLine) {
    const std::string file = capture(ex::llh_pos).string();
    const std::vector<std::string> port = {"--port", "/dev/ttyS0"};
    const auto on_port = [&port](std::vector<std::string> more) {
        more.insert(more.begin(), port.begin(), port.end());
        return more;
    };
    const std::string seconds = ": expected seconds from 0.001 to 315360000";
    const std::string leap = ": expected a whole number from 0 to 255";
    const struct {
        std::vector<std::string> args;
        std::string first_line;  // without "kestrin_decode: "
    } cases[] = {
        {{file, file}, "unexpected argument " + file},
        {{"-", file}, "unexpected argument " + file},
        {{"-o"}, "-o needs OUT"},
        {{file, "--raw"}, "--raw needs RAW"},
        {{"--port"}, "--port needs NAME"},
        {{"--output=", file}, "--output: empty value"},
        {{"--bogus=1", file}, "unknown option --bogus"},
        {{"--stats=yes", file}, "--stats takes no value"},
        {{"--port", "/dev/ttyS0", file}, "a FILE and --port: one input or the other"},
        {{"--duration", "5", file}, "--duration needs --port"},
        {on_port({"--duration"}), "--duration needs SECONDS"},
        {on_port({"--duration="}), "--duration: empty value"},
        // A duration outside a millisecond to ten years, or one that is not
        // a plain number.
        {on_port({"--duration", "0"}), "--duration 0" + seconds},
        {on_port({"--duration", "-1"}), "--duration -1" + seconds},
        {on_port({"--duration", "2s"}), "--duration 2s" + seconds},
        {on_port({"--duration", "0.0001"}), "--duration 0.0001" + seconds},
        {on_port({"--duration", "0.0009"}), "--duration 0.0009" + seconds},
        {on_port({"--duration", "315360000.5"}), "--duration 315360000.5" + seconds},
        {on_port({"--duration", "10000000000000000"}), "--duration 10000000000000000" + seconds},
        {on_port({"--duration", "1e3"}), "--duration 1e3" + seconds},
        {on_port({"--duration", "nan"}), "--duration nan" + seconds},
        {on_port({"--duration", "inf"}), "--duration inf" + seconds},
        {on_port({"--duration", "+1"}), "--duration +1" + seconds},
        {on_port({"--duration=0x10"}), "--duration 0x10" + seconds},
        // An option given twice is a mistake, not an override.
        {{"-o", "a.csv", "-o", "b.csv", file}, "-o given twice"},
        {{"-o", "a.csv", "--output", "b.csv", file}, "--output given twice"},
        {{"--kml", "a.kml", "--kml", "b.kml", file}, "--kml given twice"},
        {{"--leap-seconds", "18", "--leap-seconds", "18", file}, "--leap-seconds given twice"},
        {{"--raw", "a.bin", "--raw", "b.bin", file}, "--raw given twice"},
        {{"--port", "/dev/ttyS0", "--port", "/dev/ttyS1"}, "--port given twice"},
        {on_port({"--duration", "5", "--duration", "6"}), "--duration given twice"},
        {{"--json", "--json", file}, "--json given twice"},
        {{"--stats", "--stats", file}, "--stats given twice"},
        // The map and navigation formats: one output form, a pseudo-terminal
        // only for sentences and instead of -o, whole leap seconds 0 to 255.
        {{"--json", "--nmea", file}, "--json and --nmea: one or the other"},
        {{"--nmea-pty", file}, "--nmea-pty needs --nmea"},
        {{"--nmea", "--nmea-pty", "-o", "a.nmea", file}, "--nmea-pty and -o: one or the other"},
        {{"--nmea", "--nmea-pty=", file}, "--nmea-pty: empty value"},
        // A port is retried only when there is one; one link name at most.
        {{"--reopen", file}, "--reopen needs --port"},
        {on_port({"--nmea", "--nmea-pty", "a", "--nmea-pty", "b"}), "--nmea-pty given twice"},
        {{"--leap-seconds", "-1", file}, "--leap-seconds -1" + leap},
        {{"--leap-seconds", "256", file}, "--leap-seconds 256" + leap},
        {{"--leap-seconds", "1.5", file}, "--leap-seconds 1.5" + leap},
        {{"--leap-seconds", "1e1", file}, "--leap-seconds 1e1" + leap},
        {{file, "--leap-seconds"}, "--leap-seconds needs N"},
        {{"--week-era", "64", file}, "--week-era 64: expected a whole number from 0 to 63"},
        {{"--week-era=+2", file}, "--week-era +2: expected a whole number from 0 to 63"},
        // Publishing: a port's bytes under a unit's name, the bus options
        // with --mqtt only.
        {{"--mqtt", "mqtt://127.0.0.1", file}, "--mqtt needs --port"},
        {on_port({"--mqtt", "mqtt://127.0.0.1"}), "--mqtt needs --unit NAME"},
        {on_port({"--unit", "FM1"}),
         "--unit, --mqtt-store* and the other --mqtt-* options need --mqtt URL"},
        {on_port({"--mqtt-insecure"}),
         "--unit, --mqtt-store* and the other --mqtt-* options need --mqtt URL"},
        {on_port({"--mqtt", "a", "--unit", "FM1", "--mqtt", "b"}), "--mqtt given twice"},
        {on_port({"--mqtt-prefix", "kestrin", "--mqtt-prefix", "kestrin"}),
         "--mqtt-prefix given twice"},
        {on_port({"--mqtt-prefix", "a/+"}),
         "--mqtt-prefix a/+: expected levels of letters, digits, '-', '_' or '.' joined by '/'"},
        {on_port({"--mqtt-insecure=1"}), "--mqtt-insecure takes no value"},
        {on_port({"--mqtt-auth"}), "--mqtt-auth needs FILE"},
        {on_port({"--unit", "a b"}),
         "--unit a b: expected 1 to 64 letters, digits, '-', '_' or '.'"},
        {on_port({"--unit", ".."}), "--unit ..: expected 1 to 64 letters, digits, '-', '_' or '.'"},
        {on_port({"--mqtt-store-max", "0"}),
         "--mqtt-store-max 0: expected a size from 1 to 1048576G (bytes, or with K, M or G)"},
        {on_port({"--mqtt-store-max", "1e3"}),
         "--mqtt-store-max 1e3: expected a size from 1 to 1048576G (bytes, or with K, M or G)"},
        {on_port({"--mqtt-store-max", "1048577G"}),
         "--mqtt-store-max 1048577G: expected a size from 1 to 1048576G (bytes, or with K, M or "
         "G)"},
    };
    for (const auto& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 2) << joined(c.args);
        EXPECT_EQ(r.out, "") << joined(c.args);
        const std::vector<std::string> lines = text_lines(r.err);
        ASSERT_EQ(lines.size(), 2u) << joined(c.args) << ": " << r.err;
        EXPECT_EQ(lines[0], "kestrin_decode: " + c.first_line) << joined(c.args);
        EXPECT_EQ(lines[1], kestrin::usage_line) << joined(c.args);
    }
}

// --nmea-pty takes the word after it as the link's name unless it is an
// option; a capture named there, without a port or another input, is the
// input as it always was.
TEST(DecodeOptions, NmeaPtyTakesAPathOnlyWhereOneIsWritten) {
    const struct {
        std::vector<std::string> args;
        std::string link, input, port;
    } cases[] = {
        {{"--nmea", "--nmea-pty", "--port", "P"}, "", "-", "P"},
        {{"--nmea", "--nmea-pty", "/tmp/gps0", "--port", "P"}, "/tmp/gps0", "-", "P"},
        {{"--nmea", "--nmea-pty=/tmp/gps0", "--port", "P"}, "/tmp/gps0", "-", "P"},
        {{"--nmea", "--port", "P", "--nmea-pty"}, "", "-", "P"},
        {{"--nmea", "--nmea-pty", "-"}, "", "-", ""},
        {{"--nmea", "--nmea-pty", "c.bin"}, "", "c.bin", ""},
        {{"--nmea", "--nmea-pty", "/tmp/gps0", "c.bin"}, "/tmp/gps0", "c.bin", ""},
        {{"--nmea", "--nmea-pty=/tmp/gps0", "c.bin"}, "/tmp/gps0", "c.bin", ""},
    };
    for (const auto& c : cases) {
        const kestrin::DecodeParse p = kestrin::parse_options(c.args);
        ASSERT_TRUE(p.options) << joined(c.args) << ": " << p.error;
        EXPECT_TRUE(p.options->nmea_pty) << joined(c.args);
        EXPECT_EQ(p.options->nmea_pty_link, c.link) << joined(c.args);
        EXPECT_EQ(p.options->input, c.input) << joined(c.args);
        EXPECT_EQ(p.options->port, c.port) << joined(c.args);
    }
}

// An option no table knows is named, as the other tools name it, before
// the usage line.
TEST_F(KestrinDecode, AnUnknownOptionIsNamed) {
    const std::string file = capture(ex::llh_pos).string();
    for (const std::string option : {"-x", "--no-such-option", "--bogus"}) {
        const Outcome r = run({option, file});
        EXPECT_EQ(r.status, 2) << option;
        EXPECT_EQ(r.out, "") << option;
        EXPECT_EQ(r.err, native_lines("kestrin_decode: unknown option " + option + "\n" +
                                      kestrin::usage_line + "\n"))
            << option;
    }
}

// /dev/full: a device that fails every write, which Windows has no
// counterpart of (under Wine the name would reach the Linux device only by
// accident of its drive Z:).
TEST_F(KestrinDecode, WriteFailureGivesStatusOne) {
#ifdef _WIN32
    GTEST_SKIP() << "needs /dev/full, a POSIX device that fails every write";
#endif
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    const std::string file = capture(ex::llh_pos).string();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-o", "/dev/full", file}, {"--raw", "/dev/full", file}}) {
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 1) << joined(args);
        EXPECT_EQ(r.err, "kestrin_decode: /dev/full: write failed\n") << joined(args);
    }
}

TEST_F(KestrinDecode, HelpGoesToStandardOutput) {
    const Outcome r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("usage: kestrin_decode", 0), 0u);
    EXPECT_EQ(r.err, "");
}

TEST_F(KestrinDecode, VersionIsTheProjectVersion) {
    const Outcome r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              native_lines(std::string("kestrin_decode ") + kestrin::kestrin_version + "\n"));
    EXPECT_EQ(r.err, "");
}

struct UntouchedCase {
    std::vector<std::string> args;
    fs::path input;  // standard input, if any
    int status;
    std::string err;  // the one line on standard error
};

// A run that cannot start (its input cannot be opened) or that would write
// onto its input or put both outputs into one file leaves every file as it
// was: yesterday's records, the capture itself. The names in the messages
// are the names given, in the platform's own form.
TEST_F(KestrinDecode, ARunThatCannotStartLeavesEveryFileAsItWas) {
    const std::string capture_bytes(ex::llh_pos.begin(), ex::llh_pos.end());
    const fs::path cap = capture(ex::llh_pos, "x.bin");
    const fs::path prev_csv = dir_ / "prev.csv";
    const fs::path prev_raw = dir_ / "prev.raw";
    const fs::path link = dir_ / "x-link.bin";
    fs::create_hard_link(cap, link);
    const std::string x = cap.string();
    const std::string csv = prev_csv.string();
    const std::string raw = prev_raw.string();
    const std::string d = dir_.string();
    const std::string missing = (dir_ / "typo.bin").string();
    const std::string dotted = (dir_ / "." / "x.bin").string();
    const std::string new_csv = (dir_ / "new.csv").string();
    const std::string round_about = (dir_ / "sub" / ".." / "new.csv").string();
    const std::string no_port = "/dev/kestrin-no-such-port";
    const UntouchedCase cases[] = {
        {{missing, "-o", csv, "--raw", raw},
         {},
         1,
         missing + ": cannot open: No such file or directory"},
        {{d, "-o", csv}, {}, 1, d + ": is a directory"},
        {{"--port", no_port, "-o", csv, "--raw", raw}, {}, 1, no_port + ": "},
        {{x, "-o", x}, {}, 2, x + ": is the input; refusing to write onto it"},
        {{x, "--raw", dotted}, {}, 2, dotted + ": is the input; refusing to write onto it"},
        {{x, "-o", link.string()},
         {},
         2,
         link.string() + ": is the input; refusing to write onto it"},
        {{"-", "-o", x}, cap, 2, x + ": is the input; refusing to write onto it"},
        {{x, "-o", csv, "--raw", csv}, {}, 2, csv + ": named by both -o and --raw"},
        {{x, "-o", new_csv, "--raw", round_about},
         {},
         2,
         round_about + ": named by both -o and --raw"},
        // The tracks, likewise: never onto the input, never onto another
        // output, and nothing created when the input is missing.
        {{missing, "--kml", csv, "--gpx", raw},
         {},
         1,
         missing + ": cannot open: No such file or directory"},
        {{x, "--gpx", x}, {}, 2, x + ": is the input; refusing to write onto it"},
        {{x, "-o", csv, "--kml", csv}, {}, 2, csv + ": named by both -o and --kml"},
        {{x, "--kml", raw, "--gpx", raw}, {}, 2, raw + ": named by both --kml and --gpx"},
        // --kml takes a file, which is easily the capture meant as input:
        // a file that is not a track is never replaced by one.
        {{"--kml", x, "-o", new_csv},
         {},
         2,
         x + ": exists and is not a KML or GPX document; refusing to replace it with the --kml "
             "track"},
        {{"--gpx", csv, x},
         {},
         2,
         csv + ": exists and is not a KML or GPX document; refusing to replace it with the --gpx "
               "track"},
    };
    for (const UntouchedCase& c : cases) {
        write_file(prev_csv, {'o', 'l', 'd', '\n'});
        write_file(prev_raw, ex::llh_pos);
        const Outcome r = run(c.args, c.input);
        const std::string shown = joined(c.args) + (c.input.empty() ? "" : " <" + c.input.string());
        EXPECT_EQ(r.status, c.status) << shown;
        EXPECT_EQ(r.out, "") << shown;
        EXPECT_EQ(r.err.rfind("kestrin_decode: " + c.err, 0), 0u) << shown << ": " << r.err;
        EXPECT_EQ(text_lines(r.err).size(), 1u) << shown << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << ": " << r.err;
        EXPECT_EQ(slurp(cap), capture_bytes) << shown;
        EXPECT_EQ(slurp(prev_csv), "old\n") << shown;
        EXPECT_EQ(slurp(prev_raw), capture_bytes) << shown;
        EXPECT_FALSE(fs::exists(dir_ / "new.csv")) << shown;
    }
}

// The 10-bit week is placed as kestrin_report places it: in the era nearest
// the capture's date, or in the one --week-era names. A 2023 capture (week
// 2260, 10-bit 212) copied in 2026 is dated 2023, not 2042; dated so far
// from its frames that the era is a guess, the run says so on standard
// error.
TEST_F(KestrinDecode, WeeksArePlacedNearTheCapturesDateOrInTheEraGiven) {
    const Bytes frame = ex::patched(ex::llh_pos, 7, {0x15, 0xD4});  // week 212, position fixed
    const fs::path cap = capture(cat({frame, frame}));
    const auto dated = [&cap](int year) {
        // Unix seconds of 1 January of year (a plain count of days is enough here).
        const auto days = static_cast<long long>((year - 1970) * 365 + (year - 1969) / 4);
        const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(days * 86400));
        fs::last_write_time(
            cap, std::chrono::time_point_cast<fs::file_time_type::duration>(
                     when - std::chrono::system_clock::now() + fs::file_time_type::clock::now()));
    };
    struct Case {
        int file_year;
        std::vector<std::string> extra;
        std::string year;  // of the RMC date
        bool guess;        // a note on standard error
    };
    const Case cases[] = {
        {2026, {}, "23", false},
        {2024, {}, "23", false},
        {2033, {}, "23", true},  // 9.5 years from the frames: nearer than 2042, but far
        {2033, {"--week-era", "3"}, "42", false},
        {2026, {"--week-era", "2"}, "23", false},
        {2026, {"--week-era", "1"}, "03", false},
    };
    for (const Case& c : cases) {
        dated(c.file_year);
        std::vector<std::string> args{"--nmea", cap.string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Outcome r = run(args);
        ASSERT_EQ(r.status, 0) << joined(args) << ": " << r.err;
        const std::size_t rmc = r.out.find("$GPRMC,");
        ASSERT_NE(rmc, std::string::npos) << r.out;
        std::vector<std::string> fields;
        std::stringstream line(r.out.substr(rmc, r.out.find('*', rmc) - rmc));
        for (std::string f; std::getline(line, f, ',');) {
            fields.push_back(f);
        }
        ASSERT_GT(fields.size(), 9u);
        EXPECT_EQ(fields[9].substr(4), c.year) << c.file_year << " " << joined(c.extra);
        EXPECT_EQ(r.err.find("a guess; --week-era N") != std::string::npos, c.guess)
            << c.file_year << ": " << r.err;
    }
    EXPECT_EQ(run({"--week-era", "64", cap.string()}).status, 2);
}

// An LLH frame's longitude field spans +-256 degrees: 200 degrees east is
// written as 160 degrees west in JSON and the map formats. The records stay
// the window's log lines for the same bytes.
TEST_F(KestrinDecode, LongitudesAreWrittenWithin180) {
    // Longitude 200 degrees: 200 * 2^23 as a little-endian 32-bit count.
    const Bytes east = ex::patched(ex::llh_pos, 13, {0x00, 0x00, 0x00, 0x64});
    const fs::path cap = capture(east);
    const Outcome json = run({"--json", cap.string()});
    EXPECT_NE(json.out.find("-160"), std::string::npos) << json.out;
    EXPECT_EQ(json.out.find("200"), std::string::npos) << json.out;

    // Every output of the program over the field's whole range: the records
    // raw, JSON, sentences and both tracks within -180..180.
    struct Case {
        Bytes field;         // the longitude's 32-bit count, little-endian
        std::string record;  // as the window and its log show it
        double lon;          // as every other output writes it
        std::string nmea;    // GGA's longitude and hemisphere
        std::string track;   // KML's and GPX's text
    };
    const Case cases[] = {
        {{0x00, 0x00, 0x00, 0x64}, "200.00000000", -160.0, "16000.00000,W", "-160.00000000"},
        {{0xFF, 0xFF, 0xFF, 0x7F},
         "255.99999988",
         255.99999988079071 - 360,
         "10400.00001,W",
         "-104.00000012"},
        {{0x00, 0x00, 0x00, 0x9C}, "-200.00000000", 160.0, "16000.00000,E", "160.00000000"},
        {{0x00, 0x00, 0x00, 0x80}, "-256.00000000", 104.0, "10400.00000,E", "104.00000000"},
        {{0x00, 0x00, 0x00, 0x5A}, "180.00000000", 180.0, "18000.00000,E", "180.00000000"},
        {{0x00, 0x00, 0x00, 0xA6}, "-180.00000000", -180.0, "18000.00000,W", "-180.00000000"},
    };
    for (const Case& c : cases) {
        const fs::path bin = capture(ex::patched(ex::llh_pos, 13, c.field));
        const Outcome records = run({bin.string()});
        EXPECT_NE(records.out.find(", " + c.record + ","), std::string::npos) << records.out;
        const Outcome j =
            run({"--json", "--kml", "t.kml", "--gpx", "t.gpx", "-o", "j.txt", bin.string()});
        ASSERT_EQ(j.status, 0) << j.err;
        const std::string text = slurp(dir_ / "j.txt");
        const std::size_t at = text.find("\"lon_deg\":");
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_NEAR(std::stod(text.substr(at + 10)), c.lon, 1e-9) << text;
        const Outcome nmea = run({"--nmea", bin.string()});
        EXPECT_NE(nmea.out.find("," + c.nmea + ","), std::string::npos) << nmea.out;
        EXPECT_NE(slurp(dir_ / "t.kml").find(">" + c.track + ",50.00000000,300.250\n"),
                  std::string::npos)
            << slurp(dir_ / "t.kml");
        EXPECT_NE(slurp(dir_ / "t.gpx").find(" lon=\"" + c.track + "\""), std::string::npos)
            << slurp(dir_ / "t.gpx");
    }
}

TEST_F(KestrinDecode, NamesInErrorLinesCannotSplitTheLine) {
    const std::string name = (dir_ / "two\nlines\x1b[2J.bin").string();
    // The system's reason for this name: no such file on POSIX; on Windows,
    // which allows no control character in a file name, an invalid one.
    errno = 0;
    EXPECT_EQ(std::fopen(name.c_str(), "rb"), nullptr);
    const std::string reason = std::strerror(errno);
#ifndef _WIN32
    EXPECT_EQ(reason, "No such file or directory");
#endif
    const Outcome r = run({name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, native_lines("kestrin_decode: " + (dir_ / "two").string() +
                                  "\\x0Alines\\x1B[2J.bin: cannot open: " + reason + "\n"));
}

TEST(Printable, ControlBytesBecomeHexEscapes) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"COM3", "COM3"},
        {"/dev/ttyUSB0 (x)", "/dev/ttyUSB0 (x)"},
        {"a\nb", "a\\x0Ab"},
        {"\r\n", "\\x0D\\x0A"},
        {std::string("nul\0", 4), "nul\\x00"},
        {"\x1b[31mred", "\\x1B[31mred"},
        {"del\x7f", "del\\x7F"},
        {"\x1f \x20", "\\x1F  "},
        {"caf\xc3\xa9", "caf\xc3\xa9"},  // UTF-8 stays as it is
        {"\xf0\x9f\x98\x80!", "\xf0\x9f\x98\x80!"},
        // Bytes that are not UTF-8 are escaped too, not dropped: a lone
        // byte, a sequence cut short, a surrogate, an overlong form.
        {"caf\xe9", "caf\\xE9"},
        {"\xc3\xa9\xc3", "\xc3\xa9\\xC3"},
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},
        {"\xc0\xaf", "\\xC0\\xAF"},
        {"back\\slash", "back\\slash"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kestrin::printable(c.in), c.out) << c.in;
    }
}

// A live run puts what it wrote on the disk at most once a second, only when
// something was written since, and at the end.
TEST(SessionSync, SyncsWhatWasWrittenAtMostOnceASecond) {
    using namespace std::chrono_literals;
    std::ostringstream out;
    std::ostringstream raw;
    int syncs = 0;
    kestrin::Session session(kestrin::OutputMode::records, out, &raw, true, [&syncs] {
        ++syncs;
        return true;
    });
    const auto t0 = kestrin::Session::Clock::now();
    const std::uint8_t byte = 0x00;
    const struct {
        bool feed;
        std::chrono::milliseconds at;
        int syncs;
    } steps[] = {
        {false, 1500ms, 0},  // nothing written yet
        {true, 1600ms, 1},   // written, a second since the start
        {true, 1700ms, 1},   // written again, too soon
        {false, 2500ms, 1},  // still too soon
        {false, 2600ms, 2},  // a second after the last: the rest goes out
        {false, 9000ms, 2},  // nothing new
        {true, 9100ms, 3},
    };
    for (const auto& s : steps) {
        if (s.feed) {
            ASSERT_TRUE(session.feed(&byte, 1));
        }
        EXPECT_TRUE(session.keep_synced(t0 + s.at));
        EXPECT_EQ(syncs, s.syncs) << s.at.count() << " ms";
    }
    EXPECT_TRUE(session.finish());
    EXPECT_EQ(syncs, 4) << "the end syncs too";
    EXPECT_EQ(raw.str(), std::string(3, '\0'));

    // A failing sync is a failed run; a file run never syncs.
    kestrin::Session failing(kestrin::OutputMode::records, out, &raw, true, [] { return false; });
    ASSERT_TRUE(failing.feed(&byte, 1));
    EXPECT_FALSE(failing.keep_synced(kestrin::Session::Clock::now() + 2s));
    EXPECT_FALSE(failing.finish());
    int file_syncs = 0;
    kestrin::Session file_run(kestrin::OutputMode::records, out, &raw, false, [&file_syncs] {
        ++file_syncs;
        return true;
    });
    ASSERT_TRUE(file_run.feed(&byte, 1));
    EXPECT_TRUE(file_run.keep_synced(kestrin::Session::Clock::now() + 2s));
    EXPECT_TRUE(file_run.finish());
    EXPECT_EQ(file_syncs, 0);
}

}  // namespace
