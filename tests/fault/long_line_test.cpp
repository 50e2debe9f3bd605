// Lines of megabytes without a line feed at the configurator: each is
// echoed whole, none breaks the window, and the status area takes only
// accepted sentences, however long.
#include <numeric>

#include "configurator_rig.h"
#include "fast_device.h"
#include "nmea_checksum.h"
#include "serve_events.h"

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
        ASSERT_TRUE(device.ok());
        rig.open(device.path());
        ASSERT_TRUE(rig.window.link().is_open());
        rig.console.clear();
    }

    // Sends the bytes and waits until the echoed lines add up to them.
    void receive(const QByteArray& bytes) {
        device.send(bytes);
        ASSERT_TRUE(serve_until([&] { return echoed() >= echo_size(bytes); }, 30000))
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

TEST_F(ConfiguratorOnFastDevice, MegabyteLinesWithoutLineFeed) {
    // Four megabytes and no LF: handed out once the device falls silent.
    const QByteArray endless = noise(4 * mib);
    receive(endless);
    std::string all;
    for (const std::string& line : rig.console) {
        all += line;
    }
    EXPECT_EQ(all, endless.toStdString()) << "every byte echoed, in order";
    EXPECT_EQ(rig.status_text(), "");

    // A sentence at the end of a megabyte of noise is still found.
    rig.console.clear();
    receive(noise(mib) + "$GPRXI,abc*18\r\n");
    EXPECT_EQ(rig.status_text(), "abc\n");

    // A megabyte payload reaches the status area whole.
    rig.console.clear();
    const std::string payload = noise(mib).toStdString();
    const std::string sentence = kestrin::add_nmea_chacksum("$GPRXE," + payload + "*");
    receive(QByteArray::fromStdString(sentence));
    EXPECT_EQ(rig.status_text().toStdString(), "abc\nError: " + payload + "\n");

    // And the window still answers an ordinary line at once.
    rig.console.clear();
    receive("$GPRXL,*7D\r\n");
    EXPECT_EQ(rig.console, (std::vector<std::string>{"$GPRXL,*7D"}));
    EXPECT_TRUE(rig.window.link().is_open());
}

}  // namespace
}  // namespace kestrin_test
