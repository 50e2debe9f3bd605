// What kestrin_config makes of the lines it reads and the lines it prints.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/nmea_checksum.h"
#include "configurator/config_report.h"
#include "configurator/status_listener.h"

namespace {

using kestrin::Answer;

struct AnswerCase {
    std::string line;
    std::optional<Answer> answer;
};

TEST(ConfigReport, OnlyAcceptedInfoAndErrorSentencesAnswer) {
    const AnswerCase cases[] = {
        {"$GPRXI,abc*18\r\n", Answer{true, "abc"}},
        {"$GPRXE,abc*14\r\n", Answer{false, "abc"}},
        {"$GPRXE,abc*14", Answer{false, "abc"}},  // a fragment with its whole checksum
        {kestrin::add_nmea_chacksum("$GPRXE,Out of range: period \"0\"*"),
         Answer{false, "Out of range: period \"0\""}},
        {"$GPRXI,*78\r\n", Answer{true, ""}},
        // The settings sentence is status, not an answer.
        {"$GPRXL,*7D\r\n", std::nullopt},
        {kestrin::add_nmea_chacksum("$GPRXL,UART1 masks: 3809*"), std::nullopt},
        // Checked as the window checks them.
        {"$GPRXI,abc*19\r\n", std::nullopt},
        {"$GPRXI,abc*1\r\n", std::nullopt},
        {"$GPRXE,abc*1", std::nullopt},
        {"GPRXI,abc*18\r\n", std::nullopt},  // tag at the line's start
        {"$GPRXI,abc\r\n", std::nullopt},
        {kestrin::add_nmea_chacksum("$GPGGA,123519,4807.038,N*"), std::nullopt},
        {"", std::nullopt},
        // Two tags: the window's order decides, so GPRXL hides the error.
        {kestrin::add_nmea_chacksum("$GPRXE,x GPRXL,y*"), std::nullopt},
        {kestrin::add_nmea_chacksum("$GPRXE,x GPRXI,y*"), Answer{true, "y"}},
        // A payload that is not UTF-8 keeps its bytes (the window shows it
        // empty): what the receiver said is never dropped.
        {kestrin::add_nmea_chacksum("$GPRXE,\xFF\xFE*"), Answer{false, "\xFF\xFE"}},
    };
    for (const AnswerCase& c : cases) {
        const std::optional<Answer> got = kestrin::answer_in(c.line);
        ASSERT_EQ(got.has_value(), c.answer.has_value()) << c.line;
        if (got) {
            EXPECT_EQ(got->accepted, c.answer->accepted) << c.line;
            EXPECT_EQ(got->payload, c.answer->payload) << c.line;
        }
    }
}

TEST(ConfigReport, UtcTimesInIso8601) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {951782400000, "2000-02-29T00:00:00.000Z"},
        {951868799999, "2000-02-29T23:59:59.999Z"},
        {4107542400000, "2100-03-01T00:00:00.000Z"},  // 2100 has no 29 February
        {1797406201123, "2026-12-16T07:30:01.123Z"},
        {1704067199999, "2023-12-31T23:59:59.999Z"},
        {253402300799999, "9999-12-31T23:59:59.999Z"},
    };
    for (const auto& [ms, text] : cases) {
        EXPECT_EQ(kestrin::iso8601_utc(ms), text) << ms;
    }
}

