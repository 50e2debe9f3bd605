// kestrin_decode on live input: --port on a serial cable the test owns
// (pty_pair.h: a pseudo-terminal; a COM port under Wine), and, on Linux, a
// FIFO read as a file or as standard input. The program runs as its own
// process; the test plays the receiver on the other end.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/program_process.h"
#include "tests/common/pty_pair.h"
#include "tests/tools/decode_fixture.h"

namespace {

using namespace kestrin_test;
namespace ex = kestrin_test;

// Serves the event loop (the program's output comes through it) until done,
// or false after limit.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

QByteArray as_qbytes(const Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// kestrin_decode started in the background, in the test's folder; its
// standard output and error are read as it writes them.
class LiveDecode : public KestrinDecode {
  protected:
    void TearDown() override {
        run_.reset();  // a program still running is killed
        KestrinDecode::TearDown();
    }

    // stdin_path: what the program reads as standard input (empty: nothing);
    // wrapper: a program (and its arguments) that runs kestrin_decode, such
    // as strace.
    void start(const std::vector<std::string>& args, const std::string& stdin_path = {},
               const std::vector<std::string>& wrapper = {}) {
        QStringList all;
        for (const std::string& a : wrapper) {
            all << text(a);
        }
        all << QString::fromUtf8(KESTRIN_DECODE_BIN);
        for (const std::string& a : args) {
            all << text(a);
        }
        const QString program = all.takeFirst();
        run_.emplace(program, all, [&](QProcess& p) {
            p.setWorkingDirectory(text(dir_.string()));
            p.setStandardInputFile(stdin_path.empty() ? QProcess::nullDevice() : text(stdin_path));
            // A decimal-comma locale where one is installed: output must not
            // change.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
            env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
            p.setProcessEnvironment(env);
        });
        ASSERT_TRUE(run_->process().waitForStarted(10000))
            << run_->process().errorString().toStdString();
    }

    // What the program wrote so far, with LF line ends (a stray LF on
    // Windows shows: ProgramProcess::text_lines()).
    std::string err() const { return run_ ? run_->err().toStdString() : std::string(); }
    std::string out() const { return run_ ? run_->out().toStdString() : std::string(); }

    // True once the program says it reads the port.
    bool wait_until_reading() {
        return wait_for([&] { return err().find("reading ") != std::string::npos; },
                        std::chrono::seconds(20));
    }

    bool running() const { return run_ && run_->process().state() != QProcess::NotRunning; }

    // The exit status, or -1 when the program has not ended in time.
    int wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return run_->wait_exit(static_cast<int>(limit.count()));
    }

    // A run the test ends itself: on Linux it presses Ctrl-C (SIGINT) when
    // done; under Wine a test cannot press Ctrl+C or Ctrl+Break for a program
    // it started, so there the run ends after this duration.
    static std::vector<std::string> until_stopped() {
#ifdef _WIN32
        return {"--duration", "15"};
#else
        return {};
#endif
    }
    // Ends such a run; its exit status.
    int stop() {
#ifdef _WIN32
        return wait_exit(std::chrono::seconds(40));
#else
        return run_->interrupt() ? wait_exit() : -3;
#endif
    }

    // run_'s output is read as it comes, so the accessors change it.
    mutable std::optional<ProgramProcess> run_;
};

TEST_F(LiveDecode, RawCopyHoldsExactlyTheBytesReceivedAndRecordsAreFlushed) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const fs::path raw = dir_ / "session.bin";
    const fs::path records = dir_ / "records.csv";
    std::vector<std::string> args{"--port", pty.path().toStdString(), "--raw",  raw.string(),
                                  "-o",     records.string(),         "--stats"};
    const std::vector<std::string> until = until_stopped();
    args.insert(args.end(), until.begin(), until.end());
    start(args);
    ASSERT_TRUE(wait_until_reading()) << err();

