/*
 * Checks how position fixes, receiver settings and errors are packed into binary frames. The
 * encoders' output is compared with fixed bytes, or sent through the real frame reader and decoder
 * and compared as numbers. The second way shows what a receiving program would see once a value
 * has been scaled, limited and unpacked. through_reader joins the two halves and also proves the
 * length and CRC, since the reader delivers a frame only when it is complete.
 */
#include "tools/kestrin_sim/frame_encoder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "decoder/frame_reader.h"
#include "decoder/message_set.h"
#include "tools/kestrin_sim/receiver_state.h"

using kestrin::sim::Fix;
using kestrin::sim::Frame;

namespace {

// Bytes the decoder documentation gives for these values.
TEST(FrameEncoder, BuildsTheDocumentedFrames) {
    // The values are exact in the frame's units, so no rounding hides in the expected bytes:
    // latitude 50.0 * 2^23 is 0x19000000, height 300.25 * 4 is 1201 or 0x04B1, PDOP 1.5 * 4 is 6.
    // Multi-byte fields go out low byte first.
    Fix llh;
    llh.tow = 345600.0;
    llh.wn = 300;
    llh.lat = 50.0;
    llh.lon = -14.5;
    llh.h = 300.25;
    llh.pdop = 1.5;
    llh.sats = 7;
    llh.verified = true;
    llh.ant_current = true;
    llh.propag_time = 1;

    // Position counts in 1/256 and velocity in 1/512: x = 3980000.5 gives 0x3CBAE080, and vx =
    // -1.5 gives -768, sent as 00 FD FF. The flags stay at their defaults, so the status byte is
    // just the 5 satellites.
    Fix pv;
    pv.tow = 345600.0;
    pv.wn = 300;
    pv.x = 3980000.5;
    pv.y = -1000000.25;
    pv.z = 4966000.0;
    pv.pdop = 2.0;
    pv.sats = 5;
    pv.vx = -1.5;
    pv.vy = 0.25;
    pv.vz = 7.0;
    pv.gdop = 2.5;
    pv.rx_i = 120;

    // Only the antenna is set here, so the expected bytes also pin the defaults of
    // ReceiverSettings; changing a default changes this frame.
    kestrin::sim::ReceiverSettings settings;  // A001, Flight Model, message 4, 1 s
    settings.antenna = 1;

    // The second byte counts the whole frame, from the leading 0x70 to the closing check byte:
    // 0x17 for the 23 bytes of LLH_POS.
    const struct {
        const char* name;
        Frame got;
        Frame want;
    } cases[] = {
        {"error report", kestrin::sim::encode_error_report(1), {0x70, 0x04, 0x01, 0x34}},
        {"settings report",
         kestrin::sim::settings_report(settings),
         {0x70, 0x0C, 0x41, 0x30, 0x30, 0x31, 0x03, 0x04, 0x01, 0x00, 0x01, 0x73}},
        {"LLH_POS",
         kestrin::sim::encode_llh_pos(llh),
         {0x70, 0x17, 0x00, 0x00, 0x00, 0x00, 0x18, 0x55, 0x2C, 0x00, 0x00, 0x00,
          0x19, 0x00, 0x00, 0xC0, 0xF8, 0xB1, 0x04, 0x00, 0x06, 0x77, 0xB5}},
        {"ECEF_POS_VELOCITY",
         kestrin::sim::encode_ecef_pos_velocity(pv),
         {0x70, 0x23, 0x00, 0x00, 0x00, 0x00, 0x18, 0x55, 0x2C, 0x80, 0xE0, 0xBA,
          0x3C, 0xC0, 0xBF, 0xBD, 0xF0, 0x00, 0x70, 0xC6, 0x4B, 0x08, 0x05, 0x00,
          0xFD, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x0E, 0x00, 0x0A, 0x78, 0xFC}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.want) << c.name;
    }
}

// Codes 1 to 4 select a position frame; 0 and codes outside the range give an empty frame, not an
// error.
TEST(FrameEncoder, PositionFrameByMessageCode) {
    const Fix fix;
    const struct {
        int code;
        std::size_t length;
    } cases[] = {{0, 0}, {1, 23}, {2, 24}, {3, 35}, {4, 67}, {5, 0}, {-1, 0}};
    for (const auto& c : cases) {
        const Frame f = kestrin::sim::encode_position(c.code, fix);
        ASSERT_EQ(f.size(), c.length) << "code " << c.code;
        if (!f.empty()) {
            EXPECT_EQ(f[1], c.length) << "code " << c.code;
        }
    }
}

// The reader state is new on each call, so no bytes carry over between frames. On failure the
// result is empty and the test goes on, because ASSERT cannot be used in a function that returns a
// value; callers must check the decoded result before reading it.
Frame through_reader(const Frame& f) {
    kestrin::ComState cs;
    for (std::size_t i = 0; i < f.size(); ++i) {
        const kestrin::FrameStep step = kestrin::frame_reader_step(cs, f[i]);
        if (step == kestrin::FrameStep::frame_ready) {
            EXPECT_EQ(i + 1, f.size()) << "frame ended early";
            return cs.message;
        }
    }
    ADD_FAILURE() << "the frame reader delivered nothing (bad CRC?)";
    return {};
}

// Values past a field's range are held at its limits, never wrapped round:
// a negative height is not sent as a great one, a hot board not as a cold one.
TEST(FrameEncoder, HoldsValuesAtTheFieldLimits) {
    Fix f;
    f.tow = 604799.5;
    f.wn = 1500;  // more than 10 bits
    f.x = 1e10;
    f.y = -1e10;
    // NaN compares false with both limits, and converting it to an integer is undefined, so it
    // needs a rule of its own: it goes out as the lowest value.
    f.z = std::nan("");
    f.vx = 20000;
    f.vy = -20000;
    f.pdop = 100;
    f.gdop = -1;
    f.rx_i = 300;
    f.rx_u = 6;
    f.rx_temp = 100;
    f.channels[0].cn0 = 70;
    f.channels[1].cn0 = -5;
    f.channels[2].prn = 32;
    f.channels[2].cn0 = 45;
    f.channels[2].pvt = true;

    const Frame frame = through_reader(kestrin::sim::encode_ecef_pos_velocity_status(f));
    const auto p = kestrin::decode_position(frame.data(), frame.size());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->wn, 1023);
    EXPECT_DOUBLE_EQ(p->tow, 604799.5);
    // The limits are those of the signed integer fields, so they are not symmetric: the top is one
    // step short of 8388608, the bottom exactly -8388608.
    EXPECT_DOUBLE_EQ(p->x, 2147483647 / 256.0);
    EXPECT_DOUBLE_EQ(p->y, -2147483648 / 256.0);
    EXPECT_DOUBLE_EQ(p->z, -2147483648 / 256.0);
    EXPECT_DOUBLE_EQ(p->vx, 8388607 / 512.0);
    EXPECT_DOUBLE_EQ(p->vy, -8388608 / 512.0);
    EXPECT_DOUBLE_EQ(p->pdop, 63.75);
    EXPECT_DOUBLE_EQ(p->gdop, 0.0);
    EXPECT_EQ(p->rx_i, 255);
    EXPECT_DOUBLE_EQ(p->rx_u, 5.1);
    EXPECT_DOUBLE_EQ(p->rx_temp, 63.5);
    EXPECT_EQ(p->channels[0].cn0, 63);
    EXPECT_EQ(p->channels[1].cn0, 0);
    EXPECT_EQ(p->channels[2].prn, 32);
    EXPECT_EQ(p->channels[2].cn0, 45);
    EXPECT_TRUE(p->channels[2].pvt);
    EXPECT_FALSE(p->channels[2].verif);

