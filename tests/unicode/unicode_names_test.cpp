// Every command-line program with its files in folders whose names hold
// letters outside ASCII: a German one, whose letters the Western code page
// has, and a Czech one, whose letters it has not. On Windows the names go
// through the wide command line and the UTF-16 file calls; the same test on
// Linux passes UTF-8 bytes. A name a program prints must read as given.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <ostream>
#include <string>
#include <vector>

#include "tests/common/build_paths.h"
#include "tests/common/program_run.h"
#include "tests/common/pty_pair.h"
#include "tests/report/sim_capture.h"

namespace {

using namespace kestrin_test;

std::string utf8(const fs::path& p) {
    return p.u8string();
}

// Whatever a program left beside its outputs: a ".NAME.xxxx.tmp" there means
// a whole-file output was not renamed into place.
std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = utf8(e.path().filename());
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) {
            out.push_back(name);
        }
    }
    return out;
}

struct Folder {
    const char* label;  // ASCII, for the test's name
    const char* name;   // UTF-8
};
void PrintTo(const Folder& f, std::ostream* os) {
    *os << f.label;
}

class UnicodeNames : public ScratchFolder, public ::testing::WithParamInterface<Folder> {
  protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        folder_ = dir_ / fs::u8path(GetParam().name);
        fs::create_directories(folder_);
        capture_ = folder_ / fs::u8path("Kürbis capture.bin");
        spill(capture_, simulated_capture(20));
    }
    void TearDown() override {
        if (!HasFailure()) {
            EXPECT_TRUE(leftovers(folder_).empty());
        }
        ScratchFolder::TearDown();
    }
    // A name inside the folder, as UTF-8 for the command line.
    std::string in_folder(const char* name) const { return utf8(folder_ / fs::u8path(name)); }
    bool filled(const char* name) const {
        std::error_code ec;
        return fs::file_size(folder_ / fs::u8path(name), ec) > 0 && !ec;
    }

    fs::path folder_, capture_;
};

TEST_P(UnicodeNames, KestrinDecodeReadsAndWritesThere) {
    const RunResult r =
        run(KESTRIN_DECODE_BIN,
            {utf8(capture_), "-o", in_folder("records ü.csv"), "--kml", in_folder("Kürbis.kml"),
             "--gpx", in_folder("run.gpx"), "--raw", in_folder("raw copy.bin")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(filled("records ü.csv"));
    EXPECT_TRUE(filled("Kürbis.kml"));
    EXPECT_TRUE(filled("run.gpx"));
    EXPECT_EQ(slurp(folder_ / fs::u8path("raw copy.bin")), slurp(capture_));

    // Its messages name the file as given, in UTF-8.
    const RunResult missing = run(KESTRIN_DECODE_BIN, {in_folder("fehlt.bin")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find(in_folder("fehlt.bin") + ": cannot open"), std::string::npos)
        << missing.err;
}

TEST_P(UnicodeNames, KestrinReportReadsAndWritesThere) {
    const RunResult r = run(KESTRIN_REPORT_BIN, {utf8(capture_), "-o", in_folder("Bericht ü.html"),
                                                 "--json", in_folder("Zusammenfassung.json")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(filled("Bericht ü.html"));
    EXPECT_TRUE(filled("Zusammenfassung.json"));
    // Without -o the report goes beside its input, under the input's name.
    const RunResult beside = run(KESTRIN_REPORT_BIN, {utf8(capture_)});
    ASSERT_EQ(beside.status, 0) << beside.err;
    EXPECT_TRUE(filled("Kürbis capture.html"));
}

TEST_P(UnicodeNames, KestrinSimReplaysFromThereAndWritesItsTruthThere) {
    PtyPair binary, nmea;
    ASSERT_TRUE(binary.ok() && nmea.ok());
    const RunResult replay = run(
        KESTRIN_SIM_BIN,
        {"--binary", binary.path().toStdString(), "--replay", utf8(capture_), "--duration", "0.5"});
    EXPECT_EQ(replay.status, 0) << replay.err;
    const RunResult truth =
        run(KESTRIN_SIM_BIN,
            {"--binary", binary.path().toStdString(), "--nmea", nmea.path().toStdString(),
             "--truth", in_folder("Wahrheit ü.csv"), "--duration", "0.5"});
    EXPECT_EQ(truth.status, 0) << truth.err;
    EXPECT_TRUE(filled("Wahrheit ü.csv"));
}

TEST_P(UnicodeNames, KestrinConfigWritesItsRawCopyThere) {
    PtyPair port;
    ASSERT_TRUE(port.ok());
    const RunResult r =
        run(KESTRIN_CONFIG_BIN, {"--port", port.path().toStdString(), "listen", "--duration", "0.3",
                                 "--raw", in_folder("roh ü.bin")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(folder_ / fs::u8path("roh ü.bin")));
}

TEST_P(UnicodeNames, KestrinTtffWritesItsRowsThere) {
    // No receiver: no fix to settle on within the time-out, nobody answers
    // the reset; the one run fails, and its row is written.
    PtyPair nmea, binary;
    ASSERT_TRUE(nmea.ok() && binary.ok());
    const RunResult r =
        run(KESTRIN_TTFF_BIN, {"--nmea", nmea.path().toStdString(), "--binary",
                               binary.path().toStdString(), "--start", "cold", "--runs", "1",
                               "--settle", "0", "--timeout", "0.5", "--answer-timeout", "0.2", "-o",
                               in_folder("Läufe ü.csv"), "--raw", in_folder("uart2.bin")});
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_TRUE(filled("Läufe ü.csv"));
    EXPECT_TRUE(fs::exists(folder_ / fs::u8path("uart2.bin")));
}

// "Messung ü": ü is in the Western code page; "měření": ě and ř are not.
INSTANTIATE_TEST_SUITE_P(Folders, UnicodeNames,
                         ::testing::Values(Folder{"German", "Messung ü"},
                                           Folder{"Czech", "měření"}),
                         [](const ::testing::TestParamInfo<Folder>& folder) {
                             return std::string(folder.param.label);
                         });

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the cables of pty_pair.h are Qt's
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
