// Lines of megabytes without a line feed at the configurator: the link hands
// them out in capped fragments, each echoed as a line of its own, none
// breaks the window, and the status area takes only accepted sentences.
#include <numeric>

#include "common/nmea_checksum.h"
#include "tests/fault/configurator_rig.h"
#include "tests/fault/fast_device.h"
#include "tests/fault/serve_events.h"

namespace kestrin_test {
namespace {

constexpr int mib = 1024 * 1024;

// Printable noise with neither "$", "*" nor a line end.
QByteArray noise(int size) {
    QByteArray out(size, 'x');
    for (int i = 0; i < size; ++i) {
        out[i] = static_cast<char>('A' + (i * 7) % 26);
    }
    return out;
}

struct ConfiguratorOnFastDevice : ::testing::Test {
    void SetUp() override {
#ifdef _WIN32
        if (under_wine()) {
            GTEST_SKIP() << "Wine carries a pseudo-terminal COM port at some 30 KB/s, "
                            "too slow for megabytes";
        }
#endif
        ASSERT_TRUE(device.ok());
        rig.open(device.path());
        ASSERT_TRUE(rig.window.link().is_open());
        rig.console.clear();
    }

    // Sends the bytes and waits until the echoed lines add up to them. The
    // window takes one 4 KiB fragment a poll, so a few megabytes take a while
    // on a loaded machine.
    void receive(const QByteArray& bytes) {
        device.send(bytes);
        ASSERT_TRUE(serve_until([&] { return echoed() >= echo_size(bytes); }, 60000))
            << echoed() << " of " << echo_size(bytes) << " bytes echoed";
    }
    std::size_t echoed() const {
        return std::accumulate(rig.console.begin(), rig.console.end(), std::size_t{0},
                               [](std::size_t n, const std::string& l) { return n + l.size(); });
    }
    static std::size_t echo_size(const QByteArray& bytes) {
        return static_cast<std::size_t>(bytes.size() - bytes.count('\r') - bytes.count('\n'));
    }

    FastDevice device;
    ConfiguratorRig rig{{device.path()}};
};

// Every echoed line is at most a capped fragment, and together they are the
// bytes received, in order.
void expect_capped_echo(const std::vector<std::string>& console, const QByteArray& received) {
    std::string all;
    for (const std::string& line : console) {
        ASSERT_LE(line.size(), static_cast<std::size_t>(kestrin::SerialLink::max_line));
        all += line;
    }
    QByteArray without_line_ends = received;
    without_line_ends.replace('\r', QByteArray()).replace('\n', QByteArray());
    EXPECT_TRUE(all == without_line_ends.toStdString()) << "every byte echoed, in order";
}

TEST_F(ConfiguratorOnFastDevice, MegabyteLinesWithoutLineFeed) {
    static_assert(kestrin::SerialLink::max_line == 4096);
    // Four megabytes and no LF: handed out in pieces of 4 KiB as they come,
    // not held (and echoed) as one line of megabytes.
    const QByteArray endless = noise(4 * mib);
    receive(endless);
    expect_capped_echo(rig.console, endless);
    EXPECT_GE(rig.console.size(), static_cast<std::size_t>(4 * mib / 4096));
    EXPECT_EQ(rig.status_text(), "");

    // A sentence after a megabyte of noise is still found.
    rig.console.clear();
    receive(noise(mib));
    rig.console.clear();
    receive("$GPRXI,abc*18\r\n");
    EXPECT_EQ(rig.console, (std::vector<std::string>{"$GPRXI,abc*18"}));
    EXPECT_EQ(rig.status_text(), "abc\n");

    // A megabyte payload is cut into fragments like any endless line: none
    // of them is a whole sentence, so the status area takes none of it.
    rig.console.clear();
    const std::string payload = noise(mib).toStdString();
    const QByteArray sentence =
        QByteArray::fromStdString(kestrin::add_nmea_chacksum("$GPRXE," + payload + "*"));
    receive(sentence);
    expect_capped_echo(rig.console, sentence);
    EXPECT_EQ(rig.status_text().toStdString(), "abc\n");

    // And the window still answers an ordinary line at once.
    rig.console.clear();
    receive("$GPRXL,*7D\r\n");
    EXPECT_EQ(rig.console, (std::vector<std::string>{"$GPRXL,*7D"}));
    EXPECT_EQ(rig.status_text(), "abc\n\n");
    EXPECT_TRUE(rig.window.link().is_open());
}

}  // namespace
}  // namespace kestrin_test