    Bytes every_byte;
    for (int b = 0; b < 256; ++b) {
        every_byte.push_back(static_cast<std::uint8_t>(b));
    }
    const Bytes sent = cat({every_byte,
                            ex::settings_report,
                            ex::llh_pos,
                            {0x70, 0x11, 0x13},
                            every_byte,
                            ex::ecef_pos_velocity,
                            ex::ecef_pos_velocity_status});
    // In pieces, as a line delivers them.
    for (std::size_t at = 0; at < sent.size(); at += 100) {
        const Bytes piece(
            sent.begin() + static_cast<std::ptrdiff_t>(at),
            sent.begin() + static_cast<std::ptrdiff_t>(std::min(at + 100, sent.size())));
        ASSERT_TRUE(pty.send(as_qbytes(piece)));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The three records are on disk while the program still runs. The
    // records file is text: CR LF on Windows.
    const std::string expected =
        native_lines(ex::llh_pos_record + "\n" + ex::ecef_pos_velocity_record + "\n" +
                     ex::ecef_pos_velocity_status_record + "\n");
    EXPECT_TRUE(wait_for([&] { return slurp(records) == expected; }, std::chrono::seconds(10)))
        << slurp(records);
    EXPECT_EQ(slurp(raw), std::string(sent.begin(), sent.end()));
    EXPECT_TRUE(running()) << "the records and the raw copy came while the run went on";

    EXPECT_EQ(stop(), 0) << err();
    EXPECT_EQ(slurp(raw), std::string(sent.begin(), sent.end()));
    EXPECT_EQ(slurp(records), expected);
    EXPECT_NE(err().find("\nbytes read: " + std::to_string(sent.size()) + "\n"), std::string::npos)
        << err();

    // The raw copy decodes again to the same records.
    const Outcome again = run({raw.string()});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, expected);
}

TEST_F(LiveDecode, VanishingPortEndsWithOneLineAndStatusOne) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    start({"--port", pty.path().toStdString()});
    ASSERT_TRUE(wait_until_reading()) << err();
    ASSERT_TRUE(pty.send(as_qbytes(ex::llh_pos)));
    EXPECT_TRUE(
        wait_for([&] { return out() == ex::llh_pos_record + "\n"; }, std::chrono::seconds(10)))
        << "records to standard output are flushed per line: " << out();
    pty.unplug();
    EXPECT_EQ(wait_exit(), 1) << err();
    const std::vector<std::string> lines = lines_of(err());
    ASSERT_EQ(lines.size(), 2u) << err();
    // The cause comes from the port's error, never from a system error code
    // left over from an earlier call (it used to say "Inappropriate ioctl
    // for device").
    const std::string lost = "kestrin_decode: " + pty.path().toStdString() + ": port lost: ";
    bool known_cause = lines[1] == lost + "device disconnected or not responding" ||
                       lines[1] == lost + "read failed (device disconnected or not responding)";
#ifdef _WIN32
    // Wine gives no error kind for a COM port whose pseudo-terminal has gone.
    known_cause = known_cause || (under_wine() && lines[1] == lost + "unknown failure of the port");
#endif
    EXPECT_TRUE(known_cause) << lines[1];
}

