#include "common/serial_link.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/pty_pair.h"

using kestrin::device_names;
using kestrin::list_serial_ports;
using kestrin::PortRecord;
using kestrin::SerialLink;
using kestrin::sort_port_records;
using kestrin_test::PtyPair;

namespace {

struct SortCase {
    const char* name;
    QStringList given;
    QStringList sorted;
};

TEST(SerialPortList, SortsDeviceNamesInNaturalOrder) {
    const SortCase cases[] = {
        {"numbers by value", {"COM10", "COM2", "COM1", "COM3"}, {"COM1", "COM2", "COM3", "COM10"}},
        {"linux paths",
         {"/dev/ttyUSB10", "/dev/ttyUSB2", "/dev/ttyS0", "/dev/ttyACM0"},
         {"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyUSB2", "/dev/ttyUSB10"}},
        {"leading zeros tie, then plain order",
         {"COM1", "COM01", "COM001"},
         {"COM001", "COM01", "COM1"}},
        {"prefix first", {"COM1a", "COM1", "COM"}, {"COM", "COM1", "COM1a"}},
        {"numbers in the middle", {"port10b", "port9b", "port9a"}, {"port9a", "port9b", "port10b"}},
        {"longer than 64 bits",
         {"COM100000000000000000001", "COM99999999999999999999"},
         {"COM99999999999999999999", "COM100000000000000000001"}},
        {"empty list", {}, {}},
    };
    for (const SortCase& c : cases) {
        std::vector<PortRecord> ports;
        for (const QString& name : c.given) {
            ports.push_back({name, "desc " + name, "id " + name});
        }
        kestrin::sort_port_records(ports);
        EXPECT_EQ(kestrin::device_names(ports), c.sorted) << c.name;
        for (const PortRecord& p : ports) {
            EXPECT_EQ(p.description, "desc " + p.device) << c.name << ": record torn apart";
            EXPECT_EQ(p.hardware_id, "id " + p.device) << c.name;
        }
    }
}

// A link opened on a pseudo-terminal at 9600 baud with the 0.2 s time-out.
class SerialLinkOnPty : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        link.set_speed(9600);
        link.set_port(pty.path());
        link.set_read_timeout(200);
        ASSERT_TRUE(link.open()) << link.error_string().toStdString();
    }

    // A failure shows to a caller that polls the link, as the programs do
    // (on Windows only a read finds that the device has gone).
    std::function<bool()> failure_seen = [this] {
        (void)link.read_all();
        return link.failed();
    };

    // Serves the event loop until `want` bytes have arrived in the link's
    // buffer, collecting what read() hands out.
    QByteArray read_until(qsizetype want) {
        QByteArray got;
        (void)QTest::qWaitFor(
            [&] {
                got += link.read(1024);
                return got.size() >= want;
            },
            2000);
        return got;
    }

    PtyPair pty;
    SerialLink link;
};

TEST_F(SerialLinkOnPty, ReadReturnsAtOnceWithWhatHasArrived) {
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(link.read(1).isEmpty());
    EXPECT_TRUE(link.read_line().isEmpty());
    // Far below the time-out: the read did not wait for it.
    EXPECT_LT(t.elapsed(), 150);

    ASSERT_TRUE(pty.send(QByteArray("\x70\x04\x01\x34", 4)));
    EXPECT_EQ(read_until(4), QByteArray("\x70\x04\x01\x34", 4));

    ASSERT_TRUE(pty.send("abcdef"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return link.bytes_waiting() == 6; }, 10000));
    EXPECT_EQ(link.read(2), "ab") << "read(n) hands out at most n bytes";
    EXPECT_EQ(link.read_all(), "cdef");
    EXPECT_TRUE(link.read_all().isEmpty());
    EXPECT_TRUE(link.read(100).isEmpty());
}

// The read time-out on a clock the test moves: each step is decided by
// the bytes having arrived, never by how long the machine took.
class SerialLinkOnPtyWithClock : public SerialLinkOnPty {
  protected:
    void SetUp() override {
        SerialLinkOnPty::SetUp();
        link.set_clock([this] { return now_ms; });
    }
    // Serves the event loop until read_line holds `n` bytes of an unfinished
    // line; none may come out meanwhile (the clock stands still).
    bool held(qsizetype n) {
        return QTest::qWaitFor(
            [&] {
                EXPECT_TRUE(link.read_line().isEmpty());
                return link.line_bytes_held() == n;
            },
            2000);
    }
    qint64 now_ms = 0;
};

