#pragma once
// Runs the kestrin_decode program itself, in a scratch folder per test, on
// capture files built from real frames.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "example_frames.h"
#include "program_run.h"

namespace kestrin_test {

using Outcome = RunResult;

inline std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

inline void write_file(const fs::path& path, const Bytes& bytes) {
    spill(path, std::string(bytes.begin(), bytes.end()));
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Splits text into lines at "\n", dropping the last line end.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

class KestrinDecode : public ScratchFolder {
  protected:
    fs::path capture(const Bytes& bytes, const std::string& name = "capture.bin") const {
        const fs::path p = dir_ / name;
        write_file(p, bytes);
        return p;
    }

    // args are passed to the shell as written (quote them yourself).
    Outcome run(const std::string& args) const {
        return ScratchFolder::run(KESTRIN_DECODE_BIN, args);
    }
};

}  // namespace kestrin_test
