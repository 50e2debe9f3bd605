// kestrin_sim as a program: its exit status for each kind of start, and what
// it sends on serial ports the test owns (pty_pair.h: pseudo-terminals, COM
// ports under Wine) and, on Linux, on its own pseudo-terminals.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <vector>

#include "common/nmea_checksum.h"
#include "configurator/status_listener.h"
#include "decoder/message_set.h"
#include "tests/common/pty_pair.h"
#include "tests/sim/sim_process.h"
#include "tests/sim/wire_frames.h"

using kestrin_test::cut;
using kestrin_test::Frames;
using kestrin_test::lengths;
using kestrin_test::PtyPair;
using kestrin_test::SimProcess;

namespace {

// The GPRXI/GPRXL/GPRXE texts in what arrived, as the configurator shows them.
QStringList status_texts(const QByteArray& bytes) {
    QStringList out;
    for (const QByteArray& line : bytes.split('\n')) {
        const kestrin::StatusLine s = kestrin::handle_status_line(
            std::string(line.constData(), static_cast<std::size_t>(line.size())) + "\n");
        if (s.append) {
            out << QString::fromStdString(s.text).trimmed();
        }
    }
    return out;
}

TEST(SimProgram, ExitStatusForEachKindOfStart) {
    QTemporaryDir dir;
    const QString empty_capture = dir.filePath("empty.bin");
    ASSERT_TRUE(QFile(empty_capture).open(QIODevice::WriteOnly));
    PtyPair line;
    ASSERT_TRUE(line.ok());
    // The port of the starts that fail before or after the ports open: its
    // own pseudo-terminals on Linux, a named COM port on Windows, where
    // --pty is refused.
#ifdef _WIN32
    const QStringList port{"--binary", line.path()};
#else
    const QStringList port{"--pty"};
#endif
    {
        QFile full(dir.filePath("full.bin"));
        ASSERT_TRUE(full.open(QIODevice::WriteOnly));
        full.write("\x70\x04\x01\x00");
    }
    const struct {
        QStringList args;
        int status;
        QByteArray stderr_has;
    } cases[] = {
        {{}, 2, "usage: kestrin_sim"},
        {port + QStringList{"--period", "0"}, 2, "--period 0: expected"},
        {{"--bogus"}, 2, "unknown option --bogus"},
        {{"--binary", "/nonexistent/ttyKestrin"}, 1, "cannot open /nonexistent/ttyKestrin"},
        {port + QStringList{"--replay", "/nonexistent/capture.bin"}, 1,
         "cannot read /nonexistent/capture.bin: No such file or directory"},
        // A folder used to end in an uncaught exception (exit 134).
        {port + QStringList{"--replay", QDir::tempPath()}, 1,
         "cannot read " + QDir::tempPath().toLatin1() + ": is a directory"},
        {port + QStringList{"--replay", empty_capture}, 1,
         empty_capture.toLatin1() + ": empty capture, nothing to replay"},
        {port + QStringList{"--replay", "/nonexistent/two\nlines.bin"}, 1,
         "cannot read /nonexistent/two\\x0Alines.bin: "},
        {port + QStringList{"--truth", "/nonexistent/truth.csv"}, 1,
         "cannot create /nonexistent/truth.csv: No such file or directory"},
        {{"--binary", line.path(), "--truth", line.path()},
         2,
         line.path().toLatin1() + ": is the binary port (UART 2); give --truth another file"},
        {port +
             QStringList{"--replay", dir.filePath("full.bin"), "--truth", dir.filePath("full.bin")},
         2,
         dir.filePath("full.bin").toLatin1() +
             ": is the replayed capture; give --truth another file"},
        {port + QStringList{"--speed", "20"}, 2, "--speed 20: expected a number from 1 to 10"},
        {port + QStringList{"--speed", "2", "--speed", "3"}, 2, "--speed given twice"},
    };
    for (const auto& c : cases) {
        SimProcess sim(c.args);
        EXPECT_EQ(sim.wait_exit(), c.status) << c.args.join(' ').toStdString();
        const QString err = sim.err();
        EXPECT_TRUE(err.contains(QString::fromLatin1(c.stderr_has))) << err.toStdString();
        if (c.status == 1 || c.args.contains("--truth")) {
            EXPECT_EQ(err.count('\n'), 1) << "one line: " << err.toStdString();
        } else {
            EXPECT_TRUE(err.contains("usage: ")) << err.toStdString();
        }
    }
    SimProcess help({"--help"});
    EXPECT_EQ(help.wait_exit(), 0);
    EXPECT_TRUE(help.out().contains("--replay FILE"));
    // The version as CMake's project() gives it, one line on standard output.
    SimProcess version({"--version"});
    EXPECT_EQ(version.wait_exit(), 0);
    EXPECT_EQ(version.out(), QStringLiteral("kestrin_sim " KESTRIN_PROJECT_VERSION "\n"));
    EXPECT_TRUE(version.err().isEmpty()) << version.err().toStdString();
}

// How long a run the test ends itself lasts: on Linux it presses Ctrl-C
// (SIGINT) once done; under Wine a test cannot press Ctrl+C or Ctrl+Break
// for a program it started, so there the run ends after its duration.
#ifdef _WIN32
constexpr const char* run_seconds = "20";
#else
constexpr const char* run_seconds = "60";
#endif

// Ends a run the test started with run_seconds; its exit status.
int end_run(SimProcess& sim) {
#ifdef _WIN32
    return sim.wait_exit(60000);
#else
    return sim.interrupt() ? sim.wait_exit() : -3;
#endif
}

// Serial ports as the user names them: the simulator opens them through Qt
// SerialPort; the test plays the far end of each line.
TEST(SimProgram, PlaysTheReceiverOnNamedPorts) {
    PtyPair uart2;
    PtyPair uart1;
    ASSERT_TRUE(uart2.ok() && uart1.ok());
    SimProcess sim({"--binary", uart2.path(), "--nmea", uart1.path(), "--start-fixed", "--message",
                    "2", "--serial", "T123", "--mask2", "01", "--duration", run_seconds});
    QByteArray binary;
    QByteArray nmea;
    auto collect = [&] {
        binary += uart2.received();
        nmea += uart1.received();
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            collect();
            return cut(binary).frames.size() >= 2 && nmea.contains("$GPGGA");
        },
        5000))
        << sim.err().toStdString();
    Frames frames = cut(binary).frames;
    EXPECT_EQ(lengths(frames).front(), 12);
    const auto report = kestrin::decode_settings_report(frames[0].data(), frames[0].size());
    ASSERT_TRUE(report);
    EXPECT_EQ(report->serial, (std::array<std::uint8_t, 4>{'T', '1', '2', '3'}));
    EXPECT_EQ(lengths(frames).back(), 24);
    EXPECT_TRUE(status_texts(nmea).contains("Serial number: T123, Model: 3 Flight Model"));

    // A command from the configurator's side switches UART 2.
    uart1.send(QByteArray::fromStdString(kestrin::add_nmea_chacksum("$PSRXS,MSG,3F3F,1,3*")));
    binary.clear();
    nmea.clear();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            collect();
            const Frames f = cut(binary).frames;
            return !f.empty() && f.back()[1] == 35;
        },
        5000));
    EXPECT_TRUE(status_texts(nmea).contains("UART1 masks: 3F3F, UART2 message: 3, period: 1 s"));
    EXPECT_EQ(lengths(cut(binary).frames).front(), 12) << "settings report first";

    EXPECT_EQ(end_run(sim), 0) << "stops cleanly";
}

