/*
 * Follows a position frame from raw bytes to a line in the log: decode_position yields a
 * PositionFrame, measurement_record or put_measurement_record turns it into text, and msg_dec
 * shows that text in a DecoderDisplay and passes it to a Logging. The record tests compare the
 * text with stored examples and with printf_record, which serves as the reference. The log tests
 * write real files in a folder of their own. A Logging must be opened before text reaches the
 * disk; while closed it accepts writes without effect.
 */
#include "decoder/measurement_log.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "decoder/decoder_display.h"
#include "tests/decoder/example_frames.h"
#include "tests/decoder/printf_record.h"
#include "tests/fault/widest_frames.h"

namespace {

namespace fs = std::filesystem;
using kestrin::DecoderDisplay;
using kestrin::Logging;
using kestrin_test::Bytes;
using kestrin_test::patched;
namespace ex = kestrin_test;

// A frame that does not decode is reported with EXPECT_TRUE, since the ASSERT_ macros need a void
// function. The empty string returned then avoids dereferencing an empty optional.
std::string record_of(const Bytes& frame) {
    const auto p = kestrin::decode_position(frame.data(), frame.size());
    EXPECT_TRUE(p.has_value());
    return p ? kestrin::measurement_record(*p) : std::string();
}

// Read as text, as the log is written: the platform's line end (CR LF on
// Windows) comes back as "\n", so the expectations hold on both.
std::string read_file(const fs::path& path) {
    // A file that cannot be opened also reads as an empty string, so a result of "" does not prove
    // that the file exists.
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh folder per test, removed afterwards.
class LogFile : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(::testing::TempDir()) / (std::string("kestrin_log_") + info->name());
        // Clears what an aborted run may have left, since the folder name depends on the test name
        // alone and is the same in every run.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

// ---------------------------------------------------------------- records

TEST(MeasurementRecord, ExampleRecordsCharacterForCharacter) {
    const std::pair<const Bytes*, const std::string*> cases[] = {
        {&ex::llh_pos, &ex::llh_pos_record},
        {&ex::ecef_pos, &ex::ecef_pos_record},
        {&ex::ecef_pos_velocity, &ex::ecef_pos_velocity_record},
        {&ex::ecef_pos_velocity_status, &ex::ecef_pos_velocity_status_record},
    };
    for (const auto& [frame, record] : cases) {
        EXPECT_EQ(record_of(*frame), *record);
        DecoderDisplay d;
        // show_frame returns an optional, and an empty one never equals a string, so this also
        // checks that the frame yielded a record at all.
        EXPECT_EQ(kestrin::show_frame(frame->data(), frame->size(), d), *record);
        EXPECT_EQ(d.log_msg, *record);
    }
}

// The temperature byte is signed and counts half degrees: 0xF9 is -7, hence -3.5 C, and dropping
// the fraction gives -3 where rounding down would give -4. For -0.5 C the result is 0 without a
// minus sign. Offset 65 is the last byte before the CRC.
TEST(MeasurementRecord, TemperatureTruncatedTowardZero) {
    const std::pair<std::uint8_t, const char*> cases[] = {
        {0xFF, ", 3.30,   0"},  // -0.5 C
        {0xF9, ", 3.30,  -3"},  // -3.5 C
        {0x2F, ", 3.30,  23"},  // 23.5 C
        {0x80, ", 3.30, -64"}, {0x7F, ", 3.30,  63"},
    };
    for (const auto& [byte, tail] : cases) {
        const std::string r = record_of(patched(ex::ecef_pos_velocity_status, 65, {byte}));
        const std::string t = tail;
        // Must stop the test here: the subtraction below is unsigned and would wrap for a record
        // shorter than the tail, making substr throw.
        ASSERT_GE(r.size(), t.size());
        EXPECT_EQ(r.substr(r.size() - t.size()), t);
    }
}

TEST(MeasurementRecord, ValuesWiderThanTheirFormatAreNotCut) {
    const std::string r =
        record_of(patched(ex::ecef_pos_velocity, 9, {0x00, 0x00, 0x00, 0x80}));  // x -8388608 m
    // x is a little-endian signed count of 1/256 m, so 0x80000000 is -2^31 / 256 = -8388608. The
    // 39 characters end with the minus sign of y, which shows that the next field follows the wide
    // one intact.
    EXPECT_EQ(r.substr(0, 39), " 345600.000000000, 300, -8388608.000, -");
}

// The frames with the widest value of every field, frames of all zeros and
// all ones, and random frames of each position kind: the record built in
// place, and through measurement_record, is printf's, byte for byte.
TEST(MeasurementRecord, BuiltInPlaceAsPrintfWritesIt) {
    std::vector<Bytes> frames = {ex::llh_pos,           ex::ecef_pos,
                                 ex::ecef_pos_velocity, ex::ecef_pos_velocity_status,
                                 ex::widest_llh,        ex::make_widest_status()};
    // The fixed seed produces the same frames in every run, so a failure can be repeated.
    std::mt19937 rng(28);
    for (const std::uint8_t length :
         {std::uint8_t{23}, std::uint8_t{24}, std::uint8_t{35}, std::uint8_t{67}}) {
        // A fill of -1 selects random content and runs 2000 times, the constant fills once each.
        // Four lengths thus add 4 * (4 + 2000) = 8016 frames to the six above.
        for (const int fill : {0x00, 0xFF, 0x80, 0x7F, -1}) {
            for (int n = 0; n < (fill < 0 ? 2000 : 1); ++n) {
                // One byte short of length, because with_crc appends the last one. The first two
                // bytes are then overwritten so that every fill still forms a frame of the wanted
                // kind.
                Bytes f(length - 1u, static_cast<std::uint8_t>(fill));
                f[0] = 0x70;
                f[1] = length;
                for (std::size_t i = 2; fill < 0 && i < f.size(); ++i) {
                    f[i] = static_cast<std::uint8_t>(rng());
                }
                frames.push_back(ex::with_crc(f));
            }
        }
    }
    for (const Bytes& f : frames) {
        const auto p = kestrin::decode_position(f.data(), f.size());
        ASSERT_TRUE(p.has_value());
        const std::string expected = ex::printf_record(*p);
        EXPECT_EQ(kestrin::measurement_record(*p), expected);
        // One byte more than the largest record, filled with a marker, so that even a record of
        // full length is followed by a marker to check. A terminating zero would be noticed too.
        std::string buf(kestrin::measurement_record_max + 1, '\x01');
        char* end = kestrin::put_measurement_record(&buf[0], *p);
        ASSERT_EQ(std::string(buf.data(), end), expected);
        EXPECT_EQ(buf[expected.size()], '\x01');  // nothing written past the end
    }
}

// A record read back from a file may carry any value; the largest of every
// field still fits measurement_record_max and is still printf's.
TEST(MeasurementRecord, ExtremeValuesFitTheBuffer) {
    kestrin::PositionFrame p;
    p.kind = kestrin::FrameKind::ecef_pos_velocity_status;
    // The lowest double prints 309 digits before the decimal point plus a sign, and INT_MIN is one
    // character longer than INT_MAX, so negative extremes give the longest text.
    p.tow = p.x = p.y = p.z = p.pdop = p.vx = p.vy = p.vz = p.gdop = p.rx_u =
        -1.7976931348623157e308;
    p.wn = p.pos_stat = p.sats = p.propag_time = p.rx_i = INT_MIN;
    p.ant_current = true;
    p.rx_temp = -2147483648.0;
    for (kestrin::ChannelEntry& c : p.channels) {
        c = {255, 255, true, true};
    }
    const std::string expected = ex::printf_record(p);
    // Has to be an ASSERT: the buffer below is exactly this large, and a longer record would run
    // past its end.
    ASSERT_LE(expected.size(), kestrin::measurement_record_max);
    std::vector<char> buf(kestrin::measurement_record_max);
    EXPECT_EQ(std::string(buf.data(), kestrin::put_measurement_record(buf.data(), p)), expected);
}

// Qt sets the C library locale from the environment; records must not
// follow it. Runs where a decimal-comma locale is installed.
TEST(MeasurementRecord, SameUnderADecimalCommaLocale) {
    // Copied into a string because later setlocale calls may overwrite the text behind the
    // returned pointer.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    const char* chosen = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            chosen = name;
            break;
        }
    }
    // A failed setlocale leaves the locale unchanged, so there is nothing to restore before
    // skipping.
    if (chosen == nullptr) {
        GTEST_SKIP() << "no decimal-comma locale installed";
    }
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    const std::string comma_probe = probe;
    std::string records[4];
    const Bytes* frames[] = {&ex::llh_pos, &ex::ecef_pos, &ex::ecef_pos_velocity,
                             &ex::ecef_pos_velocity_status};
    // The display is reused for all four frames, so the PDOP and voltage texts read after the loop
    // come from the last one.
    DecoderDisplay d;
    for (int i = 0; i < 4; ++i) {
        kestrin::show_frame(frames[i]->data(), frames[i]->size(), d);
        records[i] = d.log_msg;
    }
    const std::string pdop = d.d_pdop;
    const std::string voltage = d.d_voltage;
    // Restored before the first assertion, since a failing ASSERT leaves the function and would
    // pass the comma locale on to later tests.
    std::setlocale(LC_ALL, saved.c_str());

