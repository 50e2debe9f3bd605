// Every output lands where it was asked, in every command-line tool: with a
// standard descriptor closed at the start (`>&-`), with standard output
// redirected onto the input (`>> capture.bin`, `1<>capture.bin`) or named a
// second time (/dev/stdout), and with standard output that cannot be
// written (/dev/full). The programs are started through the shell, which is
// what makes these redirections; POSIX only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common/pseudo_terminal.h"
#include "tests/tools/decode_fixture.h"

namespace {

using namespace kestrin_test;
namespace ex = kestrin_test;

class ToolOutputs : public ScratchFolder {
  protected:
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "the cases are shell redirections (>&-, 1<>, /dev/full)";
#endif
        ScratchFolder::SetUp();
        // A run of a few minutes of frames, with no more than the examples.
        Bytes bytes;
        for (int i = 0; i < 20; ++i) {
            bytes.insert(bytes.end(), ex::llh_pos.begin(), ex::llh_pos.end());
            bytes.insert(bytes.end(), ex::ecef_pos_velocity_status.begin(),
                         ex::ecef_pos_velocity_status.end());
        }
        capture_bytes_.assign(bytes.begin(), bytes.end());
        spill(dir_ / "c.bin", capture_bytes_);
    }

    // Runs a shell line in the scratch folder, with $D and $R naming
    // kestrin_decode and kestrin_report.
    RunResult shell(const std::string& line) const {
        const std::string prefix =
            std::string("D='") + KESTRIN_DECODE_BIN + "' R='" + KESTRIN_REPORT_BIN + "'; ";
        return run_program(dir_, {"/bin/sh", "-c", prefix + line});
    }

    std::string capture_bytes_;
};

// A descriptor closed at the start would be the next file opened: the page
// inside j.json, records inside the KML's <coordinates>, the counts appended
// to the CSV. An output asked of a closed descriptor is an error before
// anything is written; one not asked of it is written as always.
TEST_F(ToolOutputs, AClosedStandardDescriptorTakesNoFilesPlace) {
    struct Case {
        std::string line;
        int status;
        std::string absent;  // a file that must not be made
    };
    const Case cases[] = {
        {"\"$R\" -o - --json j.json c.bin >&-", 1, "j.json"},
        {"\"$D\" - --kml t.kml <c.bin >&-", 1, "t.kml"},
        {"\"$D\" --stats - -o o.csv <c.bin 2>&-", 1, "o.csv"},
        {"\"$R\" --json - -o p.html c.bin >&-", 1, "p.html"},
    };
    for (const Case& c : cases) {
        const RunResult r = shell(c.line);
        EXPECT_EQ(r.status, c.status) << c.line << ": " << r.err;
        EXPECT_FALSE(fs::exists(dir_ / c.absent)) << c.line;
    }
    // Asked of files only, a closed standard output changes nothing.
    const RunResult dec = shell("\"$D\" c.bin -o o.csv --kml t.kml <&- >&-");
    EXPECT_EQ(dec.status, 0) << dec.err;
    const RunResult all = shell("\"$D\" c.bin -o all.csv");
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(slurp(dir_ / "o.csv"), slurp(dir_ / "all.csv"));
    EXPECT_NE(slurp(dir_ / "o.csv"), "");
    EXPECT_EQ(slurp(dir_ / "t.kml").find("<?xml"), 0u);
    const RunResult rep = shell("\"$R\" c.bin -o p.html --json j.json >&-");
    EXPECT_EQ(rep.status, 0) << rep.err;
    EXPECT_EQ(slurp(dir_ / "j.json").rfind("{", 0), 0u);
    EXPECT_NE(slurp(dir_ / "p.html").find("<html"), std::string::npos);
}

// Standard output is compared with the input by what the files are: a
// redirection onto the capture is refused and leaves it whole, as is a
// second output that is standard output under another name.
TEST_F(ToolOutputs, StandardOutputIsNeverTheInputNorASecondOutput) {
    const std::string lines[] = {
        "\"$D\" c.bin 1<>c.bin",     "\"$D\" --json c.bin >>c.bin",    "\"$D\" - <c.bin >>c.bin",
        "\"$R\" -o - c.bin >>c.bin", "\"$R\" c.bin -o p.html >>c.bin",
    };
    for (const std::string& line : lines) {
        const RunResult r = shell(line);
        EXPECT_EQ(r.status, 2) << line << ": " << r.err;
        EXPECT_EQ(slurp(dir_ / "c.bin"), capture_bytes_) << line;
        EXPECT_NE(r.err, "") << line;
    }
    const std::string twice[] = {
        "\"$R\" -o - --json /dev/stdout c.bin >out.txt",
        "\"$R\" --json - -o /dev/stdout c.bin >out.txt",
        "\"$D\" c.bin --raw r.bin >r.bin",
        "\"$D\" c.bin --gpx /dev/stdout >out.txt",
    };
    for (const std::string& line : twice) {
        const RunResult r = shell(line + "; echo $? >status.txt");
        EXPECT_EQ(slurp(dir_ / "status.txt"), "2\n") << line << ": " << r.err;
        EXPECT_NE(r.err, "") << line;
    }
}

