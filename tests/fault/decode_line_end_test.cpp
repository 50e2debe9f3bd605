// kestrin_decode's file mode as a program: the capture is read as bytes
// (CR, LF and Ctrl-Z inside frames are data, also on Windows) and each
// record leaves with the platform's line end, the same lines the log file
// gets. Runs cross-compiled under Wine too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "example_frames.h"
#include "measurement_log.h"
#include "message_set.h"

namespace {

namespace fs = std::filesystem;
namespace ex = kestrin_test;

#ifdef _WIN32
constexpr const char* line_end = "\r\n";
// cmd.exe takes the line between the outermost quotes when it starts with one.
std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}
std::string command(const std::string& line) {
    return "\"" + line + "\"";
}
#else
constexpr const char* line_end = "\n";
std::string quoted(const std::string& s) {
    return "'" + s + "'";
}
std::string command(const std::string& line) {
    return line;
}
#endif

std::string record_of(const ex::Bytes& frame) {
    const auto p = kestrin::decode_position(frame.data(), frame.size());
    return p ? kestrin::measurement_record(*p) : "<not a position frame>";
}

TEST(DecodeLineEnd, CaptureReadAsBytesRecordsEndInThePlatformLineEnd) {
    // Latitude bytes 0D 0A 1A 00: a text-mode read would turn them into
    // a line end or an end of file.
    const ex::Bytes awkward = ex::patched(ex::llh_pos, 9, {0x0D, 0x0A, 0x1A, 0x00});
    ex::Bytes capture = awkward;
    capture.insert(capture.end(), ex::ecef_pos_velocity_status.begin(),
                   ex::ecef_pos_velocity_status.end());

    const fs::path dir = fs::path(::testing::TempDir()) / "kestrin_decode_line_end";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path in = dir / "capture.bin";
    const fs::path out = dir / "records.txt";
    {
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(capture.data()),
                static_cast<std::streamsize>(capture.size()));
    }
    const std::string line =
        quoted(KESTRIN_DECODE_BIN) + " " + quoted(in.string()) + " >" + quoted(out.string());
    ASSERT_EQ(std::system(command(line).c_str()), 0) << line;

    std::ifstream f(out, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    f.close();
    EXPECT_EQ(bytes,
              record_of(awkward) + line_end + ex::ecef_pos_velocity_status_record + line_end);
    fs::remove_all(dir);
}

}  // namespace
