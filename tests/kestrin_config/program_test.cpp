// kestrin_config run as its own process, the way a bench procedure runs it:
// against kestrin_sim's receiver, which the test plays on its own serial
// cable keeping every byte the program wrote, and against cables where the
// test plays the receiver by hand. The cables are pseudo-terminals on Linux
// and COM ports under Wine (pty_pair.h).
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/nmea_checksum.h"
#include "configurator/command_set.h"
#include "kestrin_version.h"
#include "tests/common/build_paths.h"
#include "tests/common/full_line.h"
#include "tests/common/program_process.h"
#include "tests/common/pty_pair.h"
#include "tests/sim/sim_on_cables.h"

// Readable failures: gtest shows Qt's strings as text.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QByteArray& b, std::ostream* os) {
    *os << '"' << kestrin::printable(b.toStdString()) << '"';
}

namespace {

using kestrin_test::full_line_skip;
using kestrin_test::PtyPair;
#ifndef _WIN32
using kestrin_test::fill_line_to_device;
using kestrin_test::read_line_to_device_to_end;
#endif

// A port name that names no device.
#ifdef _WIN32
const QString no_such_port = QStringLiteral("COM252");
#else
const QString no_such_port = QStringLiteral("/dev/kestrin-no-such-port");
#endif

QByteArray bytes(const std::string& s) {
    return QByteArray::fromStdString(s);
}

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// The sentence as the program prints it: without its CR LF.
QString shown(const std::string& sentence) {
    return text(sentence.substr(0, sentence.size() - 2));
}

// One run of kestrin_config.
class ConfigRun : public kestrin_test::ProgramProcess {
  public:
    explicit ConfigRun(const QStringList& args)
        : ProgramProcess(QString::fromUtf8(KESTRIN_CONFIG_PATH), args) {}

    int wait_exit(const std::function<void()>& serve = {}) {
        return ProgramProcess::wait_exit(20000, serve);
    }
    // Waits until what has been printed on standard output satisfies done.
    bool wait_output(const std::function<bool(const QString&)>& done) {
        return QTest::qWaitFor([&] { return done(out()); }, 10000);
    }
};

// The receiver played by the test on a pseudo-terminal: it keeps what the
// program writes and, once a whole line has come, sends its reply, then the
// pieces of later one by one, each after a pause longer than the window's
// 0.2 s line rule. The program does not inherit the device end (pty_pair.h),
// so that unplugging closes the last copy of it.
struct Device {
    static constexpr qint64 pause_ms = 400;

    PtyPair pty;
    QByteArray received;
    QByteArray reply;
    std::vector<QByteArray> later;
    bool replied = false;
    QElapsedTimer since_sent;

    void serve() {
        received += pty.received();
        if (!replied && !reply.isEmpty() && received.contains('\n')) {
            replied = pty.send(reply);
            since_sent.start();
        } else if (replied && !later.empty() && since_sent.elapsed() >= pause_ms) {
            pty.send(later.front());
            later.erase(later.begin());
            since_sent.restart();
        }
    }
};

// The simulator's receiver, answering on the port the program talks to;
// every byte the program wrote is kept.
class SimRelay {
  public:
    bool ok() const { return sim_.ok(); }
    QString port() const { return sim_.nmea_port(); }
    QString sim_errors() const { return QString::fromStdString(sim_.error()); }

    void serve() {
        sim_.serve();
        sent += sim_.received;
        sim_.received.clear();
    }

    QByteArray sent;  // every byte the program wrote