// No input named and a terminal on standard input: a user who forgot the
// file (`--kml capture.bin`) gets the usage line, not a wait for frames
// typed at the keyboard.
TEST_F(ToolOutputs, ATerminalAsTheOnlyInputIsRefused) {
    kestrin::PseudoTerminal tty;
    std::string why;
    ASSERT_TRUE(tty.create(why)) << why;
    const std::string line = "timeout 20 \"$D\" --kml t.kml -o o.csv <'" + tty.slave_path() + "'";
    const RunResult r = shell(line);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.rfind("usage: kestrin_decode", 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "t.kml"));
    EXPECT_FALSE(fs::exists(dir_ / "o.csv"));
}

// A live run (here a FIFO) killed with SIGKILL at any moment leaves KML and
// GPX tracks that GPSBabel reads whole, with every fix received so far; the
// temporary files of an earlier killed run (of the tool's own naming) are
// gone after the next one, and other files beside them stay.
TEST_F(ToolOutputs, ALiveTrackKilledAtAnyMomentIsAWholeDocument) {
    if (std::system("command -v gpsbabel >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs gpsbabel";
    }
    spill(dir_ / ".t.kml.k1lled00.tmp", "<?xml version=\"1.0\"?><kml><Docu");
    spill(dir_ / ".t.kml.NOTOURS0.tmp", "someone else's");
    // The FIFO stays open for writing, so the run waits for more; it is
    // killed once both tracks hold the capture's last fix, or after 20 s.
    const RunResult r = shell(
        "mkfifo f.fifo && { \"$D\" f.fifo --kml t.kml --gpx t.gpx -o o.csv & pid=$!; "
        "exec 3>f.fifo; cat c.bin >&3; i=0; "
        "while [ $i -lt 200 ] && ! { [ \"$(grep -c '<trkpt' t.gpx 2>/dev/null)\" = 40 ] && "
        "[ \"$(grep -c '^-\\?[0-9]' t.kml 2>/dev/null)\" = 40 ]; }; do sleep 0.1; i=$((i+1)); "
        "done; "
        "kill -9 $pid; wait $pid; echo $? >status.txt; }");
    ASSERT_EQ(slurp(dir_ / "status.txt"), "137\n") << r.err;
    EXPECT_FALSE(fs::exists(dir_ / ".t.kml.k1lled00.tmp"));
    EXPECT_TRUE(fs::exists(dir_ / ".t.kml.NOTOURS0.tmp"));
    for (const auto& [track, format] : {std::pair{"t.kml", "kml"}, std::pair{"t.gpx", "gpx"}}) {
        const RunResult b = run_program(
            dir_, {"/bin/sh", "-c",
                   std::string("gpsbabel -t -i ") + format + " -f " + track + " -o unicsv -F -"});
        EXPECT_EQ(b.status, 0) << track << ": " << b.err;
        EXPECT_EQ(b.err, "") << track;
        // A header and one line per fix.
        EXPECT_EQ(std::count(b.out.begin(), b.out.end(), '\n'), 41) << track << ":\n" << b.out;
    }
}

// What a tool prints on standard output is its output: --help and
// --version lost on a full disk or a closed standard output are exit 1 in
// every tool, with a line on standard error.
TEST_F(ToolOutputs, HelpAndVersionThatCannotBeWrittenAreExitOne) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    std::vector<std::string> tools = {KESTRIN_DECODE_BIN, KESTRIN_REPORT_BIN};
#ifdef KESTRIN_TTFF_BIN
    tools.push_back(KESTRIN_TTFF_BIN);
#endif
#ifdef KESTRIN_SIM_BIN
    tools.push_back(KESTRIN_SIM_BIN);
#endif
#ifdef KESTRIN_CONFIG_BIN
    tools.push_back(KESTRIN_CONFIG_BIN);
#endif
    for (const std::string& tool : tools) {
        for (const std::string option : {"--help", "--version"}) {
            for (const std::string redirect : {">/dev/full", ">&-"}) {
                const std::string line = "'" + tool + "' " + option + " " + redirect;
                const RunResult r = shell(line);
                EXPECT_EQ(r.status, 1) << line;
                EXPECT_NE(r.err.find("standard output: write failed"), std::string::npos)
                    << line << ": " << r.err;
            }
            const RunResult ok = shell("'" + tool + "' " + option);
            EXPECT_EQ(ok.status, 0) << tool << " " << option;
            EXPECT_NE(ok.out, "") << tool << " " << option;
        }
    }
}

}  // namespace