    ASSERT_EQ(comma_probe, "1,5") << chosen << " did not switch the decimal point";
    EXPECT_EQ(records[0], ex::llh_pos_record);
    EXPECT_EQ(records[1], ex::ecef_pos_record);
    EXPECT_EQ(records[2], ex::ecef_pos_velocity_record);
    EXPECT_EQ(records[3], ex::ecef_pos_velocity_status_record);
    EXPECT_EQ(pdop, "PDOP: 2.0");
    EXPECT_EQ(voltage, "Supply Voltage: 3.3 V");
}

// ---------------------------------------------------------------- Logging

TEST_F(LogFile, RecordsOfPositionFramesOnlyOnePerLine) {
    Logging logf;
    ASSERT_TRUE(logf.open(path("log.csv")));
    EXPECT_TRUE(logf.f());
    DecoderDisplay d;
    const Bytes frames[] = {ex::settings_report,
                            ex::llh_pos,
                            ex::error_report_5,
                            {0x70, 0x05, 0x00, 0x00, 0xF2},
                            ex::ecef_pos_velocity_status};
    for (const Bytes& f : frames) {
        kestrin::msg_dec(f.data(), f.size(), d, logf);
    }
    EXPECT_EQ(d.log_msg, ex::ecef_pos_velocity_status_record);
    logf.close();
    EXPECT_FALSE(logf.f());
    EXPECT_EQ(read_file(path("log.csv")),
              ex::llh_pos_record + "\n" + ex::ecef_pos_velocity_status_record + "\n");
}