  private:
    kestrin_test::SimOnCables sim_{{QStringLiteral("--start-fixed")}};
};

struct SimCase {
    QStringList args;
    std::string sentence;  // the window's sentence for the same settings
    QString answer;        // the simulator's $GPRXI payload
};

kestrin::CommandValues values(void (*change)(kestrin::CommandValues&)) {
    kestrin::CommandValues v;
    change(v);
    return v;
}

TEST(KestrinConfig, EveryCommandIsAcceptedBySimulatorWithTheWindowsBytes) {
    SimRelay relay;
    ASSERT_TRUE(relay.ok()) << relay.sim_errors().toStdString();
    const SimCase cases[] = {
        {{"message", "--message", "LLH_POS", "--period", "5"},
         kestrin::message_sentence(values([](kestrin::CommandValues& v) {
             v.com2_msg_select = "LLH_POS";
             v.com2_period = "5";
         })),
         "UART1 masks: 3F3F, UART2 message: 1, period: 5 s"},
        {{"message"},
         "$PSRXS,MSG,3F3F,1,0*02\r\n",
         "UART1 masks: 3F3F, UART2 message: 0, period: 1 s"},
        {{"message", "--off", "GPLSP,GPGSV", "--message", "ECEF_POS", "--period", "600"},
         kestrin::message_sentence(values([](kestrin::CommandValues& v) {
             v.gplsp = v.gpgsv = 0;
             v.com2_msg_select = "ECEF_POS";
             v.com2_period = "600";
         })),
         "UART1 masks: 3E1F, UART2 message: 2, period: 600 s"},
        {{"antenna", "--feeding", "0", "--lna2", "1"},
         kestrin::antenna_sentence(
             values([](kestrin::CommandValues& v) { v.antenna_feeding = 0; })),
         "Antenna: voltage OFF, LNA 2"},
        {{"antenna"}, "$PSRXS,ANT,1,1*2D\r\n", "Antenna: voltage ON, LNA 2"},
        {{"reset"}, "$PSRXS,RXRES*38\r\n", "Receiver reset"},
        {{"factory-reset"}, "$PSRXS,FACRES*76\r\n", "Factory reset"},
    };
    for (const SimCase& c : cases) {
        const QString name = c.args.join(' ');
        relay.sent.clear();
        ConfigRun run(QStringList{"--port", relay.port(), "--timeout", "10"} + c.args);
        EXPECT_EQ(run.wait_exit([&] { relay.serve(); }), 0)
            << name.toStdString() << ": " << run.err().toStdString();
        EXPECT_EQ(relay.sent, bytes(c.sentence)) << name.toStdString();
        EXPECT_EQ(run.out(), "sent: " + shown(c.sentence) + "\nanswer: " + c.answer + "\n")
            << name.toStdString();
        EXPECT_EQ(run.err(), "") << name.toStdString();
    }
}

struct RejectCase {
    std::string body;  // given to raw
    QString error;     // the simulator's $GPRXE payload
};

TEST(KestrinConfig, ACommandTheSimulatorRejectsExitsThreeWithItsText) {
    SimRelay relay;
    ASSERT_TRUE(relay.ok()) << relay.sim_errors().toStdString();
    const RejectCase cases[] = {
        {"$PSRXS,MSG,3F3F,0,1*", "Out of range: period \"0\""},
        {"$PSRXS,MSG,3F3F,601,1*", "Out of range: period \"601\""},
        {"$PSRXS,ANT,2,1*", "Out of range: antenna feeding \"2\""},
        {"$PSRXS,XYZ*", "Unknown command: XYZ"},
    };
    for (const RejectCase& c : cases) {
        relay.sent.clear();
        ConfigRun run({"--port", relay.port(), "--timeout", "10", "raw", text(c.body)});
        EXPECT_EQ(run.wait_exit([&] { relay.serve(); }), 3) << c.body;
        EXPECT_EQ(relay.sent, bytes(kestrin::add_nmea_chacksum(c.body))) << c.body;
        EXPECT_EQ(run.out(), "sent: " + shown(kestrin::add_nmea_chacksum(c.body)) + "\n");
        EXPECT_EQ(run.err(), "kestrin_config: rejected: " + c.error + "\n");
    }

    // With --json the one line says the same.
    ConfigRun run(
        {"--port", relay.port(), "--timeout", "10", "--json", "raw", "$PSRXS,MSG,3F3F,0,1*"});
    EXPECT_EQ(run.wait_exit([&] { relay.serve(); }), 3);
    EXPECT_EQ(run.out(),
              "{\"sent\":\"$PSRXS,MSG,3F3F,0,1*02\",\"result\":\"rejected\","
              "\"answer\":\"Out of range: period \\\"0\\\"\"}\n");
}

struct DeviceCase {
    const char* name;
    std::string before;  // already waiting in the port when the program opens it
    std::string reply;   // sent once the command has come
    const char* timeout;
    int status;
    QString out;
    QString err;
};

TEST(KestrinConfig, TheFirstAcceptedInfoOrErrorSentenceAnswers) {
    const std::string sent = "sent: $PSRXS,RXRES*38\n";
    const std::string gga = kestrin::add_nmea_chacksum("$GPGGA,1*");
    const std::string stale = kestrin::add_nmea_chacksum("$GPRXE,old*");
    const DeviceCase cases[] = {
        {"accepted", "", "$GPRXI,abc*18\r\n", "10", 0, text(sent + "answer: abc\n"), ""},
        {"rejected", "", "$GPRXE,abc*14\r\n", "10", 3, text(sent),
         "kestrin_config: rejected: abc\n"},
        {"other lines pass", "",
         "$GPRXL,*7D\r\n$GPRXI,abc*19\r\nGPRXI,abc*18\r\n" + gga +
             "$GPRXE,abc*14\r\n$GPRXI,late*00\r\n",
         "10", 3, text(sent), "kestrin_config: rejected: abc\n"},
        {"nothing answers", "", "$GPRXL,*7D\r\n$GPRXI,abc*19\r\n$GPRXE,abc*1\r\n" + gga, "0.5", 4,
         text(sent), "kestrin_config: no answer within 0.5 s\n"},
        {"silent", "", "", "0.3", 4, text(sent), "kestrin_config: no answer within 0.3 s\n"},
        {"stale answer dropped", stale, "$GPRXI,abc*18\r\n", "10", 0, text(sent + "answer: abc\n"),
         ""},
        {"stale answer alone", stale, "", "0.5", 4, text(sent),
         "kestrin_config: no answer within 0.5 s\n"},
    };
    for (const DeviceCase& c : cases) {
        Device device;
        ASSERT_TRUE(device.pty.ok());
        ASSERT_TRUE(device.pty.send(bytes(c.before)));
        device.reply = bytes(c.reply);
        ConfigRun run({"--port", device.pty.path(), "--timeout", c.timeout, "reset"});
        EXPECT_EQ(run.wait_exit([&] { device.serve(); }), c.status) << c.name;
        EXPECT_EQ(device.received, "$PSRXS,RXRES*38\r\n") << c.name;
        EXPECT_EQ(run.out(), c.out) << c.name;
        EXPECT_EQ(run.err(), c.err) << c.name;
    }
}

struct SpreadCase {
    const char* name;
    std::vector<std::string> pieces;  // the first as the reply, the others after pauses
    int status;
    QString out;
    QString err;
};

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// The window takes a line as it stands after a 0.2 s pause; the program reads
// each line to its end, and an answer may start anywhere in it.
TEST(KestrinConfig, AnAnswerIsFoundAfterAnythingOnItsLineAndAcrossPauses) {
    using namespace std::string_literals;
    const std::string sent = "sent: $PSRXS,RXRES*38\n";
    const SpreadCase cases[] = {
        {"after an unfinished line",
         {"$GPGGA,073006.00,0010.39$GPRXI,abc*18\r\n"},
         0,
         text(sent + "answer: abc\n"),
         ""},
        {"with pauses inside", {"$GPRXI,a", "bc*1", "8\r\n"}, 0, text(sent + "answer: abc\n"), ""},
        {"after noise on its line",
         {"\xFF\x00*12$$x*00 $GPRXE,abc*14\r\n"s},
         3,
         text(sent),
         "kestrin_config: rejected: abc\n"},
        {"after more noise than a line holds",
         {repeated("$GPGGA,1,", 600) + "$GPRXI,abc*18\r\n"},
         0,
         text(sent + "answer: abc\n"),
         ""},
        // Bytes that are not UTF-8 are shown escaped, not dropped.
        {"not UTF-8",
         {kestrin::add_nmea_chacksum("$GPRXE,caf\xE9 \xFF*")},
         3,
         text(sent),
         "kestrin_config: rejected: caf\\xE9 \\xFF\n"},
    };
    for (const SpreadCase& c : cases) {
        Device device;
        ASSERT_TRUE(device.pty.ok());
        device.reply = bytes(c.pieces.front());
        for (std::size_t i = 1; i < c.pieces.size(); ++i) {
            device.later.push_back(bytes(c.pieces[i]));
        }
        ConfigRun run({"--port", device.pty.path(), "--timeout", "20", "reset"});
        EXPECT_EQ(run.wait_exit([&] { device.serve(); }), c.status) << c.name;
        EXPECT_TRUE(device.later.empty()) << c.name << ": ended before the whole answer came";
        EXPECT_EQ(run.out(), c.out) << c.name;
        EXPECT_EQ(run.err(), c.err) << c.name;
    }
}

TEST(KestrinConfig, NoWaitSendsAndEndsAtOnce) {
    Device device;
    ASSERT_TRUE(device.pty.ok());
    ConfigRun run({"--port", device.pty.path(), "--no-wait", "--json", "antenna", "--lna2", "0"});
    EXPECT_EQ(run.wait_exit([&] { device.serve(); }), 0) << run.err().toStdString();
    EXPECT_EQ(device.received, "$PSRXS,ANT,1,0*2C\r\n");
    EXPECT_EQ(run.out(), "{\"sent\":\"$PSRXS,ANT,1,0*2C\",\"result\":\"sent\"}\n");
    EXPECT_EQ(run.err(), "");
}

struct UnsentCase {
    QStringList args;
    QString out;
};

TEST(KestrinConfig, ASentenceThePortDoesNotTakeEndsWithFourAndItsCountAfterTheTimeout) {
#ifdef _WIN32
    GTEST_SKIP() << full_line_skip;
#else
    const QString not_sent =
        "kestrin_config: 17 of 17 bytes not sent within 0.5 s: the port does not take them\n";
    const UnsentCase cases[] = {
        {{"--no-wait", "--timeout", "0.5", "reset"}, ""},
        {{"--no-wait", "--timeout", "0.5", "--json", "reset"},
         "{\"sent\":\"$PSRXS,RXRES*38\",\"result\":\"not sent\"}\n"},
        {{"--timeout", "0.5", "reset"}, ""},
    };
    for (const UnsentCase& c : cases) {
        const std::string name = c.args.join(' ').toStdString();
        Device device;
        ASSERT_TRUE(device.pty.ok());
        const qint64 filled = fill_line_to_device(device.pty);
        ASSERT_GT(filled, 0) << "the line could not be filled";
        ConfigRun run(QStringList{"--port", device.pty.path()} + c.args);
        EXPECT_EQ(run.wait_exit(), 4) << name;
        EXPECT_EQ(run.out(), c.out) << name;
        EXPECT_EQ(run.err(), not_sent) << name;
        // Said not to be sent, it does not go out once the device reads: the
        // line holds nothing but the filling, read to its end.
        QByteArray line;
        ASSERT_TRUE(read_line_to_device_to_end(device.pty, line)) << name;
        EXPECT_EQ(line.count('x'), line.size()) << name;
    }
#endif
}

// While the port has not taken the sentence, nothing that arrives can answer
// it: here the line to the device is full (as flow control would hold it), an
// old answer comes in, and only then does the device read.
TEST(KestrinConfig, WhatArrivesBeforeTheSentenceHasGoneOutDoesNotAnswerIt) {
#ifdef _WIN32
    GTEST_SKIP() << full_line_skip;
#else
    Device device;
    ASSERT_TRUE(device.pty.ok());
    ASSERT_GT(fill_line_to_device(device.pty), 0);
    device.reply = bytes(kestrin::add_nmea_chacksum("$GPRXI,new*"));
    // The test's own view of the program's end, to see when it has read.
    const int slave = ::open(device.pty.path().toLocal8Bit().constData(),
                             O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    const auto unread = [&] {
        int n = 0;
        return ::ioctl(slave, FIONREAD, &n) == 0 ? n : -1;
    };

    // An answer the port holds when the program starts. Gone from the
    // program's end, it shows that the program has opened its port and taken
    // what the port held, to throw it away before it writes: the old answer
    // sent next arrives while the sentence waits in the full line. (Were the
    // program slow to throw away what it took, the old answer could be thrown
    // away with it: the test would then prove less, never fail wrongly.)
    const QByteArray held = bytes(kestrin::add_nmea_chacksum("$GPRXI,held*"));
    ASSERT_TRUE(device.pty.send(held));
    ASSERT_TRUE(QTest::qWaitFor([&] { return unread() == held.size(); }, 2000)) << unread();
    ConfigRun run({"--port", device.pty.path(), "--timeout", "20", "reset"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return unread() == 0; }, 10000)) << "not taken";
    ASSERT_TRUE(device.pty.send(bytes(kestrin::add_nmea_chacksum("$GPRXI,old*"))));
    // The bytes reach the program's end a moment after they are sent; then
    // it takes them at once (or before the test could see them there).
    (void)QTest::qWaitFor([&] { return unread() != 0; }, 2000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return unread() == 0; }, 10000)) << "not read";
    EXPECT_EQ(run.wait_exit([&] { device.serve(); }), 0) << run.err().toStdString();
    EXPECT_EQ(run.out(), "sent: $PSRXS,RXRES*38\nanswer: new\n");
    ::close(slave);
