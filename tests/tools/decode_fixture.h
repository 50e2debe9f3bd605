#pragma once
// Runs the kestrin_decode program itself, in a scratch folder per test, on
// capture files built from real frames.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/common/build_paths.h"
#include "tests/common/program_run.h"
#include "tests/decoder/example_frames.h"

namespace kestrin_test {

using Outcome = RunResult;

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

// Splits text into lines at line_end, dropping the last line end.
inline std::vector<std::string> lines_of(const std::string& text,
                                         const std::string& line_end = "\n") {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(line_end, start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + line_end.size();
    }
    return lines;
}

// The lines of what a program wrote as text: at the platform's line end, so
// that a stray LF on Windows stays inside a line and shows.
inline std::vector<std::string> text_lines(const std::string& text) {
    return lines_of(text, native_lines("\n"));
}

class KestrinDecode : public ScratchFolder {
  protected:
    fs::path capture(const Bytes& bytes, const std::string& name = "capture.bin") const {
        const fs::path p = dir_ / name;
        write_file(p, bytes);
        return p;
    }

    // Runs kestrin_decode with args, standard input from the file input if
    // one is named.
    Outcome run(const std::vector<std::string>& args, const fs::path& input = {}) const {
        return ScratchFolder::run(KESTRIN_DECODE_BIN, args, input);
    }
};

}  // namespace kestrin_test