// --pty: the simulator makes the lines; the test opens them like any
// program would, with a QSerialPort.
TEST(SimProgram, PseudoTerminalsCarryBothUarts) {
#ifdef _WIN32
    GTEST_SKIP() << "--pty makes POSIX pseudo-terminals; Windows has none (its refusal is a row "
                    "of ExitStatusForEachKindOfStart)";
#else
    SimProcess sim(
        {"--pty", "--start-fixed", "--duration", "20", "--message", "1", "--mask2", "00"});
    const QString binary_path = sim.printed_path("binary");
    const QString nmea_path = sim.printed_path("nmea");
    ASSERT_FALSE(binary_path.isEmpty()) << sim.out().toStdString() << sim.err().toStdString();
    ASSERT_FALSE(nmea_path.isEmpty());

    QSerialPort uart2;
    QSerialPort uart1;
    for (auto [port, path] : {std::pair{&uart2, binary_path}, std::pair{&uart1, nmea_path}}) {
        port->setPortName(path);
        port->setBaudRate(9600);
        ASSERT_TRUE(port->open(QIODevice::ReadWrite)) << port->errorString().toStdString();
    }
    QByteArray binary;
    QByteArray nmea;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            binary += uart2.readAll();
            nmea += uart1.readAll();
            return cut(binary).frames.size() >= 3;
        },
        5000));
    const Frames frames = cut(binary).frames;
    std::vector<int> want(frames.size(), 23);
    want[0] = 12;  // the settings report sent at start waits for the reader
    EXPECT_EQ(lengths(frames), want);
    EXPECT_EQ(status_texts(nmea).size(), 4) << "the GPRXL settings sent at start";

    uart1.write(kestrin::add_nmea_chacksum("$PSRXS,ANT,0,1*").c_str());
    nmea.clear();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            nmea += uart1.readAll();
            return !status_texts(nmea).isEmpty();
        },
        5000));
    EXPECT_EQ(status_texts(nmea), QStringList{"Antenna: voltage OFF, LNA 2"});

    sim.process().terminate();
    EXPECT_EQ(sim.wait_exit(), 0);