#endif
}

// The one line for an unplugged device: its cause from the port's error kind.
bool lost_port_line(const QString& err, const PtyPair& pty) {
    const QString lost = "kestrin_config: " + pty.path() + ": port lost: ";
#ifdef _WIN32
    // Wine gives no error kind for a COM port whose pseudo-terminal has gone.
    if (kestrin_test::under_wine() && err == lost + "unknown failure of the port\n") {
        return true;
    }
#endif
    return err == lost + "device disconnected or not responding\n" ||
           err == lost + "read failed (device disconnected or not responding)\n";
}

TEST(KestrinConfig, APortThatCannotBeOpenedOrIsLostExitsOne) {
    ConfigRun missing({"--port", no_such_port, "reset"});
    EXPECT_EQ(missing.wait_exit(), 1);
    EXPECT_EQ(missing.out(), "");
    EXPECT_TRUE(missing.err().startsWith("kestrin_config: " + no_such_port + ": cannot open"))
        << missing.err().toStdString();
    EXPECT_EQ(missing.err().count('\n'), 1);

    // Unplugged while the program waits for the answer.
    Device device;
    ASSERT_TRUE(device.pty.ok());
    ConfigRun run({"--port", device.pty.path(), "--timeout", "60", "reset"});
    EXPECT_EQ(run.wait_exit([&] {
        device.serve();
        if (device.received.contains('\n')) {
            device.pty.unplug();
        }
    }),
              1);
    EXPECT_EQ(device.received, "$PSRXS,RXRES*38\r\n");
    EXPECT_TRUE(run.err().contains(device.pty.path() + ": port lost")) << run.err().toStdString();
    // The cause comes from the kind of the port's error, never from a system
    // text left over from an earlier call ("Inappropriate ioctl for device").
    EXPECT_TRUE(lost_port_line(run.err(), device.pty)) << run.err().toStdString();
}

