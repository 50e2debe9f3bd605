// kestrin_decode's file mode as a program: the capture is read as bytes
// (CR, LF and Ctrl-Z inside frames are data, also on Windows) and each
// record leaves with the platform's line end, the same lines the log file
// gets. Runs cross-compiled under Wine too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "decoder/measurement_log.h"
#include "decoder/message_set.h"
#include "tests/common/build_paths.h"
#include "tests/common/program_run.h"
#include "tests/decoder/example_frames.h"

namespace {

namespace fs = std::filesystem;
namespace ex = kestrin_test;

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
    {
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(capture.data()),
                static_cast<std::streamsize>(capture.size()));
    }
    const kestrin_test::RunResult r =
        kestrin_test::run_program(dir, {KESTRIN_DECODE_BIN, in.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kestrin_test::native_lines(record_of(awkward) + "\n" +
                                                ex::ecef_pos_velocity_status_record + "\n"));
    fs::remove_all(dir);
}

}  // namespace
