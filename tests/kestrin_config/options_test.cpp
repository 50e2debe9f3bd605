// The command line of kestrin_config: which arguments make which sentence,
// byte for byte as the window composes it, and which are usage errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/nmea_checksum.h"
#include "configurator/command_set.h"
#include "tools/kestrin_config/config_options.h"

namespace {

using kestrin::CommandValues;
using kestrin::ConfigCommand;
using kestrin::ConfigOptions;
using Args = std::vector<std::string>;

// Parses arguments that must be valid. A refusal is recorded with the parser's own message.
ConfigOptions parsed(const Args& args) {
    const kestrin::ConfigParse p = kestrin::parse_config_options(args);
    EXPECT_TRUE(p.options.has_value()) << p.error;
    // ASSERT cannot be used in a function that returns a value, so after a failure the test goes
    // on with default options instead of reading an empty optional.
    return p.options.value_or(ConfigOptions{});
}

// Starts from the default values and applies one change, so an expected sentence shows just what
// its arguments alter. The parameter is a plain function pointer: a lambda passed here must not
// capture anything.
CommandValues with(void (*change)(CommandValues&)) {
    CommandValues v;
    change(v);
    return v;
}

// args leave out the port, which the loop adds; sentence is the whole text sent, with checksum, CR
// and LF.
struct SentenceCase {
    Args args;
    std::string sentence;
};

// Literal sentences where the window's own sentence is known; the core
// functions with the same values elsewhere.
TEST(ConfigOptions, CommandsComposeTheWindowsSentences) {
    // The eight names after --off take the mask from 3F3F to 3808, which clears eight bits (0737).
    // The checksum is an XOR, so the two antenna rows share 2D: changing both digits from 1 to 0
    // flips the same bit twice. Changing one digit shows, as when 0 becomes 4 in the message rows
    // and 02 becomes 06.
    const SentenceCase cases[] = {
        {{"message"}, "$PSRXS,MSG,3F3F,1,0*02\r\n"},
        {{"message", "--message", "ECEF_POS_VELOCITY_STATUS"}, "$PSRXS,MSG,3F3F,1,4*06\r\n"},
        {{"message", "--off", "GPLSP,GPLSV,GPLSS,GPGGA,GPGSS,GPGLL,GPVTG,GPGSV"},
         "$PSRXS,MSG,3808,1,0*01\r\n"},
        {{"antenna"}, "$PSRXS,ANT,1,1*2D\r\n"},
        {{"antenna", "--feeding", "0", "--lna2", "0"}, "$PSRXS,ANT,0,0*2D\r\n"},
        {{"reset"}, "$PSRXS,RXRES*38\r\n"},
        {{"factory-reset"}, "$PSRXS,FACRES*76\r\n"},
        {{"message", "--message", "LLH_POS", "--period", "5"},
         kestrin::message_sentence(with([](CommandValues& v) {
             // The values hold the message by name, as the command line gave it here.
             v.com2_msg_select = "LLH_POS";
             v.com2_period = "5";
         }))},
        // A code stands for its name; the period goes out as written.
        {{"message", "--message", "2", "--period", "005"},
         kestrin::message_sentence(with([](CommandValues& v) {
             v.com2_msg_select = "ECEF_POS";
             // The period is kept as text: turned into a number and back, 005 would become 5 and
             // change both the sentence and its checksum.
             v.com2_period = "005";
         }))},
        {{"message", "--period", "600", "--message", "0"},
         kestrin::message_sentence(with([](CommandValues& v) { v.com2_period = "600"; }))},
        // Names in any case; the window's "$GPGSS" box and GSA are one bit.
        {{"message", "--off", "gplss,GPGSA,GpVtG"},
         kestrin::message_sentence(
             with([](CommandValues& v) { v.gplss = v.gpgsa = v.gpvtg = 0; }))},
        {{"message", "--off", "GPGSS"},
         kestrin::message_sentence(with([](CommandValues& v) { v.gpgsa = 0; }))},
        {{"antenna", "--lna2", "0"},
         kestrin::antenna_sentence(with([](CommandValues& v) { v.antenna_lna2 = 0; }))},
        {{"raw", "$PSRXS,MSG,3F3F,0,1*"}, kestrin::add_nmea_chacksum("$PSRXS,MSG,3F3F,0,1*")},
        {{"raw", "$*"}, "$*00\r\n"},
    };
    for (const SentenceCase& c : cases) {
        // A copy, because the table is const and the port still has to go in.
        Args args = c.args;
        // Without a port these commands are a usage error. Putting it first also has each row
        // parsed with an option ahead of its command.
        args.insert(args.begin(), {"--port", "COM4"});
        // Compares the complete string, so a wrong checksum or a missing line end fails too.
        EXPECT_EQ(kestrin::command_sentence(parsed(args)), c.sentence) << c.args[0];
    }
}

TEST(ConfigOptions, OptionsGoAnywhereAndKeepTheirValues) {
    // The command comes first here and the options follow it. uart1.bin and /dev/ttyUSB1 must be
    // taken as values of the options before them, or they would count as unexpected arguments.
    const ConfigOptions o = parsed({"listen", "--raw", "uart1.bin", "--port", "/dev/ttyUSB1",
                                    "--duration", "600", "--all", "--json"});
    EXPECT_EQ(o.command, ConfigCommand::listen);
    EXPECT_EQ(o.port, "/dev/ttyUSB1");
    // This is the --raw option of listen, which names a file; the raw command, which takes a
    // sentence, is a different thing.
    EXPECT_EQ(o.raw_file, "uart1.bin");
    EXPECT_EQ(o.duration_s, 600);
    EXPECT_TRUE(o.all_lines);
    EXPECT_TRUE(o.json);
    // listen has nothing to send, and the empty sentence says so.
    EXPECT_EQ(kestrin::command_sentence(o), "");

    // The port before the command this time, and no other option, so the next two checks see the
    // defaults.
    const ConfigOptions d = parsed({"--port", "COM4", "reset"});
    EXPECT_EQ(d.timeout_s, 3);
    EXPECT_FALSE(d.no_wait);
    // Fractions of a second are accepted. 0.25 has an exact binary form, so comparing with == is
    // sound.
    EXPECT_EQ(parsed({"--port", "COM4", "reset", "--timeout", "0.25"}).timeout_s, 0.25);
    // --no-wait takes no value: the word after it must still be read as the command.
    EXPECT_TRUE(parsed({"--port", "COM4", "--no-wait", "antenna"}).no_wait);
    // With --no-wait the time-out bounds the wait for the port to take the
    // sentence.
    const ConfigOptions n = parsed({"--port", "COM4", "reset", "--no-wait", "--timeout", "1"});
    // Both options hold together; neither resets the other.
    EXPECT_TRUE(n.no_wait);
    EXPECT_EQ(n.timeout_s, 1);
    // Help and version need nothing else.
    EXPECT_TRUE(parsed({"--help"}).help);
    // The short form sets the same flag as --help, again with neither port nor command given.
    EXPECT_TRUE(parsed({"-h"}).help);
    EXPECT_TRUE(parsed({"--version"}).version);
}

// error_part need only occur somewhere in the message. Where it is just an option's name, the row
// checks which option is blamed and leaves the rest of the wording free.
struct UsageCase {
    Args args;
    std::string error_part;
};

TEST(ConfigOptions, UsageErrorsSayWhatIsWrong) {
    // The number rows try values just outside the ranges (0 and 601 for the period, 0.0009 and
    // 315576001 for the duration) and spellings a lenient parser would take: a leading space, a
    // trailing letter, a plus sign, -0. nan needs its own row because it compares false with both
    // bounds, so a check for "below or above" would let it through. In "GPGGA," the comma leaves
    // an empty last name, which is refused like an unknown one.
    const UsageCase cases[] = {
        {{}, "no command"},
        {{"--port", "COM4"}, "no command"},
        {{"reset"}, "no port"},
        {{"--port", "", "reset"}, "--port: empty"},
        {{"--port", "COM4", "restart"}, "unknown command restart"},
        {{"--port", "COM4", "reset", "--force"}, "unknown option --force"},
        {{"--port", "COM4", "reset", "extra"}, "unexpected argument extra"},
        {{"--port", "COM4", "--port", "COM5", "reset"}, "--port given twice"},
        {{"--port", "COM4", "message", "--period", "5", "--period", "6"}, "--period given twice"},
        {{"--port", "COM4", "reset", "--timeout"}, "--timeout needs SECONDS"},
        {{"--port", "COM4", "reset", "--json=1"}, "--json takes no value"},
        {{"--port", "COM4", "-x", "reset"}, "unknown option -x"},
        {{"--port", "COM4", "message", "--period", "0"},
         "--period 0: expected a whole number from 1 to 600"},
        {{"--port", "COM4", "message", "--period", "601"}, "--period"},
        {{"--port", "COM4", "message", "--period", "-5"}, "--period"},
        {{"--port", "COM4", "message", "--period", " 5"}, "--period"},
        {{"--port", "COM4", "message", "--period", "5s"}, "--period"},
        {{"--port", "COM4", "message", "--period", ""}, "--period: empty value"},
        {{"--port", "COM4", "message", "--period", "+5"}, "--period +5: expected a whole number"},
        {{"--port", "COM4", "message", "--period", "-0"}, "--period -0: expected a whole number"},
        {{"--port", "COM4", "message", "--message", "llh_pos"}, "--message: expected"},
        {{"--port", "COM4", "message", "--message", "5"}, "--message"},
        {{"--port", "COM4", "message", "--off", "GPRMC"}, "unknown sentence \"GPRMC\""},
        {{"--port", "COM4", "message", "--off", "GPGGA,"}, "unknown sentence \"\""},
        {{"--port", "COM4", "antenna", "--feeding", "2"}, "--feeding: expected 0 or 1"},
        {{"--port", "COM4", "antenna", "--lna2", "on"}, "--lna2"},
        {{"--port", "COM4", "reset", "--period", "5"}, "--period does not go with reset"},
        {{"--port", "COM4", "antenna", "--message", "1"}, "--message does not go with antenna"},
        {{"--port", "COM4", "reset", "--raw", "x.bin"}, "--raw does not go with reset"},
        {{"--port", "COM4", "listen", "--timeout", "1"}, "--timeout does not go with listen"},
        {{"--port", "COM4", "listen", "--no-wait"}, "--no-wait does not go with listen"},
        {{"--port", "COM4", "reset", "--all"}, "--all does not go with reset"},
        {{"--port", "COM4", "reset", "--timeout", "0"},
         "--timeout 0: expected seconds from 0.001 to 86400"},
        {{"--port", "COM4", "reset", "--timeout", "nan"}, "--timeout"},
        // Seconds are written as decimals, as every program reads them.
        {{"--port", "COM4", "reset", "--timeout", "1e3"},
         "--timeout 1e3: expected seconds from 0.001 to 86400"},
        {{"--port", "COM4", "listen", "--duration", "1E2"},
         "--duration 1E2: expected seconds from 0.001 to 315576000"},
        {{"--port", "COM4", "reset", "--timeout", "86401"}, "--timeout"},
        {{"--port", "COM4", "listen", "--duration", "0.0009"},
         "--duration 0.0009: expected seconds from 0.001 to 315576000"},
        {{"--port", "COM4", "listen", "--duration", "315576001"}, "--duration"},
        {{"--port", "COM4", "listen", "--duration", "inf"}, "--duration"},
        {{"--port", "COM4", "listen", "--raw", ""}, "--raw: empty"},
        {{"--port", "COM4", "raw"}, "raw: give the sentence"},
        {{"--port", "COM4", "raw", "$PSRXS,RXRES"}, "raw: give the sentence"},
        {{"--port", "COM4", "raw", "*"}, "raw: give the sentence"},
        {{"--port", "COM4", "raw", "$A*", "$B*"}, "unexpected argument $B*"},
        // Two sentences in one would send the first without its checksum.
        {{"--port", "COM4", "raw", "$PSRXS,A\r\n$PSRXS,RXRES*"}, "without CR or LF"},
        {{"--port", "COM4", "raw", "$PSRXS,RX\nRES*"}, "without CR or LF"},
        {{"--port", "COM4", "raw", "$PSRXS,RXRES\r*"}, "without CR or LF"},
    };
    for (const UsageCase& c : cases) {
        // Calls the parser directly, since parsed() would report the expected refusal as a
        // failure.
        const kestrin::ConfigParse p = kestrin::parse_config_options(c.args);
        std::string shown;
        for (const std::string& a : c.args) {
            // Brackets keep empty arguments and spaces visible in a failure: the row with period "
            // 5" ends in [--period][ 5].
            shown += "[" + a + "]";
        }
        // A refusal must leave options empty; an error text beside usable options would not be
        // enough.
        EXPECT_FALSE(p.options.has_value()) << shown;
        EXPECT_NE(p.error.find(c.error_part), std::string::npos) << shown << ": " << p.error;
    }
}

// The other side of the usage errors: the bounds themselves are valid, while 0.0009, 315576001 and
// 86401 are refused above.
TEST(ConfigOptions, RangesIncludeTheirEnds) {
    // Exact equality holds only if the parser gives the same double as the compiler does for the
    // literal 0.001.
    EXPECT_EQ(parsed({"--port", "C", "listen", "--duration", "0.001"}).duration_s, 0.001);
    EXPECT_EQ(parsed({"--port", "C", "listen", "--duration", "315576000"}).duration_s, 315576000);
    EXPECT_EQ(parsed({"--port", "C", "reset", "--timeout", "86400"}).timeout_s, 86400);
    // The period is compared as text, because that is how the values keep it. Its upper end, 600,
    // is covered by a row of the sentence table.
    EXPECT_EQ(parsed({"--port", "C", "message", "--period", "1"}).values.com2_period, "1");
}

}  // namespace