// Standard output on a full disk: the answer was not shown, so the run is no
// success, although the receiver accepted the command.
TEST(KestrinConfig, AnAnswerThatCannotBeWrittenOutIsNoSuccess) {
#ifdef _WIN32
    GTEST_SKIP() << "standard output on a full disk is /dev/full, a Linux device";
#endif
    const QStringList cases[] = {{"reset"}, {"--json", "reset"}};
    for (const QStringList& args : cases) {
        Device device;
        ASSERT_TRUE(device.pty.ok());
        device.reply = "$GPRXI,abc*18\r\n";
        kestrin_test::ProgramProcess run(
            QStringLiteral("/bin/sh"), QStringList{"-c", "exec \"$0\" \"$@\" >/dev/full",
                                                   QString::fromUtf8(KESTRIN_CONFIG_PATH), "--port",
                                                   device.pty.path(), "--timeout", "20"} +
                                           args);
        EXPECT_EQ(run.wait_exit(20000, [&] { device.serve(); }), 1) << args.join(' ').toStdString();
        EXPECT_EQ(device.received, "$PSRXS,RXRES*38\r\n");
        EXPECT_EQ(run.err(), "kestrin_config: standard output: write failed\n");
    }
}

TEST(KestrinConfig, BadUsageExitsTwoBeforeTouchingThePort) {
    Device device;
    ASSERT_TRUE(device.pty.ok());
    const QStringList cases[] = {
        {"--port", device.pty.path(), "message", "--period", "0"},
        {"--port", device.pty.path(), "message", "--message", "GPS"},
        {"--port", device.pty.path(), "--port", device.pty.path(), "reset"},
        {"--port", device.pty.path(), "listen", "--duration", "0"},
        {"--port", device.pty.path(), "reset", "--raw", "x.bin"},
        // One sentence each: a line end inside would send two.
        {"--port", device.pty.path(), "raw", "$PSRXS,A\r\n$PSRXS,RXRES*"},
        {"--port", device.pty.path(), "raw", "$PSRXS,RX\nRES*"},
        {"--port", device.pty.path()},
        {"reset"},
    };
    for (const QStringList& args : cases) {
        ConfigRun run(args);
        EXPECT_EQ(run.wait_exit(), 2) << args.join(' ').toStdString();
        EXPECT_EQ(run.out(), "");
        const QStringList lines = run.err().split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << run.err().toStdString();
        EXPECT_TRUE(lines[0].startsWith("kestrin_config: "));
        EXPECT_TRUE(lines[1].startsWith("usage: kestrin_config"));
    }
    device.serve();
    EXPECT_EQ(device.received, "");
}