TEST(ConfigReport, CommandLinesCarryTheSentenceAndThePayloadSafely) {
    EXPECT_EQ(kestrin::sent_line("$PSRXS,RXRES*38\r\n"), "sent: $PSRXS,RXRES*38");
    // Control bytes of a raw sentence cannot split the line.
    EXPECT_EQ(kestrin::sent_line(kestrin::add_nmea_chacksum("$A\nB*")), "sent: $A\\x0AB*09");
    EXPECT_EQ(kestrin::answer_line({true, "Receiver reset"}), "answer: Receiver reset");
    EXPECT_EQ(kestrin::answer_line({true, "a\x1b[2Jb"}), "answer: a\\x1B[2Jb");
    // Bytes that are not UTF-8 are shown escaped, not dropped.
    EXPECT_EQ(kestrin::answer_line({true, "caf\xE9 \xC3\xA9"}), "answer: caf\\xE9 \xC3\xA9");

    EXPECT_EQ(
        kestrin::command_json("$PSRXS,RXRES*38\r\n", "accepted", Answer{true, "Receiver reset"}),
        R"({"sent":"$PSRXS,RXRES*38","result":"accepted","answer":"Receiver reset"})");
    EXPECT_EQ(kestrin::command_json("$PSRXS,MSG,3F3F,0,1*03\r\n", "rejected",
                                    Answer{false, "Out of range: period \"0\""}),
              R"({"sent":"$PSRXS,MSG,3F3F,0,1*03","result":"rejected",)"
              R"("answer":"Out of range: period \"0\""})");
    EXPECT_EQ(kestrin::command_json("$PSRXS,RXRES*38\r\n", "no answer", std::nullopt),
              R"({"sent":"$PSRXS,RXRES*38","result":"no answer"})");
    EXPECT_EQ(kestrin::command_json("$PSRXS,RXRES*38\r\n", "accepted", Answer{true, "caf\xE9"}),
              "{\"sent\":\"$PSRXS,RXRES*38\",\"result\":\"accepted\",\"answer\":\"caf\xC3\xA9\"}");
    // Bytes of a raw sentence that are not UTF-8 keep their values.
    EXPECT_EQ(kestrin::command_json("$\xE9*E9\r\n", "sent", std::nullopt),
              "{\"sent\":\"$\xC3\xA9*E9\",\"result\":\"sent\"}");
}

struct ListenCase {
    std::string line;
    bool all;
    bool json;
    std::optional<std::string> shown;
};

TEST(ConfigReport, ListenShowsStatusSentencesAndWithAllEveryLine) {
    const std::string t = "2026-12-16T07:30:01.123Z";
    const std::string gga = kestrin::add_nmea_chacksum("$GPGGA,1*");
    const ListenCase cases[] = {
        {"$GPRXI,abc*18\r\n", false, false, t + " GPRXI abc"},
        {"$GPRXL,*7D\r\n", false, false, t + " GPRXL "},
        {"$GPRXE,abc*14\r\n", false, false, t + " GPRXE Error: abc"},
        {"$GPRXE,abc*14\r\n", false, true,
         R"({"time":")" + t + R"(","address":"GPRXE","payload":"abc","error":true})"},
        {"$GPRXI,abc*18\r\n", true, true,
         R"({"time":")" + t + R"(","address":"GPRXI","payload":"abc","error":false})"},
        {gga, false, false, std::nullopt},
        {gga, true, false, t + " line $GPGGA,1*4B"},
        {"$GPRXI,abc*19\r\n", true, false, t + " line $GPRXI,abc*19"},
        {"$GPRXI,abc*19\r\n", false, false, std::nullopt},
        {"noise\x07\r\n", true, false, t + " line noise\\x07"},
        {"noise\x07\r\n", true, true, R"({"time":")" + t + R"(","line":"noise\u0007"})"},
        {"\r\n", true, false, t + " line "},
        {"", true, false, std::nullopt},  // nothing read: no line at all
        // A status payload that is not UTF-8 keeps its bytes.
        {kestrin::add_nmea_chacksum("$GPRXE,caf\xE9*"), false, false, t + " GPRXE Error: caf\\xE9"},
        {kestrin::add_nmea_chacksum("$GPRXI,caf\xE9*"), false, true,
         R"({"time":")" + t +
             "\",\"address\":\"GPRXI\",\"payload\":\"caf\xC3\xA9\",\"error\":false}"},
    };
    for (const ListenCase& c : cases) {
        const kestrin::StatusLine line = kestrin::handle_status_line(c.line);
        EXPECT_EQ(kestrin::listen_line(line, t, c.all, c.json), c.shown)
            << c.line << " all " << c.all << " json " << c.json;
    }
}

}  // namespace
