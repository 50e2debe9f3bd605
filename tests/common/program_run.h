#pragma once
// Runs a program of this project the way a user starts it, in a scratch
// folder of its own per test, and gives back its exit status and output.
// The program and its arguments go as a list, with no shell in between, so
// the same tests run on Linux and on Windows; the command-line tools' tests
// derive their fixtures from ScratchFolder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace kestrin_test {

namespace fs = std::filesystem;

struct RunResult {
    int status = -1;  // the exit status; -1 when the program did not end by itself
    std::string out, err;
};

// Starts command[0] with the rest of command as its arguments, in folder,
// its standard input read from input (empty: an empty input, never the
// test's terminal), its standard output and error written to stdout.txt and
// stderr.txt in folder; waits for its end. A program that cannot be started
// gives status 127 and says why in err. One implementation per platform
// (program_run_posix.cpp, program_run_windows.cpp).
RunResult run_program(const fs::path& folder, const std::vector<std::string>& command,
                      const fs::path& input = {});

inline std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void spill(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The arguments as one line, for the messages of a failed check.
inline std::string joined(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& a : args) {
        line += (line.empty() ? "" : " ") + a;
    }
    return line;
}

// text with the platform's line end: what a program writes as text (its
// messages, and the records kestrin_decode writes like the log file) has
// CR LF on Windows.
inline std::string native_lines(const std::string& text) {
#ifdef _WIN32
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
#else
    return text;
#endif
}

// A folder of its own under the test temporary folder, named after stem
// and made here (never one that existed): two suites on one machine, two
// clones or two ctest runs, each get theirs and never clear the other's.
// A parameterised test's names hold a '/' ("Folders/UnicodeNames"), which
// here would name a folder inside one not made: it becomes '_'.
inline fs::path fresh_folder(std::string stem) {
    for (char& c : stem) {
        if (c == '/' || c == '\\') {
            c = '_';
        }
    }
    const fs::path base(::testing::TempDir());
    fs::create_directories(base);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "_%08x", static_cast<unsigned>(random()));
        const fs::path dir = base / (stem + suffix);
        std::error_code ec;
        if (fs::create_directory(dir, ec)) {  // false when it was there
            return dir;
        }
        if (ec) {
            break;
        }
    }
    ADD_FAILURE() << "no scratch folder of its own under " << base;
    return base / (stem + "_unmade");
}

class ScratchFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fresh_folder(std::string("kestrin_") + info->test_suite_name() + "_" + info->name());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Runs program with args inside the scratch folder, standard input from
    // the file input if one is named.
    RunResult run(const std::string& program, const std::vector<std::string>& args,
                  const fs::path& input = {}) const {
        std::vector<std::string> command{program};
        command.insert(command.end(), args.begin(), args.end());
        return run_program(dir_, command, input);
    }

    fs::path dir_;
};

}  // namespace kestrin_test