TEST(KestrinConfig, HelpAndVersion) {
    ConfigRun help({"--help"});
    EXPECT_EQ(help.wait_exit(), 0);
    EXPECT_TRUE(help.out().startsWith("usage: kestrin_config"));
    EXPECT_TRUE(help.out().contains("exit status: 0 accepted"));

    ConfigRun version({"--version"});
    EXPECT_EQ(version.wait_exit(), 0);
    EXPECT_EQ(version.out(), QStringLiteral("kestrin_config ") + kestrin::kestrin_version + "\n");
}

// Every byte value, then status sentences, other lines and a last line that
// never ends: the recording must hold all of it as it came.
QByteArray uart1_fixture() {
    QByteArray b;
    for (int v = 0; v < 256; ++v) {
        b += static_cast<char>(v);
    }
    b += "\r\n";
    b += "$GPRXI,abc*18\r\n";
    b += bytes(kestrin::add_nmea_chacksum("$GPGGA,1*"));
    b += "$GPRXE,abc*14\r\n";
    b += "$GPRXI,abc*19\r\n";
    b += "$GPRXL,*7D\r\n";
    b += "tail without end";
    return b;
}

const QRegularExpression utc_line(
    QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z (.*)$"));

// What follows the time on each line printed.
QStringList after_time(const QString& out) {
    QStringList rest;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = utc_line.match(line);
        rest += m.hasMatch() ? m.captured(1) : "NO TIME: " + line;
    }
    return rest;
}