TEST_F(LogFile, ErrorAndSettingsReportsLeaveTheRecordShown) {
    Logging logf;
    DecoderDisplay d;
    // The log is never opened here; msg_dec still updates the display.
    kestrin::msg_dec(ex::llh_pos.data(), ex::llh_pos.size(), d, logf);
    kestrin::msg_dec(ex::error_report_5.data(), ex::error_report_5.size(), d, logf);
    kestrin::msg_dec(ex::settings_report.data(), ex::settings_report.size(), d, logf);
    EXPECT_EQ(d.log_msg, ex::llh_pos_record);
}

TEST_F(LogFile, EachWriteIsOnDiskBeforeClose) {
    Logging logf;
    ASSERT_TRUE(logf.open(path("live.csv")));
    EXPECT_TRUE(logf.write(ex::llh_pos_record + "\n"));
    // Read while the log is still open, so text held back in a buffer would be missing.
    EXPECT_EQ(read_file(path("live.csv")), ex::llh_pos_record + "\n");
    EXPECT_TRUE(logf.write("x\n"));
    EXPECT_EQ(read_file(path("live.csv")), ex::llh_pos_record + "\nx\n");
}

TEST_F(LogFile, OpeningEmptiesAnExistingFileEveryTime) {
    // The temporary stream closes at the end of this statement, so the old contents are on disk
    // before the log opens the file.
    std::ofstream(path("old.csv")) << "old contents\n";
    Logging logf;
    ASSERT_TRUE(logf.open(path("old.csv")));
    EXPECT_EQ(read_file(path("old.csv")), "");
    logf.write("first\n");
    logf.close();
    ASSERT_TRUE(logf.open(path("old.csv")));
    logf.write("second\n");
    logf.close();
    EXPECT_EQ(read_file(path("old.csv")), "second\n");
}

TEST_F(LogFile, FailedOpenLeavesTheHolderClosed) {
    // An empty name, a file in a folder that does not exist, and a folder in place of a file.
    const std::string cases[] = {"", path("missing/folder/log.csv"), dir_.string()};
    for (const std::string& name : cases) {
        Logging logf;
        EXPECT_FALSE(logf.open(name)) << name;
        EXPECT_FALSE(logf.f());
        EXPECT_TRUE(logf.write("nothing\n"));  // closed: a harmless no-op
        logf.close();
        logf.close();
    }
    // A failed open must not have created the missing folder either.
    EXPECT_FALSE(fs::exists(path("missing")));
}

TEST_F(LogFile, SecondOpenKeepsTheFirstFile) {
    Logging logf;
    ASSERT_TRUE(logf.open(path("a.csv")));
    // Refused while a file is open, and before b.csv is created; the caller has to close first.
    EXPECT_FALSE(logf.open(path("b.csv")));
    EXPECT_TRUE(logf.f());
    EXPECT_EQ(logf.fname(), path("a.csv"));
    logf.write("kept\n");
    logf.close();
    EXPECT_EQ(read_file(path("a.csv")), "kept\n");
    EXPECT_FALSE(fs::exists(path("b.csv")));
}

TEST_F(LogFile, NonAsciiPath) {
    const std::string name = path("Messung_\xC3\xA9t\xC3\xA9.csv");  // UTF-8 "été"
    Logging logf;
    ASSERT_TRUE(logf.open(name));
    logf.write("r\n");
    logf.close();
    // u8path takes the bytes as UTF-8 even where the native narrow encoding differs, as on
    // Windows, so the file is found under the intended name.
    EXPECT_EQ(read_file(fs::u8path(name)), "r\n");
}

TEST(Logging, WriteToAFullDeviceReportsFailure) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    Logging logf;
    // On Linux this device opens normally but fails each write with "no space left", which
    // separates write failures from open failures.
    ASSERT_TRUE(logf.open("/dev/full"));
    EXPECT_FALSE(logf.write(ex::llh_pos_record + "\n"));
    EXPECT_TRUE(logf.write_failed());
    EXPECT_FALSE(logf.write("again\n"));  // each record gets its own attempt and report
    EXPECT_TRUE(logf.f());                // the file stays open; the caller decides
    DecoderDisplay d;
    EXPECT_TRUE(kestrin::msg_dec(ex::llh_pos.data(), ex::llh_pos.size(), d, logf));
    EXPECT_TRUE(logf.write_failed());
    logf.close();
    EXPECT_FALSE(logf.f());
}

}  // namespace
