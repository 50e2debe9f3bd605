// Reading measurement records back: the inverse of the record writer.
#include "decoder/record_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/measurement_log.h"
#include "decoder/message_set.h"
#include "tests/decoder/example_frames.h"
#include "tools/kestrin_sim/frame_encoder.h"
#include "tools/kestrin_sim/simulator.h"

namespace {

using kestrin::FrameKind;
using kestrin::PositionFrame;

// The decoder's result is dereferenced without a test, so a caller must pass a frame that decodes.
PositionFrame decoded(const kestrin_test::Bytes& f) {
    return *kestrin::decode_position(f.data(), f.size());
}

// The example frames of every kind, the ECEF_POS one made from the
// ECEF_POS_VELOCITY frame's first 23 bytes.
std::vector<PositionFrame> example_positions() {
    using namespace kestrin_test;
    // The copy is changed below, which leaves the shared example frame as it was for its own
    // decoding.
    Bytes ecef_pos(ecef_pos_velocity.begin(), ecef_pos_velocity.begin() + 23);
    // Byte 1 is the length of the whole frame: the 23 bytes kept here and one of CRC make 24.
    ecef_pos[1] = 24;
    // Other tests pick from this list by index, 0 for the LLH_POS frame and 3 for the
    // ECEF_POS_VELOCITY_STATUS one, so the order has to stay.
    return {decoded(llh_pos), decoded(with_crc(ecef_pos)), decoded(ecef_pos_velocity),
            decoded(ecef_pos_velocity_status)};
}

// Checks both directions: the frame read back must match the one written field by field, and
// writing it again must give the same text. The fields are compared as well because equal text
// alone would not show a value filed under the wrong field or kind.
TEST(RecordReader, ExampleRecordsGiveTheirFramesBack) {
    for (const PositionFrame& sent : example_positions()) {
        const std::string record = kestrin::measurement_record(sent);
        std::string error;
        const auto read = kestrin::read_measurement_record(record, error);
        ASSERT_TRUE(read) << record << ": " << error;
        EXPECT_EQ(read->kind, sent.kind) << record;
        EXPECT_EQ(read->tow, sent.tow);
        EXPECT_EQ(read->wn, sent.wn);
        for (int i = 0; i < 3; ++i) {
            // The raw integers are compared exactly, so the decimals in the record must lead back
            // to the very wire value and not just to a close one.
            EXPECT_EQ(read->raw_pos[i], sent.raw_pos[i]) << record;
        }
        // From here on nothing depends on the kind: a field that a record does not carry must read
        // back as decoding the frame left it.
        EXPECT_EQ(read->pdop_raw, sent.pdop_raw);
        EXPECT_EQ(read->status, sent.status) << record;
        EXPECT_EQ(read->pos_stat, sent.pos_stat);
        EXPECT_EQ(read->rx_i, sent.rx_i);
        EXPECT_EQ(read->vz, sent.vz);
        for (std::size_t k = 0; k < sent.channels.size(); ++k) {
            EXPECT_EQ(read->channels[k].prn, sent.channels[k].prn);
            EXPECT_EQ(read->channels[k].cn0, sent.channels[k].cn0);
            EXPECT_EQ(read->channels[k].pvt, sent.channels[k].pvt);
            EXPECT_EQ(read->channels[k].verif, sent.channels[k].verif);
        }
        // The temperature is left out of these comparisons because the record keeps only its whole
        // degrees.
        EXPECT_EQ(read->rx_u, sent.rx_u);
        EXPECT_EQ(kestrin::measurement_record(*read), record);
    }
}

// Every frame the simulator sends over a few hours, of each kind: writing
// the record of what was read gives the same line, character for character.
TEST(RecordReader, RoundTripOfSimulatedFrames) {
    kestrin::sim::Simulator sim({});
    kestrin::sim::SimOutput out;
    // 2348 whole weeks of 604800 s, so the run starts at TOW 0. The wire holds the week modulo
    // 1024: 2348 - 2 * 1024 = 300.
    const double t0 = 2348 * 604800.0;
    sim.start(t0, out);
    int checked = 0;
    for (double t = 0; t < 4 * 3600; t += 37) {
        kestrin::sim::Fix fix = sim.fix_at(t0 + t);
        // The time step of 37 s leaves 1 when divided by 9, so successive steps take the
        // temperature through all nine values from -3.5 to 4.5 and then start again. Among them is
        // -0.5, whose whole degrees are zero.
        fix.rx_temp = -3.5 + (static_cast<int>(t) % 9);  // half degrees and the sign
        for (int code = 1; code <= 4; ++code) {
            const auto frame = kestrin::sim::encode_position(code, fix);
            // Encoding and decoding first leaves in sent only what the wire fields can hold, so
            // the comparison is not upset by the fix's finer values.
            const PositionFrame sent = decoded(frame);
            const std::string record = kestrin::measurement_record(sent);
            std::string error;
            const auto read = kestrin::read_measurement_record(record, error);
            ASSERT_TRUE(read) << record << ": " << error;
            ASSERT_EQ(kestrin::measurement_record(*read), record);
            ASSERT_EQ(read->kind, sent.kind);
            ++checked;
        }
    }
    // Guards against a loop that hardly ran: t takes 390 values (0 to 14393), and four kinds each
    // make 1560 frames.
    EXPECT_GT(checked, 1000);
}

TEST(RecordReader, TemperatureComesBackTruncatedAndCrIsAccepted) {
    PositionFrame p = example_positions()[3];
    // -3.5 tells truncation toward zero, which gives -3, from rounding down, which would give -4.
    p.rx_temp = -3.5;
    std::string error;
    // The added "\r" is what remains on a line of a CRLF file once it has been split at "\n".
    const auto read =
        kestrin::read_measurement_record(kestrin::measurement_record(p) + "\r", error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->rx_temp, -3.0);
}

TEST(RecordReader, RefusesWhatIsNotARecord) {
    const std::string llh = kestrin::measurement_record(example_positions()[0]);
    const std::string status = kestrin::measurement_record(example_positions()[3]);
    struct Case {
        std::string line;
        std::string error;  // part of the reason given
    };
    // Values are counted from 1 and by their commas, so an empty line has one value and a trailing
    // comma makes an eleventh. Limits are tried just past the end: week 1024 where 1023 is the
    // last, position state 4 where 3 is accepted. The C/N0 case replaces the nine characters "31,
    // 45.00" in a good 77-value record, and 1e400 is more than a double can hold.
    const Case cases[] = {
        {"", "has 1 values"},
        {"hello, world", "has 2 values"},
        {llh + ", 7", "has 11 values"},
        {" 345600.000000000, 300,  50.00000000, -14.50000000,  300.2500000,  1.50, 3, 7, 1, x",
         "value 10 (propagation time) is not a number"},
        {" 345600.000000000, 300,  50.00000000, -14.50000000,  300.2500000,  1.50, 4, 7, 1, 1",
         "value 7 (position state) is out of range"},
        {" 345600.000000000, 1024,  50.00000000, -14.50000000,  300.2500000,  1.50, 3, 7, 1, 1",
         "value 2 (week number) is out of range"},
        {" 345600.000000000, 300,  50.00000000, -14.50000000,  300.2500000,  1.50, 3, 7.5, 1, 1",
         "value 8 (satellites) is not a whole number"},
        {" 345600.000000000, 300,  50.00000000, -14.50000000,  300.2500000,  1.50, 3, 7, 1, 1,",
         "has 11 values"},
        {" 345600.000000000, 300,  50.00000000, -14.50000000,  ,  1.50, 3, 7, 1, 1",
         "value 5 (height) is not a number"},
        {status.substr(0, status.find("31, 45.00")) + "31, 64.00" +
             status.substr(status.find("31, 45.00") + 9),
         "value 17 (C/N0) is out of range"},
        {status.substr(0, status.rfind(',')) + ", 1e400", "value 77 (temperature)"},
    };
    for (const Case& c : cases) {
        // A new string for each case keeps an earlier reason from satisfying the search below.
        std::string error;
        EXPECT_FALSE(kestrin::read_measurement_record(c.line, error)) << c.line;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.line << " gave: " << error;
    }
}

// The two ten-value kinds are told apart by what their positions can be,
// not by their decimals: a line passed through a spreadsheet keeps its kind,
// and a line without a position is left for its file to place.
TEST(RecordReader, TellsLlhFromEcefByThePositionValues) {
    std::string error;
    const auto llh = kestrin::read_measurement_record(
        " 345600.000000000, 300,  50.00000000, -14.50000000,  300.2500000,  1.50, 3, 7, 1, 1",
        error);
    const auto ecef = kestrin::read_measurement_record(
        " 345600.000000000, 300,  3980000.500, -1000000.250,  4966000.000,  2.00, 2, 5, 0, 0",
        error);
    ASSERT_TRUE(llh && ecef) << error;
    EXPECT_EQ(llh->kind, FrameKind::llh_pos);
    // Latitude is held in steps of 2^-23 degree, so 50 degrees is 50 * 8388608 = 419430400.
    EXPECT_EQ(llh->raw_pos[0], 50 << 23);
    EXPECT_EQ(ecef->kind, FrameKind::ecef_pos);
    // ECEF coordinates are held in steps of 1/256 m: 3980000.5 m is 3980000 * 256 plus 128 for the
    // half metre.
    EXPECT_EQ(ecef->raw_pos[0], 3980000 * 256 + 128);

    struct Case {
        const char* line;
        FrameKind kind;
        double lon = 0;  // an LLH line's longitude as read, within -180..180
    };
    // Longitudes beyond half a turn are brought back by 360: 200 becomes -160 and -256 becomes
    // 104, while -180 stays. The all-zero position fits both kinds, so that line is still read but
    // its kind is unknown.
    const Case cases[] = {
        {"345600,300,50,-14.5,300.25,1.5,3,7,1,1", FrameKind::llh_pos, -14.5},
        {" 345600.000000000, 300,  -89.99999, 179.5,  0.000,  1.50, 2, 7, 1, 1", FrameKind::llh_pos,
         179.5},
        // The frame's longitude spans +-256 degrees, and so does its log.
        {" 345600.000000000, 300,  50.00000000, 255.99999988,  300.2500000,  1.50, 3, 7, 1, 1",
         FrameKind::llh_pos, 255.99999988 - 360},
        {" 345600.000000000, 300,  50.00000000, -256.00000000,  300.2500000,  1.50, 3, 7, 1, 1",
         FrameKind::llh_pos, 104},
        {" 345600.000000000, 300,  50.00000000, 200.00000000,  0.0000000,  1.50, 3, 7, 1, 1",
         FrameKind::llh_pos, -160},
        {" 345600.000000000, 300,  50.00000000, -180.00000000,  0.0000000,  1.50, 3, 7, 1, 1",
         FrameKind::llh_pos, -180},
        {"345600,300,3980000.5,-1000000.25,4966000,2,2,5,0,0", FrameKind::ecef_pos},
        {" 345600.000000000, 300,  50.00000000, -14.50000000,  -3.0000000,  1.50, 2, 7, 1, 1",
         FrameKind::ecef_pos},  // below the ellipsoid: not an LLH_POS height
        {" 345600.000000000, 300,  0.000, 0.000, 0.000,  0.00, 0, 0, 1, 0", FrameKind::unknown},
    };
    for (const Case& c : cases) {
        const auto read = kestrin::read_measurement_record(c.line, error);
        ASSERT_TRUE(read) << c.line << ": " << error;
        EXPECT_EQ(read->kind, c.kind) << c.line;
        if (c.kind == FrameKind::llh_pos) {
            // The text 255.99999988 stands for 256 - 2^-23, about 255.9999998808. That difference
            // of 8e-10 passes the tolerance, but an error of one raw step, about 1.2e-7 degrees,
            // does not.
            EXPECT_NEAR(read->lon, c.lon, 1e-9) << c.line;
        }
    }
}

}  // namespace
