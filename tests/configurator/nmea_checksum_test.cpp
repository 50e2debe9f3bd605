#include "common/nmea_checksum.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace kestrin {
namespace {

using namespace std::string_literals;

TEST(AddNmeaChacksum, WorkedExampleBytes) {
    const std::string expected =
        "\x24\x50\x53\x52\x58\x53\x2C\x52\x58\x52\x45\x53\x2A\x33\x38\x0D\x0A";
    EXPECT_EQ(add_nmea_chacksum("$PSRXS,RXRES*"), expected);
    EXPECT_EQ(expected.size(), 17u);
}

struct AddCase {
    std::string in, out;
};

TEST(AddNmeaChacksum, XorsByPositionOnly) {
    const AddCase cases[] = {
        {"$PSRXS,FACRES*", "$PSRXS,FACRES*76\r\n"},
        {"$*", "$*00\r\n"},
        {"$", "$00\r\n"},
        {"", "00\r\n"},
        {"$A*", "$A*41\r\n"},
        // First and last byte are skipped whatever they are.
        {"#A#", "#A#41\r\n"},
        {"A", "A00\r\n"},
        // A "$" or "*" inside the body is just another byte.
        {"$$*A*", "$$*A*4F\r\n"},
        // The bytes of the UTF-8 encoding, C3 ^ A9; not the code point E9.
        {"$\xC3\xA9*", "$\xC3\xA9*6A\r\n"},
        {"$\x0F*", "$\x0F*0F\r\n"},
    };
    for (const AddCase& c : cases) {
        EXPECT_EQ(add_nmea_chacksum(c.in), c.out) << "input: " << c.in;
    }
}

struct LineCase {
    std::string line;
    bool accepted;
};

TEST(ChackNmea, AcceptsOnlyMatchingUppercaseChecksums) {
    const LineCase cases[] = {
        {"$PSRXS,RXRES*38\r\n", true},
        {"$PSRXS,RXRES*39\r\n", false},
        {"$PSRXS,RXRES*3", false},  // passes the length test, fails the comparison
        {"$PSRXS,RXRES*", false},
        {"$PSRXS,RXRES*38", true},
        {"PSRXS,RXRES*38", true},  // no "$": XOR from the first byte
        {"$PSRXS,ANT,1,1*2D\r\n", true},
        {"$PSRXS,ANT,1,1*2d\r\n", false},
        {"$PSRXS,ANT,1,1\r\n", false},
        {"$PSRXS,RXRES*38garbage", true},  // nothing after the digits is looked at
        {"", false},
        {"\r\n", false},
        {"*", false},
        {"*0", false},
        {"*00", true},
        // A first "$" after the first "*" leaves an empty body: only "00" matches.
        {"AB*00$", true},
        {"AB*03$", false},
        {"AB*03", true},
        {"*00$PSRXS,RXRES", true},
        {"*38$PSRXS,RXRES", false},
        // Only the first "$" and the first "*" count.
        {"$$A*65", true},
        {"x$A*41", true},
        {"$A*41*00", true},
        {"$A*00*41", false},
        {"$\xFF*FF", true},
        {"$\xFF*ff", false},
        {"$ *20\0"s, true},
        {"$\0*00"s, true},
    };
    for (const LineCase& c : cases) {
        EXPECT_EQ(chack_nmea(c.line), c.accepted) << "line: " << c.line;
        EXPECT_EQ(ver_nmea_chacksum(c.line), c.accepted) << "line: " << c.line;
    }
}

// A read cut after the first digit: the second digit lying just past the
// end of the view must not be read.
TEST(ChackNmea, LooksNoFurtherThanTheLine) {
    const std::string_view full = "$PSRXS,RXRES*38\r\n";
    EXPECT_FALSE(chack_nmea(full.substr(0, 14)));
    EXPECT_FALSE(chack_nmea(full.substr(0, 13)));
    EXPECT_TRUE(chack_nmea(full.substr(0, 15)));
}

// Every sentence completed from "$", a body without "*", and "*" is accepted,
// whatever bytes its body holds.
TEST(ChackNmea, AcceptsEverySentenceAddNmeaChacksumCompletes) {
    std::mt19937 rng(4);
    std::uniform_int_distribution<int> length(0, 40);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int b = 0; b < 256; ++b) {
        if (b == '*') {
            continue;
        }
        const std::string body(1, static_cast<char>(b));
        EXPECT_TRUE(chack_nmea(add_nmea_chacksum("$" + body + "*"))) << "byte " << b;
    }
    for (int i = 0; i < 2000; ++i) {
        std::string body;
        const int n = length(rng);
        while (static_cast<int>(body.size()) < n) {
            const char c = static_cast<char>(byte(rng));
            if (c != '*') {
                body += c;
            }
        }
        const std::string sentence = add_nmea_chacksum("$" + body + "*");
        ASSERT_TRUE(chack_nmea(sentence)) << "body: " << body;
    }
}

}  // namespace
}  // namespace kestrin
