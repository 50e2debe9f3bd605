// The measurement log is a text file: each record ends in the platform's
// line end, CR LF on Windows (this test runs there too, cross-compiled) and
// LF elsewhere, and nothing inside a record is translated.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "decoder/decoder_display.h"
#include "decoder/measurement_log.h"
#include "tests/decoder/example_frames.h"

namespace {

namespace fs = std::filesystem;
namespace ex = kestrin_test;

#ifdef _WIN32
constexpr const char* line_end = "\r\n";
#else
constexpr const char* line_end = "\n";
#endif

TEST(LogLineEnd, RecordsEndInThePlatformLineEnd) {
    const fs::path dir = fs::path(::testing::TempDir()) / "kestrin_log_line_end";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "run.csv";

    kestrin::Logging logf;
    ASSERT_TRUE(logf.open(file.u8string()));
    kestrin::DecoderDisplay display;
    for (const ex::Bytes* frame :
         {&ex::llh_pos, &ex::error_report_5, &ex::ecef_pos_velocity_status}) {
        kestrin::msg_dec(frame->data(), frame->size(), display, logf);
    }
    logf.close();

    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    EXPECT_EQ(bytes,
              ex::llh_pos_record + line_end + ex::ecef_pos_velocity_status_record + line_end);
    fs::remove_all(dir);
}

}  // namespace
