// kestrin_decode --port on a pseudo-terminal the test owns: the program runs
// as its own process, the test plays the receiver on the master side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

    void start(const std::vector<std::string>& args) {
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, (dir_ / "stdout.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, 2, (dir_ / "stderr.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The child must not hold the pty's master, or unplugging would not
        // reach it.
        posix_spawn_file_actions_addclosefrom_np(&files, 3);
        std::vector<std::string> all = {KESTRIN_DECODE_BIN};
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

    std::string err() const { return read_file(dir_ / "stderr.txt"); }
    std::string out() const { return read_file(dir_ / "stdout.txt"); }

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
    EXPECT_TRUE(wait_for([&] { return read_file(records) == expected; }, std::chrono::seconds(10)))
        << read_file(records);
    EXPECT_EQ(read_file(raw), std::string(sent.begin(), sent.end()));

    ::kill(pid_, SIGINT);
    EXPECT_EQ(wait_exit(), 0) << err();
    EXPECT_EQ(read_file(raw), std::string(sent.begin(), sent.end()));
    EXPECT_EQ(read_file(records), expected);
    EXPECT_NE(err().find("\nbytes read: " + std::to_string(sent.size()) + "\n"), std::string::npos)
        << err();

    // The raw copy decodes again to the same records.
    const Outcome again = run(quoted(raw.string()));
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
    EXPECT_EQ(lines[1].rfind("kestrin_decode: " + pty.path().toStdString() + ": port lost", 0), 0u)
        << lines[1];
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