    Fix low;
    low.h = -20;
    // 300 * 2^23 does not fit in 32 signed bits, so latitude stops just below 256.
    low.lat = 300;
    low.rx_temp = -100;
    const Frame llh = through_reader(kestrin::sim::encode_llh_pos(low));
    const auto q = kestrin::decode_position(llh.data(), llh.size());
    ASSERT_TRUE(q);
    EXPECT_DOUBLE_EQ(q->h, 0.0);
    EXPECT_DOUBLE_EQ(q->lat, 2147483647 / 8388608.0);
}

// Satellites take the low four bits, verified is 0x10, ant_current 0x20, and propag_time the top
// two bits. Too large a count is held, not masked: 20 and 9 become 15 and 3, giving 0xCF, where
// masking would give 0x44.
TEST(FrameEncoder, StatusByteCarriesEachFieldInItsBits) {
    const struct {
        int sats;
        bool verified;
        bool ant;
        int propag;
        std::uint8_t want;
    } cases[] = {
        {0, false, false, 0, 0x00}, {15, false, false, 0, 0x0F}, {7, true, true, 1, 0x77},
        {0, false, false, 3, 0xC0}, {20, false, false, 9, 0xCF}, {0, false, true, 0, 0x20},
    };
    for (const auto& c : cases) {
        Fix f;
        f.sats = c.sats;
        f.verified = c.verified;
        f.ant_current = c.ant;
        f.propag_time = c.propag;
        EXPECT_EQ(kestrin::sim::status_byte(f), c.want) << c.sats << " sats, propag " << c.propag;
    }
}

}  // namespace