TEST(KestrinConfig, ListenRecordsEveryByteAndPrintsStatusWithTheTime) {
#ifdef _WIN32
    // Under Wine the test program now runs all its cases in one process, and
    // this case's COM port still holds frames an earlier case's cable sent:
    // open in docs/install.md until the cables are made new for each case.
    GTEST_SKIP() << "a COM port reused within one Wine process holds an earlier case's bytes";
#endif
    QTemporaryDir dir;
    const QString raw_path = dir.filePath("uart1.bin");
    const QByteArray fixture = uart1_fixture();
    const std::string gga = kestrin::add_nmea_chacksum("$GPGGA,1*");

    for (const bool all : {false, true}) {
        Device device;
        ASSERT_TRUE(device.pty.ok());
        QStringList args{"--port", device.pty.path(), "listen", "--raw", raw_path};
        if (all) {
            args += "--all";
        }
#ifdef _WIN32
        args += QStringList{"--duration", "8"};
#endif
        ConfigRun run(args);
        ASSERT_TRUE(QTest::qWaitFor([&] { return run.err().contains("listening on"); }, 10000))
            << run.err().toStdString();
        ASSERT_TRUE(device.pty.send(fixture));
        const QString last = all ? "line tail without end" : "GPRXL ";
        ASSERT_TRUE(run.wait_output([&](const QString& out) { return out.endsWith(last + "\n"); }))
            << run.out().toStdString();
#ifdef _WIN32
        // Under Wine a test cannot press Ctrl+C for a program it started:
        // there the listening ends after its duration.
        EXPECT_EQ(run.wait_exit(), 0) << run.err().toStdString();
#else
        run.process().terminate();  // SIGTERM, as Ctrl-C
#endif
        EXPECT_EQ(run.wait_exit(), 0) << run.err().toStdString();

        QFile raw(raw_path);
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        EXPECT_EQ(raw.readAll(), fixture) << "all " << all;

        QStringList expected{"GPRXI abc", "GPRXE Error: abc", "GPRXL "};
        if (all) {
            expected = QStringList{
                "line \\x00\\x01\\x02\\x03\\x04\\x05\\x06\\x07\\x08\\x09",
                "line ",  // the rest of the byte values are no UTF-8
                "GPRXI abc",
                "line " + shown(gga),
                "GPRXE Error: abc",
                "line $GPRXI,abc*19",
                "GPRXL ",
                "line tail without end",
            };
        }
        EXPECT_EQ(after_time(run.out()), expected) << run.out().toStdString();
    }
}

