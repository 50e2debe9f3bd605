/*
 * Feeds command lines to handle_command and checks its three results: the effect, the replies, and
 * the settings it edits in place. Start values are passed separately, so a factory reset has
 * something to restore while the live settings are changed. The replies are then followed
 * outwards: status_sentence frames each as a checksummed sentence, the configurator's
 * handle_status_line must take it in, and status_enabled decides by the first mask which kinds are
 * switched on. The tests share no state; each builds its own settings.
 */
#include "tools/kestrin_sim/command_handler.h"

#include <gtest/gtest.h>

#include <string>

#include "common/nmea_checksum.h"
#include "configurator/status_listener.h"

using namespace kestrin::sim;

namespace {

// A command line with a good checksum, as the configurator completes it.
std::string cmd(const std::string& body) {
    // The checksum is worked out from the body, so a case built here gets past the checksum test
    // and is judged on its content. Cases about the checksum itself spell out their bytes.
    return kestrin::add_nmea_chacksum("$" + body + "*");
}

// Each field set here differs from the start values, so a test can tell settings that were kept
// from settings put back to the start. Serial number and model stay at their defaults.
ReceiverSettings changed_settings() {
    ReceiverSettings s;
    s.antenna = 2;
    s.message = 1;
    s.period = 30;
    s.mask1 = 0x3F;
    s.mask2 = 0x21;
    return s;
}

struct Accepted {
    std::string line;
    std::string reply;  // GPRXI payload
    // The whole settings expected afterwards, so a command that also disturbs an unrelated field
    // fails.
    ReceiverSettings want;
};

TEST(CommandHandler, AppliesGoodCommandsAndSaysWhatWasSet) {
    // The cases lean on these defaults: "ANT,1,0" expects no change because antenna is 1 already,
    // and "3809" expects none in the masks because they start as 0x38 and 0x09. Other defaults
    // would need other expectations.
    const ReceiverSettings start;
    // Works on a copy of start, so a case names just the fields its command changes.
    auto with = [&](auto change) {
        ReceiverSettings s = start;
        change(s);
        return s;
    };
    const Accepted cases[] = {
        // The configurator's own sentences, bytes as it sends them.
        {"$PSRXS,ANT,1,1*2D\r\n", "Antenna: voltage ON, LNA 2",
         with([](ReceiverSettings& s) { s.antenna = 3; })},
        {"$PSRXS,ANT,0,0*2D\r\n", "Antenna: voltage OFF, LNA 1",
         with([](ReceiverSettings& s) { s.antenna = 0; })},
        {"$PSRXS,MSG,3F3F,1,4*06\r\n", "UART1 masks: 3F3F, UART2 message: 4, period: 1 s",
         with([](ReceiverSettings& s) { s.mask1 = s.mask2 = 0x3F; })},
        {"$PSRXS,MSG,3808,1,0*01\r\n", "UART1 masks: 3808, UART2 message: 0, period: 1 s",
         with([](ReceiverSettings& s) {
             // The four mask digits are two hex bytes, mask1 then mask2: 3808 gives 0x38, which
             // start holds already, and 0x08.
             s.mask2 = 0x08;
             s.message = 0;
         })},
        {cmd("PSRXS,MSG,3F09,600,2"), "UART1 masks: 3F09, UART2 message: 2, period: 600 s",
         with([](ReceiverSettings& s) {
             s.mask1 = 0x3F;
             // 600 is the longest period accepted; 601 is among the rejected cases.
             s.period = 600;
             s.message = 2;
         })},
        // Forms the configurator's period field lets through unchanged.
        {cmd("PSRXS,MSG,3809, +07 ,3"), "UART1 masks: 3809, UART2 message: 3, period: 7 s",
         with([](ReceiverSettings& s) {
             // Spaces, a plus sign and a leading zero are tolerated in the period, and the reply
             // gives the number as read, 7. The LNA field is stricter: " 1" is refused there.
             s.period = 7;
             s.message = 3;
         })},
        {cmd("PSRXS,MSG,0000,0010,1"), "UART1 masks: 0000, UART2 message: 1, period: 10 s",
         with([](ReceiverSettings& s) {
             s.mask1 = s.mask2 = 0;
             // Leading zeros do not make the period octal: 0010 is ten, not eight.
             s.period = 10;
             s.message = 1;
         })},
        // Without CR LF, and with noise before the "$".
        {"$PSRXS,ANT,1,0*2C", "Antenna: voltage ON, LNA 1", start},
        {"\x11junk$PSRXS,ANT,0,1*2C\r\n", "Antenna: voltage OFF, LNA 2",
         with([](ReceiverSettings& s) { s.antenna = 2; })},
    };
    for (const Accepted& c : cases) {
        // A fresh copy for each case, or the changes of one command would carry over into the next
        // comparison.
        ReceiverSettings s = start;
        const CommandResult r = handle_command(c.line, s, start);
        EXPECT_EQ(r.effect, CommandEffect::applied) << c.line;
        ASSERT_EQ(r.replies.size(), 1u) << c.line;
        EXPECT_EQ(r.replies[0].kind, StatusKind::info) << c.line;
        EXPECT_EQ(r.replies[0].payload, c.reply) << c.line;
        EXPECT_TRUE(s == c.want) << c.line;
    }
}

// The cases follow the order of the checks: checksum, command name, number of fields, then each
// field's range. The first failure gives the single reply.
TEST(CommandHandler, RejectsAndNamesWhatWasWrong) {
    const struct {
        std::string line;
        // Text quoted from the command is cut to 16 characters plus "...", so twenty nines come
        // back as sixteen, and "$" or a control character in a command name comes back as "?".
        std::string reply;  // GPRXE payload
    } cases[] = {
        {"$PSRXS,RXRES*39\r\n", "Bad checksum"},
        {"$PSRXS,ANT,1,1*2d\r\n", "Bad checksum"},  // lowercase digits
        {"$PSRXS,RXRES*3\r\n", "Bad checksum"},
        {"$PSRXS,RXRES\r\n", "Bad checksum"},  // no checksum at all
        {"$PSRXS,RX", "Bad checksum"},         // a fragment
        {cmd("PSRXS,FOO"), "Unknown command: FOO"},
        {cmd("PSRXS,rxres"), "Unknown command: rxres"},
        {cmd("GPGGA,1,2"), "Unknown command: GPGGA"},
        {cmd("PSRXS"), "Unknown command: PSRXS"},
        {cmd("PSRXS,F$O\x01"), "Unknown command: F?O?"},
        {cmd("PSRXS,ABCDEFGHIJKLMNOPQRSTUVWXYZ"), "Unknown command: ABCDEFGHIJKLMNOP..."},
        {cmd("PSRXS,ANT,1"), "ANT: 2 fields expected, 1 received"},
        {cmd("PSRXS,RXRES,1"), "RXRES: 0 fields expected, 1 received"},
        {cmd("PSRXS,MSG,3F3F,1,0,0"), "MSG: 3 fields expected, 4 received"},
        {cmd("PSRXS,ANT,2,1"), "Out of range: antenna feeding \"2\""},
        {cmd("PSRXS,ANT,1, 1"), "Out of range: LNA 2 \" 1\""},
        {"$PSRXS,MSG,3F3F,,0*33\r\n", "Out of range: period \"\""},  // empty period field
        {cmd("PSRXS,MSG,3F3F,0,1"), "Out of range: period \"0\""},
        {cmd("PSRXS,MSG,3F3F,601,1"), "Out of range: period \"601\""},
        {cmd("PSRXS,MSG,3F3F,-5,1"), "Out of range: period \"-5\""},
        {cmd("PSRXS,MSG,3F3F,1.5,1"), "Out of range: period \"1.5\""},
        {cmd("PSRXS,MSG,3F3F,abc,1"), "Out of range: period \"abc\""},
        {cmd("PSRXS,MSG,3F3F,99999999999999999999,1"),
         "Out of range: period \"9999999999999999...\""},
        {cmd("PSRXS,MSG,3F3F,1,5"), "Out of range: message \"5\""},
        {cmd("PSRXS,MSG,3F3F,1,"), "Out of range: message \"\""},
        {cmd("PSRXS,MSG,3F40,1,0"), "Out of range: masks \"3F40\""},
        {cmd("PSRXS,MSG,3F3,1,0"), "Out of range: masks \"3F3\""},
        {cmd("PSRXS,MSG,G83F,1,0"), "Out of range: masks \"G83F\""},
    };
    const ReceiverSettings start;
    const ReceiverSettings before = changed_settings();
    for (const auto& c : cases) {
        ReceiverSettings s = before;
        const CommandResult r = handle_command(c.line, s, start);
        EXPECT_EQ(r.effect, CommandEffect::none) << c.line;
        ASSERT_EQ(r.replies.size(), 1u) << c.line;
        EXPECT_EQ(r.replies[0].kind, StatusKind::error) << c.line;
        EXPECT_EQ(r.replies[0].payload, c.reply) << c.line;
        EXPECT_TRUE(s == before) << c.line << ": a rejected command changed the settings";
    }
}

// A blank line has the same effect as a rejected one, none, but draws no error reply. Spaces alone
// count as blank, whereas a fragment such as "$PSRXS,RX" is answered.
TEST(CommandHandler, BlankLinesAreNotAnswered) {
    for (const char* line : {"", "\n", "\r\n", "  \r\n"}) {
        ReceiverSettings s;
        const CommandResult r = handle_command(line, s, ReceiverSettings{});
        EXPECT_EQ(r.effect, CommandEffect::none);
        EXPECT_TRUE(r.replies.empty()) << '"' << line << '"';
    }
}

// Picks out one kind in its original order, since a reset's replies mix the info line with the
// settings report.
std::vector<std::string> payloads(const std::vector<StatusReply>& replies, StatusKind kind) {
    std::vector<std::string> out;
    for (const StatusReply& reply : replies) {
        if (reply.kind == kind) {
            out.push_back(reply.payload);
        }
    }
    return out;
}

TEST(CommandHandler, ResetsKeepOrRestoreSettingsAndReportThem) {
    const ReceiverSettings start;
    // Both resets act on this one object in turn. The first must leave it changed, or the factory
    // reset would have nothing to restore and its check would prove nothing.
    ReceiverSettings s = changed_settings();

    const CommandResult reset = handle_command("$PSRXS,RXRES*38\r\n", s, start);
    EXPECT_EQ(reset.effect, CommandEffect::restart);
    EXPECT_TRUE(s == changed_settings()) << "a receiver reset keeps the settings";
    ASSERT_FALSE(reset.replies.empty());
    EXPECT_EQ(reset.replies[0].kind, StatusKind::info);
    EXPECT_EQ(reset.replies[0].payload, "Receiver reset");
    // The report shows the kept values: antenna 2 has the voltage bit (1) clear and the LNA bit
    // (2) set, and masks 0x3F and 0x21 print as 3F21.
    EXPECT_EQ(payloads(reset.replies, StatusKind::settings),
              (std::vector<std::string>{
                  "Serial number: A001, Model: 3 Flight Model",
                  "Antenna: voltage OFF, LNA 2",
                  "UART1 masks: 3F21",
                  "UART2 message: 1 LLH Position, period: 30 s",
              }));

    const CommandResult factory = handle_command("$PSRXS,FACRES*76\r\n", s, start);
    EXPECT_EQ(factory.effect, CommandEffect::factory_reset);
    EXPECT_TRUE(s == start) << "a factory reset restores the start values";
    ASSERT_FALSE(factory.replies.empty());
    EXPECT_EQ(factory.replies[0].payload, "Factory reset");
    EXPECT_EQ(payloads(factory.replies, StatusKind::settings),
              payloads(settings_replies(start), StatusKind::settings));
}

// What the simulator sends on UART 1 passes the configurator's own listener
// and lands in its status area in the right style.
TEST(StatusSentences, AreWhatTheConfiguratorListensFor) {
    EXPECT_EQ(status_sentence({StatusKind::info, "abc"}), "$GPRXI,abc*18\r\n");
    EXPECT_EQ(status_sentence({StatusKind::error, "abc"}), "$GPRXE,abc*14\r\n");
    EXPECT_EQ(status_sentence({StatusKind::settings, ""}), "$GPRXL,*7D\r\n");

    ReceiverSettings s;
    s.serial = {'Z', '-', '9', '~'};
    s.model = 0;
    // Set directly, as a MSG command could not: it refuses even 5. The report must still form a
    // sentence the listener accepts.
    s.message = 7;
    std::vector<StatusReply> all = settings_replies(s);
    all.push_back({StatusKind::error, "Out of range: period \"0\""});
    all.push_back({StatusKind::info, "Antenna: voltage ON, LNA 2"});
    for (const StatusReply& reply : all) {
        const std::string line = status_sentence(reply);
        // The limit of 82 counts the "$" and the closing CR LF, both of which are in line.
        EXPECT_LE(line.size(), 82u) << line << " is longer than NMEA 0183 allows";
        const kestrin::StatusLine shown = kestrin::handle_status_line(line);
        ASSERT_TRUE(shown.append) << line;
        const bool error = reply.kind == StatusKind::error;
        EXPECT_EQ(shown.text, (error ? "Error: " : "") + reply.payload + "\n\r");
        EXPECT_EQ(shown.style, error ? kestrin::StatusStyle::error : kestrin::StatusStyle::normal);
    }
}

// Three bits of mask1 matter: 0x08 for info, 0x10 for settings, 0x20 for errors. 0x38 is all three
// together; 0x27 has just the error bit, its low bits 0x07 switching nothing on.
TEST(StatusSentences, FirstMaskSwitchesThemOn) {
    const struct {
        std::uint8_t mask1;
        bool info, settings, error;
    } cases[] = {
        {0x38, true, true, true},   {0x00, false, false, false}, {0x08, true, false, false},
        {0x10, false, true, false}, {0x27, false, false, true},
    };
    for (const auto& c : cases) {
        ReceiverSettings s;
        s.mask1 = c.mask1;
        // The cast makes a failure print the mask as a number; a std::uint8_t would be streamed as
        // a character.
        EXPECT_EQ(status_enabled(s, StatusKind::info), c.info) << int(c.mask1);
        EXPECT_EQ(status_enabled(s, StatusKind::settings), c.settings) << int(c.mask1);
        EXPECT_EQ(status_enabled(s, StatusKind::error), c.error) << int(c.mask1);
    }
}

}  // namespace
