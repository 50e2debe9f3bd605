// Random bytes at the full speed of a pseudo-terminal for several seconds
// into the decoder window: no crash, every byte taken, memory flat, and the
// next good frame after the noise is decoded.
#include <QElapsedTimer>

#include "tests/decoder_window/window_fixture.h"
#include "tests/fault/fast_device.h"
#include "tests/fault/serve_events.h"

namespace kestrin_test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

constexpr std::uint64_t mib = 1024 * 1024;

class Flood : public DecoderWindowTest {
  protected:
    void SetUp() override {
#ifdef _WIN32
        if (under_wine()) {
            GTEST_SKIP() << "Wine carries a pseudo-terminal COM port at some 30 KB/s, "
                            "too slow for megabytes";
        }
#endif
        ASSERT_TRUE(device.ok());
        make_window({device.path()});
        open(device.path());
        ASSERT_EQ(text("com_status_lb"), "Open");
    }

    // Floods for ms milliseconds, then waits until the window has taken
    // every byte sent. Returns the bytes sent.
    std::uint64_t flood_for(int ms, std::uint32_t seed) {
        const std::uint64_t before = device.written();
        device.flood(seed);
        serve_for(ms);
        device.stop_flood();
        EXPECT_TRUE(serve_until([&] { return device.idle(); }, 5000));
        const std::uint64_t sent = device.written() - before;
        EXPECT_TRUE(serve_until([&] { return window->bytes_fed() == device.written(); }, 20000))
            << "taken " << window->bytes_fed() << " of " << device.written();
        return sent;
    }

    FastDevice device;
};

TEST_F(Flood, SecondsOfNoiseThenTheNextGoodFrameIsDecoded) {
    flood_for(1000, 1);  // the link's and the labels' buffers reach their size
    const std::uint64_t rss_before = resident_bytes();

    QElapsedTimer clock;
    clock.start();
    const std::uint64_t sent = flood_for(4000, 2);
    const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    const std::uint64_t rss_after = resident_bytes();
    RecordProperty("flood_bytes", std::to_string(sent));
    RecordProperty("flood_mib_per_s", std::to_string(static_cast<double>(sent) / mib / seconds));
    RecordProperty("rss_growth_kib", std::to_string((static_cast<std::int64_t>(rss_after) -
                                                     static_cast<std::int64_t>(rss_before)) /
                                                    1024));
    EXPECT_GT(sent, 4 * mib) << "not a flood";
    EXPECT_TRUE(window->ser().is_open());
    EXPECT_LE(window->cs().message.size(), 255u);
    // Loosely: the noise may not pile up anywhere. Under AddressSanitizer
    // freed memory waits in quarantine, so only its leak check speaks there.
    if (!address_sanitizer) {
        EXPECT_LT(rss_after, rss_before + 16 * mib)
            << "resident memory grew from " << rss_before / 1024 << " KiB to " << rss_after / 1024
            << " KiB over " << sent / mib << " MiB of noise";
    }

    // Whatever the noise left half-collected ends within 255 bytes; zeros
    // are never a sync byte. The frame after them is decoded.
    const std::uint64_t before = window->bytes_fed();
    const QByteArray resync = QByteArray(255, '\0') + llh_frame;
    device.send(resync);
    ASSERT_TRUE(serve_until(
        [&] { return window->bytes_fed() == before + static_cast<std::uint64_t>(resync.size()); },
        5000));
    EXPECT_EQ(text("log_lb"), QString::fromStdString(llh_record));
    EXPECT_EQ(text("d_lat_lb"), "lat:     50.00000000 deg");
    EXPECT_EQ(window->cs().s, 0);
}

}  // namespace
}  // namespace kestrin_test
