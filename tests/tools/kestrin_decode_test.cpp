// Runs the kestrin_decode program itself on capture files built here from
// real frames, and checks its output and exit status.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "example_frames.h"

namespace {

namespace fs = std::filesystem;
using kestrin_test::Bytes;
namespace ex = kestrin_test;

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

class KestrinDecode : public ::testing::Test {
  protected:
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "runs the program through a POSIX shell";
#endif
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(::testing::TempDir()) / (std::string("kestrin_decode_") + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path capture(const Bytes& bytes) const {
        const fs::path p = dir_ / "capture.bin";
        write_file(p, bytes);
        return p;
    }

    // args are passed to the shell as written (quote them yourself).
    Outcome run(const std::string& args) const {
        const fs::path out = dir_ / "stdout.txt";
        const fs::path err = dir_ / "stderr.txt";
        const std::string cmd = quoted(KESTRIN_DECODE_BIN) + " " + args + " >" +
                                quoted(out.string()) + " 2>" + quoted(err.string());
        const int raw = std::system(cmd.c_str());
        Outcome r;
#ifdef _WIN32
        r.status = raw;
#else
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
        r.out = read_file(out);
        r.err = read_file(err);
        return r;
    }

    fs::path dir_;
};

const std::string three_records = ex::llh_pos_record + "\n" + ex::ecef_pos_velocity_record + "\n" +
                                  ex::ecef_pos_velocity_status_record + "\n";

TEST_F(KestrinDecode, ThreeExampleFramesGiveTheThreeExampleRecords) {
    const fs::path file =
        capture(cat({ex::llh_pos, ex::ecef_pos_velocity, ex::ecef_pos_velocity_status}));
    for (const std::string& args :
         {quoted(file.string()), "- <" + quoted(file.string()), "<" + quoted(file.string())}) {
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 0) << args;
        EXPECT_EQ(r.out, three_records) << args;
        EXPECT_EQ(r.err, "") << args;
    }
}

TEST_F(KestrinDecode, SkipsJunkBadFramesAndFramesWithoutRecords) {
    Bytes bad_crc = ex::llh_pos;
    bad_crc.back() ^= 0x01;
    const Bytes input = cat({
        {0x00, 0xFF, 0x70, 0x02},  // junk, abandoned frame
        ex::settings_report,
        ex::llh_pos,
        bad_crc,
        ex::error_report_5,
        {0x70, 0x05, 0x00, 0x00, 0xF2},  // length of no frame kind
        ex::ecef_pos,
        ex::ecef_pos_velocity_status,
        {0x70, 0x23, 0x00, 0x00},  // cut off at the end of the capture
    });
    const Outcome r = run(quoted(capture(input).string()));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, ex::llh_pos_record + "\n" + ex::ecef_pos_record + "\n" +
                         ex::ecef_pos_velocity_status_record + "\n");
}

TEST_F(KestrinDecode, FramesAcrossReadChunksAreKept) {
    // 125 bytes a round, so frames straddle every 64 KiB chunk boundary.
    const Bytes round = cat({ex::llh_pos, ex::ecef_pos_velocity, ex::ecef_pos_velocity_status});
    const int rounds = 3000;
    Bytes input;
    for (int i = 0; i < rounds; ++i) {
        input.insert(input.end(), round.begin(), round.end());
    }
    const Outcome r = run(quoted(capture(input).string()));
    EXPECT_EQ(r.status, 0);
    std::string expected;
    for (int i = 0; i < rounds; ++i) {
        expected += three_records;
    }
    EXPECT_EQ(r.out, expected);
}

TEST_F(KestrinDecode, EmptyInputGivesNoOutput) {
    const Outcome r = run(quoted(capture({}).string()));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

struct FailureCase {
    std::string args;
    int status;
    std::string err_start;
};

TEST_F(KestrinDecode, UnreadableInputAndBadUsage) {
    const std::string file = quoted(capture(ex::llh_pos).string());
    const FailureCase cases[] = {
        {quoted((dir_ / "missing.bin").string()), 1, "kestrin_decode: "},
        {quoted(dir_.string()), 1, "kestrin_decode: "},
        {"-x " + file, 2, "usage: kestrin_decode"},
        {"--no-such-option " + file, 2, "usage: kestrin_decode"},
        {file + " " + file, 2, "usage: kestrin_decode"},
        {"- " + file, 2, "usage: kestrin_decode"},
    };
    for (const FailureCase& c : cases) {
        const Outcome r = run(c.args + " </dev/null");
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << c.args << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args << ": " << r.err;
    }
}

}  // namespace
