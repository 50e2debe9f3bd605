// kestrin_decode on live input: --port on a pseudo-terminal the test owns,
// and a FIFO read as a file or as standard input. The program runs as its
// own process; the test plays the receiver on the other end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "decode_fixture.h"
#include "pty_pair.h"

extern char** environ;

namespace {

using namespace kestrin_test;
namespace ex = kestrin_test;
using Clock = std::chrono::steady_clock;

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

QByteArray as_qbytes(const Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

// kestrin_decode started in the background, its standard output and error
// going to files in the test's folder.
class LiveDecode : public KestrinDecode {
  protected:
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        KestrinDecode::TearDown();
    }

    // stdin_path: what the program reads as standard input; wrapper: a
    // program (and its arguments) that runs kestrin_decode, such as strace.
    void start(const std::vector<std::string>& args, const std::string& stdin_path = "/dev/null",
               const std::vector<std::string>& wrapper = {}) {
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, stdin_path.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, (dir_ / "stdout.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, 2, (dir_ / "stderr.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The child must not hold the pty's master, or unplugging would not
        // reach it.
        posix_spawn_file_actions_addclosefrom_np(&files, 3);
        std::vector<std::string> all = wrapper;
        all.push_back(KESTRIN_DECODE_BIN);
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        // A decimal-comma locale where one is installed: output must not change.
        std::vector<std::string> env = {"LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8"};
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        for (char** e = environ; *e != nullptr; ++e) {
            envp.push_back(*e);
        }
        envp.push_back(nullptr);
        ASSERT_EQ(::posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&files);
    }

    std::string err() const { return slurp(dir_ / "stderr.txt"); }
    std::string out() const { return slurp(dir_ / "stdout.txt"); }

    // True once the program says it reads the port.
    bool wait_until_reading() {
        return wait_for([&] { return err().find("reading ") != std::string::npos; },
                        std::chrono::seconds(10));
    }

    // The exit status, or -1 when the program has not ended in time.
    int wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        int status = -1;
        const bool ended =
            wait_for([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
        if (!ended) {
            return -1;
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid_ = -1;
};

TEST_F(LiveDecode, RawCopyHoldsExactlyTheBytesReceivedAndRecordsAreFlushed) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const fs::path raw = dir_ / "session.bin";
    const fs::path records = dir_ / "records.csv";
    start({"--port", pty.path().toStdString(), "--raw", raw.string(), "-o", records.string(),
           "--stats"});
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
    // The three records are on disk while the program still runs.
    const std::string expected = ex::llh_pos_record + "\n" + ex::ecef_pos_velocity_record + "\n" +
                                 ex::ecef_pos_velocity_status_record + "\n";
    EXPECT_TRUE(wait_for([&] { return slurp(records) == expected; }, std::chrono::seconds(10)))
        << slurp(records);
    EXPECT_EQ(slurp(raw), std::string(sent.begin(), sent.end()));

    ::kill(pid_, SIGINT);
    EXPECT_EQ(wait_exit(), 0) << err();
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
    EXPECT_TRUE(lines[1] == lost + "device disconnected or not responding" ||
                lines[1] == lost + "read failed (device disconnected or not responding)")
        << lines[1];
}

TEST_F(LiveDecode, ASecondRunOnABusyPortLeavesTheFirstRunsFilesAlone) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const fs::path raw = dir_ / "soak.raw";
    const fs::path records = dir_ / "soak.csv";
    start({"--port", pty.path().toStdString(), "--raw", raw.string(), "-o", records.string()});
    ASSERT_TRUE(wait_until_reading()) << err();
    ASSERT_TRUE(pty.send(as_qbytes(ex::llh_pos)));
    ASSERT_TRUE(wait_for([&] { return slurp(records) == ex::llh_pos_record + "\n"; },
                         std::chrono::seconds(10)));

    // Started by mistake on the same port and the same files: it fails on
    // the port before it has touched either file.
    const Outcome second =
        run({"--port", pty.path().toStdString(), "--raw", raw.string(), "-o", records.string()});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(
        second.err.rfind("kestrin_decode: " + pty.path().toStdString() + ": cannot open: ", 0), 0u)
        << second.err;
    EXPECT_EQ(std::count(second.err.begin(), second.err.end(), '\n'), 1) << second.err;

    ASSERT_TRUE(pty.send(as_qbytes(ex::ecef_pos_velocity)));
    const std::string expected = ex::llh_pos_record + "\n" + ex::ecef_pos_velocity_record + "\n";
    EXPECT_TRUE(wait_for([&] { return slurp(records) == expected; }, std::chrono::seconds(10)))
        << slurp(records);
    ::kill(pid_, SIGINT);
    EXPECT_EQ(wait_exit(), 0) << err();
    EXPECT_EQ(slurp(records), expected);
    const Bytes sent = cat({ex::llh_pos, ex::ecef_pos_velocity});
    EXPECT_EQ(slurp(raw), std::string(sent.begin(), sent.end()));
}

// A FIFO whose test end stays open, so that opening it for reading does not
// wait for a writer.
class Fifo {
  public:
    explicit Fifo(const fs::path& path) : path_(path) {
        if (::mkfifo(path.c_str(), 0600) == 0) {
            fd_ = ::open(path.c_str(), O_RDWR);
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

// A live source behind a FIFO, named as the input or given as standard
// input: each frame is decoded when it arrives (not once 64 KiB have come),
// and SIGTERM ends the run with everything that had arrived written out.
TEST_F(LiveDecode, FifoIsDecodedAsItArrivesAndKeptOnSigterm) {
    for (const bool as_stdin : {false, true}) {
        SCOPED_TRACE(as_stdin ? "standard input" : "named FIFO");
        const fs::path path = dir_ / (as_stdin ? "stdin.fifo" : "named.fifo");
        Fifo fifo(path);
        ASSERT_TRUE(fifo.ok());
        const fs::path records = dir_ / "records.csv";
        const fs::path raw = dir_ / "raw.bin";
        start({"-o", records.string(), "--raw", raw.string(), as_stdin ? "-" : path.string()},
              as_stdin ? path.string() : "/dev/null");

        ASSERT_TRUE(fifo.send(cat({ex::llh_pos, ex::ecef_pos_velocity})));
        std::string expected = ex::llh_pos_record + "\n" + ex::ecef_pos_velocity_record + "\n";
        EXPECT_TRUE(wait_for([&] { return slurp(records) == expected; }, std::chrono::seconds(10)))
            << slurp(records);

        const Bytes sent = cat(
            {ex::llh_pos, ex::ecef_pos_velocity, ex::ecef_pos_velocity_status, {0x70, 0x23, 0x00}});
        ASSERT_TRUE(fifo.send(cat({ex::ecef_pos_velocity_status, {0x70, 0x23, 0x00}})));
        const std::string all(sent.begin(), sent.end());
        EXPECT_TRUE(wait_for([&] { return slurp(raw) == all; }, std::chrono::seconds(10)));
        ::kill(pid_, SIGTERM);
        EXPECT_EQ(wait_exit(), 0) << err();
        expected += ex::ecef_pos_velocity_status_record + "\n";
        EXPECT_EQ(slurp(records), expected);
        EXPECT_EQ(slurp(raw), all);
        EXPECT_EQ(err(), "");
    }
}

// Records and raw copy of a live run are synced to the disk while the run
// goes on, not only at its end: seen in the system calls the program makes.
TEST_F(LiveDecode, LiveOutputsAreSyncedWhileTheRunGoesOn) {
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
    const fs::path trace = dir_ / "trace.txt";
    // LeakSanitizer cannot run under a tracer: in the sanitizer build the
    // traced program runs without leak checking (the other tests keep it).
    start({"-o", records.string(), "--raw", raw.string(), path.string()}, "/dev/null",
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
    EXPECT_TRUE(wait_for([&] { return synced(records) && synced(raw); }, std::chrono::seconds(10)))
        << slurp(trace);
    EXPECT_EQ(slurp(records), ex::llh_pos_record + "\n");
    fifo.close();
    EXPECT_EQ(wait_exit(), 0) << err();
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