// --reopen: the run outlives its port. The frame cut by the loss is never
// completed by what the port delivers after it; the loss and the return are
// said on standard error with the host's UTC time, and in a --json run as
// lines of their own; the raw copy holds every byte from both sides.
TEST_F(LiveDecode, ReopenRidesOutALostPortAndNeverJoinsItsTwoSides) {
#ifdef _WIN32
    GTEST_SKIP() << "plugs a new device in under the same name through a symbolic link: POSIX only";
#else
    auto first = std::make_unique<PtyPair>();
    ASSERT_TRUE(first->ok());
    // The port's name is a link, as a udev name follows an adapter that is
    // plugged in again.
    const fs::path port = dir_ / "ttyKESTRIN";
    fs::create_symlink(first->path().toStdString(), port);
    const fs::path raw = dir_ / "raw.bin";
    start({"--port", port.string(), "--reopen", "--json", "--raw", raw.string(), "--stats"});
    ASSERT_TRUE(wait_until_reading()) << err();

    // A whole frame, then the start of one, and the cable is pulled.
    const Bytes cut = ex::ecef_pos_velocity;
    // Cut after its last byte that looks like a sync byte: the rest alone
    // starts no frame, so joined or not is all that decides what comes out.
    std::size_t head = 10;
    for (std::size_t i = 1; i < cut.size(); ++i) {
        head = cut[i] == 0x70 ? std::max(head, i + 1) : head;
    }
    ASSERT_LT(head, cut.size());
    const auto at_head = cut.begin() + static_cast<std::ptrdiff_t>(head);
    const Bytes tail(at_head, cut.end());
    ASSERT_TRUE(first->send(as_qbytes(cat({ex::llh_pos, Bytes(cut.begin(), at_head)}))));
    ASSERT_TRUE(wait_for([&] { return out().find("LLH_POS") != std::string::npos; },
                         std::chrono::seconds(10)))
        << out();
    first->unplug();
    ASSERT_TRUE(wait_for([&] { return err().find(": port lost at ") != std::string::npos; },
                         std::chrono::seconds(10)))
        << err();
    EXPECT_TRUE(running()) << "the run goes on";

    PtyPair second;
    ASSERT_TRUE(second.ok());
    fs::remove(port);
    fs::create_symlink(second.path().toStdString(), port);
    ASSERT_TRUE(wait_for([&] { return err().find(": port reopened at ") != std::string::npos; },
                         std::chrono::seconds(10)))
        << err();
    ASSERT_TRUE(second.send(as_qbytes(cat({tail, ex::error_report_5}))));
    ASSERT_TRUE(wait_for([&] { return out().find("error_report") != std::string::npos; },
                         std::chrono::seconds(10)))
        << out();
    EXPECT_EQ(stop(), 0) << err();

    const std::vector<std::string> lines = lines_of(out());
    ASSERT_EQ(lines.size(), 4u) << "no frame made of both sides:\n" << out();
    EXPECT_EQ(lines[0].rfind("{\"kind\":\"LLH_POS\",", 0), 0u) << lines[0];
    const std::string before = std::to_string(ex::llh_pos.size() + head);
    EXPECT_EQ(lines[1].rfind("{\"kind\":\"port\",\"state\":\"lost\",\"utc\":\"20", 0), 0u)
        << lines[1];
    EXPECT_NE(lines[1].find("\"bytes_before\":" + before + "}"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2].rfind("{\"kind\":\"port\",\"state\":\"reopened\",", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find("\"away_s\":"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3], "{\"kind\":\"error_report\",\"error\":5,\"error_name\":\"MRAM_ERROR\"}");

    const Bytes sent = cat({ex::llh_pos, cut, ex::error_report_5});
    EXPECT_EQ(slurp(raw), std::string(sent.begin(), sent.end()));
    const std::string e = err();
    EXPECT_NE(e.find(port.string() + ": port lost at 20"), std::string::npos) << e;
    EXPECT_NE(e.find("(after " + before + " bytes received and 1 lines written): "),
              std::string::npos)
        << e;
    EXPECT_NE(e.find("; trying to reopen it every second\n"), std::string::npos) << e;
    EXPECT_NE(e.find(" s away (it was lost: "), std::string::npos) << e;
    EXPECT_NE(
        e.find("\nport losses: 1, bytes of frames cut off by them: " + std::to_string(head) + "\n"),
        std::string::npos)
        << e;
#endif
}

TEST_F(LiveDecode, ASecondRunOnABusyPortLeavesTheFirstRunsFilesAlone) {
#ifdef _WIN32
    if (under_wine()) {
        GTEST_SKIP() << "Wine does not refuse a second open of a COM port backed by a "
                        "pseudo-terminal, as Windows does for a port in use";
    }
#endif
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const fs::path raw = dir_ / "soak.raw";
    const fs::path records = dir_ / "soak.csv";
    std::vector<std::string> args{"--port", pty.path().toStdString(), "--raw", raw.string(),
                                  "-o",     records.string()};
    const std::vector<std::string> until = until_stopped();
    args.insert(args.end(), until.begin(), until.end());
    start(args);
    ASSERT_TRUE(wait_until_reading()) << err();
    ASSERT_TRUE(pty.send(as_qbytes(ex::llh_pos)));
    ASSERT_TRUE(wait_for([&] { return slurp(records) == native_lines(ex::llh_pos_record + "\n"); },
                         std::chrono::seconds(10)));

    // Started by mistake on the same port and the same files: it fails on
    // the port before it has touched either file.
    const Outcome second =
        run({"--port", pty.path().toStdString(), "--raw", raw.string(), "-o", records.string()});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(
        second.err.rfind("kestrin_decode: " + pty.path().toStdString() + ": cannot open: ", 0), 0u)
        << second.err;
    EXPECT_EQ(text_lines(second.err).size(), 1u) << second.err;

    ASSERT_TRUE(pty.send(as_qbytes(ex::ecef_pos_velocity)));
    const std::string expected =
        native_lines(ex::llh_pos_record + "\n" + ex::ecef_pos_velocity_record + "\n");
    EXPECT_TRUE(wait_for([&] { return slurp(records) == expected; }, std::chrono::seconds(10)))
        << slurp(records);
    EXPECT_EQ(stop(), 0) << err();
    EXPECT_EQ(slurp(records), expected);
    const Bytes sent = cat({ex::llh_pos, ex::ecef_pos_velocity});
    EXPECT_EQ(slurp(raw), std::string(sent.begin(), sent.end()));
}

#ifndef _WIN32
// A FIFO whose test end stays open, so that opening it for reading does not
// wait for a writer. The program does not inherit that end, or it would
// never see the end of its input.
class Fifo {
  public:
    explicit Fifo(const fs::path& path) : path_(path) {
        if (::mkfifo(path.c_str(), 0600) == 0) {
            fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        }
    }
    ~Fifo() { close(); }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

    bool ok() const { return fd_ >= 0; }
    bool send(const Bytes& bytes) const {
        return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // The reader then sees the end of its input.
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

  private:
    fs::path path_;
    int fd_ = -1;
};
#endif

// A live source behind a FIFO, named as the input or given as standard
// input: each frame is decoded when it arrives (not once 64 KiB have come),
// and SIGTERM ends the run with everything that had arrived written out.
TEST_F(LiveDecode, FifoIsDecodedAsItArrivesAndKeptOnSigterm) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a FIFO (mkfifo) and SIGTERM: POSIX only";
#else
    for (const bool as_stdin : {false, true}) {
        SCOPED_TRACE(as_stdin ? "standard input" : "named FIFO");
        const fs::path path = dir_ / (as_stdin ? "stdin.fifo" : "named.fifo");
        Fifo fifo(path);
        ASSERT_TRUE(fifo.ok());
        const fs::path records = dir_ / "records.csv";
        const fs::path raw = dir_ / "raw.bin";
        start({"-o", records.string(), "--raw", raw.string(), as_stdin ? "-" : path.string()},
              as_stdin ? path.string() : std::string());

        ASSERT_TRUE(fifo.send(cat({ex::llh_pos, ex::ecef_pos_velocity})));
        std::string expected = ex::llh_pos_record + "\n" + ex::ecef_pos_velocity_record + "\n";
        EXPECT_TRUE(wait_for([&] { return slurp(records) == expected; }, std::chrono::seconds(10)))
            << slurp(records);

        const Bytes sent = cat(
            {ex::llh_pos, ex::ecef_pos_velocity, ex::ecef_pos_velocity_status, {0x70, 0x23, 0x00}});
        ASSERT_TRUE(fifo.send(cat({ex::ecef_pos_velocity_status, {0x70, 0x23, 0x00}})));
        const std::string all(sent.begin(), sent.end());
        EXPECT_TRUE(wait_for([&] { return slurp(raw) == all; }, std::chrono::seconds(10)));
        run_->process().terminate();  // SIGTERM
        EXPECT_EQ(wait_exit(), 0) << err();
        expected += ex::ecef_pos_velocity_status_record + "\n";
        EXPECT_EQ(slurp(records), expected);
        EXPECT_EQ(slurp(raw), all);
        EXPECT_EQ(err(), "");
    }
#endif
}

// Records, raw copy and tracks of a live run are synced to the disk while
// the run goes on, not only at its end: seen in the system calls the program
// makes.
TEST_F(LiveDecode, LiveOutputsAreSyncedWhileTheRunGoesOn) {
#ifdef _WIN32
    GTEST_SKIP() << "watches the program's system calls with strace and feeds it through a FIFO: "
                    "POSIX only";
#else
    const std::string strace = "/usr/bin/strace";
    if (!fs::exists(strace) ||
        std::system((strace + " -o /dev/null true >/dev/null 2>&1").c_str()) != 0) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    const fs::path path = dir_ / "live.fifo";
    Fifo fifo(path);
    ASSERT_TRUE(fifo.ok());
    const fs::path records = dir_ / "records.csv";
    const fs::path raw = dir_ / "raw.bin";
    const fs::path kml = dir_ / "live.kml";
    const fs::path gpx = dir_ / "live.gpx";
    const fs::path trace = dir_ / "trace.txt";
    // LeakSanitizer cannot run under a tracer: in the sanitizer build the
    // traced program runs without leak checking (the other tests keep it).
    start({"-o", records.string(), "--raw", raw.string(), "--kml", kml.string(), "--gpx",
           gpx.string(), path.string()},
          {},
          {strace, "-f", "-y", "-e", "trace=fsync,fdatasync", "-o", trace.string(), "/usr/bin/env",
           "ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_TRUE(fifo.send(ex::llh_pos));
    // strace -y shows each descriptor with its file: "fsync(4</dir/raw.bin>) = 0".
    const auto synced = [&](const fs::path& file) {
        const std::string t = slurp(trace);
        for (const std::string call : {"fsync(", "fdatasync("}) {
            for (std::size_t at = t.find(call); at != std::string::npos;
                 at = t.find(call, at + 1)) {
                const std::size_t end = t.find('\n', at);
                const std::string line = t.substr(at, end - at);
                if (line.find("<" + file.string() + ">") != std::string::npos &&
                    line.find("= 0") != std::string::npos) {
                    return true;
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(
        wait_for([&] { return synced(records) && synced(raw) && synced(kml) && synced(gpx); },
                 std::chrono::seconds(10)))
        << slurp(trace);
    EXPECT_EQ(slurp(records), ex::llh_pos_record + "\n");
    // The tracks on the disk are whole documents with the fix.
    EXPECT_NE(slurp(kml).find("-14.50000000,50.00000000,300.250\n</coordinates></Point>"
                              "</Placemark>\n</Document>\n</kml>\n"),
              std::string::npos)
        << slurp(kml);
    EXPECT_NE(slurp(gpx).find("lon=\"-14.50000000\""), std::string::npos) << slurp(gpx);
    EXPECT_EQ(slurp(gpx).substr(slurp(gpx).size() - 14), "</trk>\n</gpx>\n");
    fifo.close();
    EXPECT_EQ(wait_exit(), 0) << err();
#endif
}

TEST_F(LiveDecode, DurationEndsTheRun) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    start({"--port", pty.path().toStdString(), "--duration", "2.5", "--json"});
    ASSERT_TRUE(wait_until_reading()) << err();
    ASSERT_TRUE(pty.send(as_qbytes(ex::error_report_5)));
    EXPECT_EQ(wait_exit(), 0) << err();
    EXPECT_EQ(out(), "{\"kind\":\"error_report\",\"error\":5,\"error_name\":\"MRAM_ERROR\"}\n");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the program's output comes through its event loop
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
