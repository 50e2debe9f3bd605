#pragma once
// Runs a program of this project in a scratch folder of its own per test,
// through the POSIX shell, and gives back its exit status and output. The
// command-line tools' tests derive their fixtures from ScratchFolder.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kestrin_test {

namespace fs = std::filesystem;

struct RunResult {
    int status = -1;
    std::string out, err;
};

inline std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void spill(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class ScratchFolder : public ::testing::Test {
  protected:
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "runs programs through a POSIX shell";
#endif
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(::testing::TempDir()) /
               (std::string("kestrin_") + info->test_suite_name() + "_" + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Runs program with args inside the scratch folder; args go to the shell
    // as written.
    RunResult run(const std::string& program, const std::string& args) const {
        const std::string cmd =
            "cd '" + dir_.string() + "' && '" + program + "' " + args + " >stdout.txt 2>stderr.txt";
        const int raw = std::system(cmd.c_str());
        RunResult r;
#ifndef _WIN32
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#else
        r.status = raw;
#endif
        r.out = slurp(dir_ / "stdout.txt");
        r.err = slurp(dir_ / "stderr.txt");
        return r;
    }

    fs::path dir_;
};

}  // namespace kestrin_test