TEST_F(SerialLinkOnPtyWithClock, LineReadGivesWholeLinesAndFragmentsOnlyAfterSilence) {
    ASSERT_TRUE(pty.send("$GPRXI,1*00\r\n$GPRXL,2*0"));
    QByteArray line;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(line = link.read_line()).isEmpty(); }, 10000));
    EXPECT_EQ(line, "$GPRXI,1*00\r\n");
    ASSERT_TRUE(held(10));

    // The unfinished line stays inside until the receiver has been silent for
    // the time-out; a byte arriving meanwhile starts the silence anew.
    now_ms = 199;
    EXPECT_TRUE(link.read_line().isEmpty()) << "fragment handed out before the time-out";
    ASSERT_TRUE(pty.send("0"));
    ASSERT_TRUE(held(11));
    now_ms = 199 + 199;
    EXPECT_TRUE(link.read_line().isEmpty()) << "silence not counted from the last byte";
    now_ms = 199 + 200;
    EXPECT_EQ(link.read_line(), "$GPRXL,2*00");
    EXPECT_TRUE(link.read_line().isEmpty());

    // A line completed after a pause shorter than the time-out is whole.
    ASSERT_TRUE(pty.send("$GPRXE"));
    ASSERT_TRUE(held(6));
    now_ms += 199;
    ASSERT_TRUE(pty.send(",3*00\r\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(line = link.read_line()).isEmpty(); }, 10000));
    EXPECT_EQ(line, "$GPRXE,3*00\r\n");
}

TEST_F(SerialLinkOnPty, FragmentComesOutAfterTheTimeOutOnTheRealClock) {
    // The same rule on the monotonic clock: never before the time-out, and
    // within a bound however loaded the machine (a lower limit only).
    QElapsedTimer since_sent;
    since_sent.start();
    ASSERT_TRUE(pty.send("$GPRXL,2*00"));
    QByteArray line;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(line = link.read_line()).isEmpty(); }, 5000));
    EXPECT_EQ(line, "$GPRXL,2*00");
    // The link reads its clock in whole milliseconds, cutting off up to one
    // at each reading: a silence it counts as 200 ms has lasted more than
    // 199 ms. The test's timer started before the bytes came, and reads
    // nanoseconds.
    EXPECT_GT(since_sent.nsecsElapsed(), 199'000'000);
}

TEST_F(SerialLinkOnPtyWithClock, LinesOfOneBurstComeOutOneByOneAfterALongUnfinishedOne) {
    // A long fragment is held over several polls before its line ends; the
    // lines that arrive with its end must still come out one at a time.
    const QByteArray head(3000, 'x');  // fits the pty buffer unread
    ASSERT_TRUE(pty.send(head));
    ASSERT_TRUE(held(3000));
    ASSERT_TRUE(pty.send("y\nA\nB\nC"));
    QByteArray line;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(line = link.read_line()).isEmpty(); }, 10000));
    EXPECT_EQ(line, head + "y\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return link.bytes_waiting() == 5; }, 10000));
    EXPECT_EQ(link.read_line(), "A\n");
    EXPECT_EQ(link.read_line(), "B\n");
    EXPECT_TRUE(link.read_line().isEmpty()) << "C is unfinished";
    EXPECT_EQ(link.read_all(), "C") << "bytes held for a line are not lost to a plain read";
}

TEST_F(SerialLinkOnPty, WriteSendsAllBytes) {
    const QByteArray sentence = "$PSRXS,1,1*3C\r\n";
    EXPECT_TRUE(link.write(sentence));
    // A second write marks the end: the line keeps order, so whatever the
    // first sent (a part of it, or more than once) is read before it.
    const QByteArray marker = "$PSRXS,2,2*3C\r\n";
    EXPECT_TRUE(link.write(marker));
    QByteArray seen;
    (void)QTest::qWaitFor(
        [&] {
            seen += pty.received();
            return seen.endsWith(marker);
        },
        2000);
    EXPECT_EQ(seen, sentence + marker);
}

TEST_F(SerialLinkOnPty, UnpluggedDeviceIsReportedAsFailure) {
    EXPECT_FALSE(link.failed());
    pty.unplug();
    ASSERT_TRUE(QTest::qWaitFor(failure_seen, 10000));
    EXPECT_FALSE(link.error_string().isEmpty());
    EXPECT_TRUE(link.is_open()) << "the caller closes the link, not the link itself";
    EXPECT_FALSE(link.write("x"));
    link.close();
    EXPECT_FALSE(link.is_open());
    EXPECT_TRUE(link.read(10).isEmpty());
}

TEST_F(SerialLinkOnPty, FailureOutlivesAnOpenOnTheOpenLinkUntilAnOpenSucceeds) {
    pty.unplug();
    ASSERT_TRUE(QTest::qWaitFor(failure_seen, 10000));
    const QString reason = link.error_string();
    // "Open COM" pressed before the next poll has seen the failure.
    EXPECT_FALSE(link.open());
    EXPECT_TRUE(link.failed()) << "the failure was lost";
    EXPECT_EQ(link.error_string(), reason);
    EXPECT_EQ(link.failure_line(),
              "COM failed: " + pty.path().toStdString() +
                  ": device disconnected or not responding: " + reason.toStdString());

    link.close();
    PtyPair next;
    link.set_port(next.path());
    ASSERT_TRUE(link.open());
    EXPECT_FALSE(link.failed());
    EXPECT_TRUE(link.error_string().isEmpty());
}