#endif
}

// The starts over the lines at --speed 10: a cold start at power-up, then
// a warm one after "Receiver Reset"; each announced on standard error with
// its GPS time and time to first fix, and the first "GPS pos" frame after it
// carries exactly that epoch. Meanwhile the truth log grows line by line.
TEST(SimProgram, StartsAreAnnouncedAndKeptAtTheSpeedAsked) {
    QTemporaryDir dir;
    const QString truth_path = dir.filePath("truth.csv");
    PtyPair uart2;
    PtyPair uart1;
    ASSERT_TRUE(uart2.ok() && uart1.ok());
    SimProcess sim({"--binary", uart2.path(), "--nmea", uart1.path(), "--speed", "10",
                    "--ttff-cold", "3:6", "--ttff-warm", "2:4", "--mask2", "00", "--duration",
                    run_seconds, "--truth", truth_path});
    // "kestrin_sim: cold start at GPS week W tow T, TTFF S s"
    const QRegularExpression start_re(
        "kestrin_sim: (cold|warm) start at GPS week (\\d+) tow ([0-9.]+), TTFF ([0-9.]+) s\n");
    QByteArray binary;
    // Waits for the n-th start line and for the first GPS pos frame of that
    // start; checks the frame's epoch against the line.
    const auto check_start = [&](int n, const QString& kind) {
        QRegularExpressionMatch m;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                auto it = start_re.globalMatch(sim.err());
                for (int i = 0; i < n && it.hasNext(); ++i) {
                    m = it.next();
                    if (i == n - 1) {
                        return true;
                    }
                }
                return false;
            },
            10000))
            << sim.err().toStdString();
        EXPECT_EQ(m.captured(1), kind);
        const double fix_tow = m.captured(3).toDouble() + m.captured(4).toDouble();
        bool fixed = false;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                binary += uart2.received();
                for (const auto& f : cut(binary).frames) {
                    const auto p = kestrin::decode_position(f.data(), f.size());
                    if (p && p->tow >= m.captured(3).toDouble() && p->pos_stat >= 2) {
                        // Both numbers are printed to the millisecond.
                        EXPECT_NEAR(p->tow, fix_tow, 2e-3) << "the first fix at the drawn time";
                        EXPECT_EQ(p->pos_stat, 2) << "GPS pos before Verif GPS pos";
                        fixed = true;
                        return true;
                    }
                }
                return false;
            },
            10000));
        EXPECT_TRUE(fixed);
    };
    check_start(1, "cold");
    ASSERT_TRUE(uart1.send(QByteArray::fromStdString(kestrin::add_nmea_chacksum("$PSRXS,RXRES*"))));
    binary.clear();
    check_start(2, "warm");

    // The truth log, flushed as the run goes: the header and whole lines.
    QByteArray truth;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QFile f(truth_path);
            truth = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            return truth.count('\n') >= 10;
        },
        10000));
    EXPECT_TRUE(truth.startsWith("week,tow,x,y,z,vx,vy,vz\n")) << truth.left(80).toStdString();
    EXPECT_TRUE(truth.endsWith('\n'));
    EXPECT_FALSE(sim.err().contains("warning")) << "GGA and RMC off: the lines keep up";

    EXPECT_EQ(end_run(sim), 0) << sim.err().toStdString();
}

// A capture goes out unchanged at the line rate, and the simulator ends
// with it.
TEST(SimProgram, ReplaysACaptureAtTheLineRate) {
    QTemporaryDir dir;
    QByteArray capture;
    for (int i = 0; i < 960; ++i) {
        capture.append(static_cast<char>(i * 7));
    }
    const QString path = dir.filePath("capture.bin");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(capture);
    }
    PtyPair uart2;
    ASSERT_TRUE(uart2.ok());
    QElapsedTimer clock;
    clock.start();
    SimProcess sim({"--binary", uart2.path(), "--start-fixed", "--replay", path});
    QByteArray got;
    EXPECT_EQ(sim.wait_exit(), 0) << sim.err().toStdString();
    (void)QTest::qWaitFor(
        [&] {
            got += uart2.received();
            return got.size() >= capture.size();
        },
        2000);
    EXPECT_EQ(got, capture);
    EXPECT_GE(clock.elapsed(), 900) << "960 bytes take a second at 9600 baud";
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
