// Hundreds of serial ports present at start-up: both windows list them all
// in natural order, and "Open COM" works on any of them.
#include <QStringList>
#include <algorithm>
#include <random>

#include "tests/common/pty_pair.h"
#include "tests/decoder_window/window_fixture.h"
#include "tests/fault/configurator_rig.h"

namespace kestrin_test {
namespace {

// In sorted order. The pseudo-terminal ("/dev/pts/N") sorts first, the
// other devices in the order of their numbers. Under Wine the device is a
// COM port itself (COM20 and up): it sorts after the /dev names, and the
// other COM ports are numbered above it.
QStringList many_devices(const QString& pty) {
#ifdef _WIN32
    QStringList names;
    const int first_com = 1001;
#else
    QStringList names{pty};
    const int first_com = 1;
#endif
    for (int i = 1; i <= 100; ++i) {
        names.append(QStringLiteral("/dev/ttyUSB%1").arg(i));
    }
#ifdef _WIN32
    names.append(pty);
#endif
    for (int i = first_com; i < first_com + 400; ++i) {
        names.append(QStringLiteral("COM%1").arg(i));
    }
    return names;
}

std::vector<QString> shuffled(const QStringList& names) {
    std::vector<QString> out(names.begin(), names.end());
    std::shuffle(out.begin(), out.end(), std::mt19937(7));
    return out;
}

QStringList items(const QComboBox* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        out.append(list->itemText(i));
    }
    return out;
}

std::string console_list(const QStringList& names) {
    return "['" + names.join(QStringLiteral("', '")).toStdString() + "']";
}

class PortList : public DecoderWindowTest {
  protected:
    void SetUp() override { ASSERT_TRUE(pty.ok()); }
    PtyPair pty;
};

TEST_F(PortList, FiveHundredPortsListedSortedAndOpenable) {
    const QStringList expected = many_devices(pty.path());

    make_window(shuffled(expected));
    ASSERT_GE(console.size(), 5u);
    EXPECT_EQ(console[4], console_list(expected));
    EXPECT_EQ(items(com_select()), expected);
    open(expected.last());  // not present
    EXPECT_EQ(text("com_status_lb"), "---");
    open(pty.path());
    EXPECT_EQ(text("com_status_lb"), "Open");

    ConfiguratorRig rig(shuffled(expected));
    ASSERT_GE(rig.console.size(), 5u);
    EXPECT_EQ(rig.console[4], console_list(expected));
    EXPECT_EQ(items(rig.get<QComboBox>("com_select")), expected);
    window.reset();  // frees the pseudo-terminal for the configurator
    rig.open(expected.last());
    EXPECT_EQ(rig.com_status(), "---");
    rig.open(pty.path());
    EXPECT_EQ(rig.com_status(), "Open");
}

}  // namespace
}  // namespace kestrin_test
