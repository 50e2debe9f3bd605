// Finding the receiver's answer in the bytes after a command, however they
// are cut and whatever comes before the answer on its line.
#include "configurator/answer_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "common/nmea_checksum.h"

namespace {

using kestrin::Answer;
using namespace std::string_literals;

// An empty answer means the bytes must give none. The bytes are a std::string so that a case can
// carry a NUL, as the noise case does with its s literal; a plain literal would end there.
struct ScanCase {
    const char* name;
    std::string bytes;
    std::optional<Answer> answer;
};

// Used to build input longer than one line may be: 600 times the 9 characters of "$GPGGA,1," is
// 5400 bytes without an LF.
std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// The answer found when bytes come in pieces of piece bytes.
std::optional<Answer> scanned(const std::string& bytes, std::size_t piece) {
    // One scan lives through the whole input, because it carries the unfinished line from one
    // piece to the next.
    kestrin::AnswerScan scan;
    // piece must not be 0, or the loop would not advance. substr shortens the last piece, and
    // empty bytes skip the loop altogether.
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        if (auto answer = kestrin::answer_scan(scan, std::string_view(bytes).substr(at, piece))) {
            // Stops at the first answer, so the later pieces are not fed in.
            return answer;
        }
        // Checked after each piece that gave no answer: what is kept between calls stays bounded
        // even when no LF comes.
        EXPECT_LE(scan.line.size(), kestrin::answer_line_max);
    }
    return std::nullopt;
}

TEST(AnswerScan, FindsTheFirstAnswerWhereverItStartsInItsLine) {
    // The sentence is built with its checksum, so it is a valid line that is still no answer.
    const std::string gga = kestrin::add_nmea_chacksum("$GPGGA,073006.00,0010.3913,N*");
    const ScanCase cases[] = {
        {"alone", "$GPRXI,abc*18\r\n", Answer{true, "abc"}},
        {"after other lines", gga + "$GPRXL,*7D\r\n$GPRXE,abc*14\r\n", Answer{false, "abc"}},
        {"after an unfinished line", "$GPGGA,073006.00,0010.39$GPRXI,abc*18\r\n",
         Answer{true, "abc"}},
        {"after noise with its own $ and *", "\xFF\x00*12$$x*00 $GPRXE,abc*14\r\n"s,
         Answer{false, "abc"}},
        {"after a settings sentence on its line", "$GPRXL,*7D$GPRXI,abc*18", Answer{true, "abc"}},
        {"the first of two", "$GPRXE,abc*14$GPRXI,abc*18\r\n", Answer{false, "abc"}},
        {"its checksum digits are enough", "$GPRXI,abc*18", Answer{true, "abc"}},
        {"after more noise than a line holds", repeated("$GPGGA,1,", 600) + "$GPRXI,abc*18\r\n",
         Answer{true, "abc"}},
        {"after a line without LF of only noise", std::string(9000, 'x') + "$GPRXI,abc*18",
         Answer{true, "abc"}},
        {"a payload that is not UTF-8 keeps its bytes",
         kestrin::add_nmea_chacksum("$GPRXE,caf\xE9*"), Answer{false, "caf\xE9"}},
        // No answer: checked as the window checks a line of its own.
        {"wrong checksum", "$GPRXI,abc*19\r\n", std::nullopt},
        {"checksum cut short", "$GPRXI,abc*1\r\n", std::nullopt},
        {"lowercase checksum", "$GPRXL,*7d\r\n", std::nullopt},
        {"no $", "GPRXI,abc*18\r\n", std::nullopt},
        {"a LF ends the line", "$GPRXI,a\r\nbc*18\r\n", std::nullopt},
        {"settings only", "$GPRXL,*7D\r\n" + gga, std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const ScanCase& c : cases) {
        // Cut anywhere, the bytes give the same answer.
        for (const std::size_t piece : {c.bytes.size() + 1, std::size_t{1}, std::size_t{7}}) {
            // A piece of size() + 1 hands over everything at once, and the + 1 keeps the step
            // above 0 for the empty case.
            const std::optional<Answer> got = scanned(c.bytes, piece);
            // ASSERT, not EXPECT: the comparisons below read c.answer whenever got is set, so both
            // must agree first.
            ASSERT_EQ(got.has_value(), c.answer.has_value()) << c.name << ", pieces of " << piece;
            if (got) {
                EXPECT_EQ(got->accepted, c.answer->accepted) << c.name;
                EXPECT_EQ(got->payload, c.answer->payload) << c.name;
            }
        }
    }
}

}  // namespace