TEST(KestrinConfig, ListenEndsAfterItsDurationAndOnALostPort) {
    Device silent;
    ASSERT_TRUE(silent.pty.ok());
    ConfigRun timed({"--port", silent.pty.path(), "listen", "--duration", "0.3"});
    EXPECT_EQ(timed.wait_exit(), 0) << timed.err().toStdString();
    EXPECT_EQ(timed.out(), "");

    QTemporaryDir dir;
    const QString raw_path = dir.filePath("uart1.bin");
    Device device;
    ASSERT_TRUE(device.pty.ok());
    ConfigRun run({"--port", device.pty.path(), "listen", "--raw", raw_path, "--json"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.err().contains("listening on"); }, 10000));
    ASSERT_TRUE(device.pty.send("$GPRXE,abc*14\r\n$GPRX"));
    ASSERT_TRUE(run.wait_output([](const QString& out) { return out.contains("GPRXE"); }));
    device.pty.unplug();
    EXPECT_EQ(run.wait_exit(), 1);
    EXPECT_TRUE(run.err().contains(device.pty.path() + ": port lost")) << run.err().toStdString();
    EXPECT_TRUE(lost_port_line(run.err().section('\n', 1), device.pty)) << run.err().toStdString();
    const QStringList lines = run.out().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\{"time":"[-0-9T:.]{23}Z","address":"GPRXE",)"
                                                  R"("payload":"abc","error":true\}$)"))
                    .match(lines[0])
                    .hasMatch())
        << lines[0].toStdString();
    QFile raw(raw_path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_EQ(raw.readAll(), "$GPRXE,abc*14\r\n$GPRX");
}

TEST(KestrinConfig, ListenOpensThePortBeforeItTouchesTheRecording) {
    QTemporaryDir dir;
    const QString kept = dir.filePath("earlier.bin");
    {
        QFile f(kept);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("an earlier recording");
    }
    ConfigRun no_port({"--port", no_such_port, "listen", "--raw", kept});
    EXPECT_EQ(no_port.wait_exit(), 1);
    QFile f(kept);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "an earlier recording");

    // A recording that cannot be made: one line, exit 1.
    Device device;
    ASSERT_TRUE(device.pty.ok());
    const QString bad = dir.filePath("no-such-folder/uart1.bin");
    ConfigRun run({"--port", device.pty.path(), "listen", "--raw", bad});
    EXPECT_EQ(run.wait_exit(), 1);
    EXPECT_EQ(run.err().count('\n'), 1) << run.err().toStdString();
    EXPECT_TRUE(run.err().startsWith("kestrin_config: " + bad + ": cannot create"))
        << run.err().toStdString();
    EXPECT_FALSE(QFile::exists(bad));

    // Never a recording onto the port it reads.
    ConfigRun onto_port({"--port", device.pty.path(), "listen", "--raw", device.pty.path()});
    EXPECT_EQ(onto_port.wait_exit(), 1);
    EXPECT_EQ(onto_port.err(), "kestrin_config: " + device.pty.path() + ": is the port itself\n");
    device.serve();
    EXPECT_EQ(device.received, "");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