TEST(SerialLink, FailureLineKeepsControlBytesOfThePortNameOnOneLine) {
    SerialLink link;
    link.set_port(QStringLiteral("COM1\nCOM closed"));
    EXPECT_EQ(link.failure_line(),
              "COM failed: COM1\\x0ACOM closed: device disconnected or not responding");
}

TEST_F(SerialLinkOnPty, ClosesAndOpensAgain) {
    EXPECT_EQ(link.port_name(), pty.path());
    EXPECT_TRUE(link.close());
    EXPECT_FALSE(link.is_open());
    EXPECT_TRUE(link.close()) << "closing a closed link does nothing";
    ASSERT_TRUE(link.open()) << link.error_string().toStdString();
    ASSERT_TRUE(pty.send("z"));
    EXPECT_EQ(read_until(1), "z");

    SerialLink second;
    second.set_port(pty.path());
#ifdef _WIN32
    if (kestrin_test::under_wine()) {
        GTEST_SKIP() << "Wine opens a COM port backed by a pseudo-terminal twice";
    }
#endif
    EXPECT_FALSE(second.open()) << "a port in use must not open twice";
}

// "Open COM" of both windows: the port in use stays open with what it
// holds; another port replaces it; a port that cannot be opened leaves none.
TEST_F(SerialLinkOnPty, OpenComKeepsThePortInUseAndReplacesAnyOther) {
    std::vector<std::string> console;
    const auto say = [&console](const std::string& line) { console.push_back(line); };
    using Lines = std::vector<std::string>;

    ASSERT_TRUE(pty.send("held"));
#ifndef _WIN32
    // Taken into the port before "Open COM" (under Wine a port on a
    // pseudo-terminal takes bytes from its driver only when read).
    ASSERT_TRUE(QTest::qWaitFor([&] { return link.bytes_waiting() == 4; }, 10000));
#endif
    EXPECT_TRUE(kestrin::open_com(link, pty.path(), 200, say));
    EXPECT_EQ(console, (Lines{"open COM", pty.path().toStdString()}));
    // Read as the windows read, poll by poll.
    EXPECT_EQ(read_until(4), "held") << "the port in use was closed and opened again";

    PtyPair other;
    console.clear();
    EXPECT_TRUE(kestrin::open_com(link, other.path(), 200, say));
    EXPECT_EQ(console, (Lines{"open COM", other.path().toStdString()}));
    EXPECT_EQ(link.port_name(), other.path());
    ASSERT_TRUE(other.send("z"));
    EXPECT_EQ(read_until(1), "z");
    SerialLink probe;
    probe.set_port(pty.path());
    EXPECT_TRUE(probe.open()) << "the first port was left open";
    probe.close();

    console.clear();
    const QString missing = QStringLiteral("/dev/kestrin-no-such-port");
    EXPECT_FALSE(kestrin::open_com(link, missing, 200, say));
    EXPECT_EQ(console, (Lines{"open COM", missing.toStdString(), "COM not select"}));
    EXPECT_FALSE(link.is_open());
}

// Listing pseudo-terminals is a Linux feature of the port list.
#ifdef __linux__
TEST(SerialPortList, OffersPseudoTerminalsPresentOnLinux) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const QStringList names = device_names(list_serial_ports());
    EXPECT_TRUE(names.contains(pty.path())) << pty.path().toStdString();
    EXPECT_FALSE(names.contains(QStringLiteral("/dev/pts/ptmx")));
    std::vector<PortRecord> records;
    for (const QString& n : names) {
        records.push_back({n, {}, {}});
    }
    sort_port_records(records);
    EXPECT_EQ(device_names(records), names) << "the list comes sorted";
}
#endif

TEST(SerialLink, OpenFailureLeavesTheLinkClosed) {
    const char* names[] = {"", "/dev/kestrin-no-such-port", "COM99"};
    for (const char* name : names) {
        SerialLink link;
        link.set_speed(9600);
        link.set_port(name);
        EXPECT_FALSE(link.open()) << name;
        EXPECT_FALSE(link.is_open()) << name;
        EXPECT_FALSE(link.error_string().isEmpty()) << name;
        EXPECT_FALSE(link.failed()) << name << ": a failed open is no failure of an open port";
        EXPECT_TRUE(link.read(1).isEmpty());
        EXPECT_TRUE(link.read_line().isEmpty());
        EXPECT_FALSE(link.write("x"));
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
