/*
 * Pins the exact bytes of the sentences built from a set of window values, and the parts they
 * carry: two bit masks, a message code and a period. A sentence is closed by a checksum and CR LF.
 * The period goes into it unchanged; clamping to 1..600 is a separate function's work, tested
 * apart. Table rows that need a CommandValues change a fresh default one, so no row depends on
 * another.
 */
#include "configurator/command_set.h"

#include <gtest/gtest.h>

#include <string>

#include "common/nmea_checksum.h"

namespace kestrin {
namespace {

TEST(CommandSet, ResetSentences) {
    EXPECT_EQ(reset_receiver_sentence(), "$PSRXS,RXRES*38\r\n");
    EXPECT_EQ(factory_reset_sentence(), "$PSRXS,FACRES*76\r\n");
}

// One row: change edits a default CommandValues, and both sentences are then expected from the
// result. A plain function pointer is enough because the lambdas capture nothing.
struct SentenceCase {
    const char* name;
    void (*change)(CommandValues&);
    std::string antenna;
    std::string message;
};

TEST(CommandSet, SentencesFromWindowValues) {
    // The checksum is an XOR, so changes can cancel out: clearing one antenna box turns 2D into
    // 2C, clearing both gives 2D again. Dropping the period "1" (hex 31) takes 02 to 33.
    const SentenceCase cases[] = {
        {"defaults", [](CommandValues&) {}, "$PSRXS,ANT,1,1*2D\r\n", "$PSRXS,MSG,3F3F,1,0*02\r\n"},
        {"all UART 1 boxes clear",
         [](CommandValues& v) {
             // Bits without a switch stay set: the first mask loses bits 0 to 2 and goes from 3F
             // to 38, the second loses bits 0, 1, 2, 4 and 5 and becomes 08.
             v.gplsp = v.gplsv = v.gplss = 0;
             v.gpgga = v.gpgsa = v.gpgll = v.gpvtg = v.gpgsv = 0;
         },
         "$PSRXS,ANT,1,1*2D\r\n", "$PSRXS,MSG,3808,1,0*01\r\n"},
        {"message code 4", [](CommandValues& v) { v.com2_msg_select = "ECEF_POS_VELOCITY_STATUS"; },
         "$PSRXS,ANT,1,1*2D\r\n", "$PSRXS,MSG,3F3F,1,4*06\r\n"},
        {"empty period", [](CommandValues& v) { v.com2_period = ""; }, "$PSRXS,ANT,1,1*2D\r\n",
         "$PSRXS,MSG,3F3F,,0*33\r\n"},
        // Sent as typed, not clamped or trimmed.
        {"period as typed", [](CommandValues& v) { v.com2_period = " +0700"; },
         "$PSRXS,ANT,1,1*2D\r\n", "$PSRXS,MSG,3F3F, +0700,0*3F\r\n"},
        // The checksum covers the UTF-8 bytes that go on the wire.
        {"non-ASCII period", [](CommandValues& v) { v.com2_period = "\xC3\xA9"; },
         "$PSRXS,ANT,1,1*2D\r\n", "$PSRXS,MSG,3F3F,\xC3\xA9,0*59\r\n"},
        {"both antenna boxes clear",
         [](CommandValues& v) { v.antenna_feeding = v.antenna_lna2 = 0; }, "$PSRXS,ANT,0,0*2D\r\n",
         "$PSRXS,MSG,3F3F,1,0*02\r\n"},
        {"antenna feeding only", [](CommandValues& v) { v.antenna_lna2 = 0; },
         "$PSRXS,ANT,1,0*2C\r\n", "$PSRXS,MSG,3F3F,1,0*02\r\n"},
    };
    for (const SentenceCase& c : cases) {
        CommandValues v;
        c.change(v);
        EXPECT_EQ(antenna_sentence(v), c.antenna) << c.name;
        EXPECT_EQ(message_sentence(v), c.message) << c.name;
        EXPECT_TRUE(chack_nmea(message_sentence(v))) << c.name;
    }
}

struct MaskCase {
    int CommandValues::*cleared;
    unsigned first, second;
};

// Clearing one box clears exactly its own bit in its own mask.
TEST(CommandSet, EachSwitchOwnsOneMaskBit) {
    const MaskCase cases[] = {
        {&CommandValues::gplsp, 0x3E, 0x3F}, {&CommandValues::gplsv, 0x3D, 0x3F},
        {&CommandValues::gplss, 0x3B, 0x3F}, {&CommandValues::gpgga, 0x3F, 0x3E},
        {&CommandValues::gpgsa, 0x3F, 0x3D}, {&CommandValues::gpgll, 0x3F, 0x3B},
        {&CommandValues::gpvtg, 0x3F, 0x2F}, {&CommandValues::gpgsv, 0x3F, 0x1F},
    };
    // A pointer to member has no readable name to print, so a failure is reported by its row,
    // counted from 0.
    int index = 0;
    for (const MaskCase& c : cases) {
        CommandValues v;
        v.*c.cleared = 0;
        EXPECT_EQ(first_sentence_mask(v), c.first) << "case " << index;
        EXPECT_EQ(second_sentence_mask(v), c.second) << "case " << index;
        ++index;
    }
}

TEST(CommandSet, MessageCodeByExactText) {
    // Case and blanks count, and an unknown text gives 0, the same code as "Non".
    const std::pair<std::string, int> cases[] = {
        {"Non", 0},
        {"LLH_POS", 1},
        {"ECEF_POS", 2},
        {"ECEF_POS_VELOCITY", 3},
        {"ECEF_POS_VELOCITY_STATUS", 4},
        {"llh_pos", 0},
        {"LLH_POS ", 0},
        {" ECEF_POS", 0},
        {"ECEF_POS_VELOCITY_STATUS_", 0},
        {"", 0},
    };
    for (const auto& [text, code] : cases) {
        EXPECT_EQ(com2_message_code(text), code) << "text: '" << text << "'";
    }
}

TEST(CommandSet, PeriodValidation) {
    // A whole number may have a sign, leading zeros, and blanks or tabs around it. The largest
    // values exceed 64 bits, so size must be judged without overflow; leading zeros add nothing,
    // so 0601 is too large while the long row ending in 600 is in range. A clamped value replaces
    // the whole text, blanks included: " 9999\t" becomes "600".
    const std::pair<std::string, std::string> cases[] = {
        // Within 1..600: kept exactly as typed.
        {"1", "1"},
        {"600", "600"},
        {"42", "42"},
        {" +7 ", " +7 "},
        {"\t42\t", "\t42\t"},
        {"007", "007"},
        {"000000000000000000000000000000600", "000000000000000000000000000000600"},
        // Below 1.
        {"0", "1"},
        {"-0", "1"},
        {"+0", "1"},
        {"000", "1"},
        {" -5 ", "1"},
        {"-999999999999999999999999999999", "1"},
        // Above 600.
        {"601", "600"},
        {"0601", "600"},
        {"700", "600"},
        {"1000", "600"},
        {" 9999\t", "600"},
        {"123456789012345678901234567890", "600"},
        // Not a whole number: kept.
        {"abc", "abc"},
        {"", ""},
        {"   ", "   "},
        {"+", "+"},
        {"-", "-"},
        {"--1", "--1"},
        {"- 5", "- 5"},
        {"1 2", "1 2"},
        {"1.5", "1.5"},
        {"0x10", "0x10"},
        {"1e3", "1e3"},
        {"9999x", "9999x"},
        {"\xD9\xA3", "\xD9\xA3"},  // ARABIC-INDIC DIGIT THREE is no ASCII digit
    };
    for (const auto& [typed, after] : cases) {
        EXPECT_EQ(com2_period_validate(typed), after) << "typed: '" << typed << "'";
    }
}

}  // namespace
}  // namespace kestrin
