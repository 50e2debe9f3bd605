// kestrin_archive's command line: what it takes, and each refusal in the
// words every program uses.
#include "tools/kestrin_archive/archive_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// Spreads the two spellings, --name=value and --name value, over one long command line, then
// parses a near-minimal one to see the defaults.
TEST(ArchiveOptions, TakesEveryOptionInBothForms) {
    const kestrin::ArchiveParse p = kestrin::parse_archive_options(
        {"--mqtt=mqtts://lab:8883", "--dir", "arch", "--client-id", "arch-2", "--duration=0.5",
         "--mqtt-prefix", "lab/tvac", "--mqtt-ca", "ca.pem", "--mqtt-cert=c.pem", "--mqtt-key",
         "k.pem", "--mqtt-auth", "auth.txt"});
    // Stops the test before the empty optional is dereferenced below, and prints the parser's own
    // reason.
    ASSERT_TRUE(p.options) << p.error;
    const kestrin::ArchiveOptions& o = *p.options;
    EXPECT_EQ(o.bus.url, "mqtts://lab:8883");
    EXPECT_EQ(o.dir, "arch");
    EXPECT_EQ(o.client_id, "arch-2");
    EXPECT_EQ(o.duration_s, 0.5);
    EXPECT_EQ(o.bus.prefix, "lab/tvac");
    EXPECT_EQ(o.bus.ca, "ca.pem");
    EXPECT_EQ(o.bus.cert, "c.pem");
    EXPECT_EQ(o.bus.key, "k.pem");
    EXPECT_EQ(o.bus.auth_file, "auth.txt");
    EXPECT_FALSE(o.bus.insecure);

    // Only the two required options and one flag are given, so the client id, duration and prefix
    // checked below are defaults.
    const kestrin::ArchiveParse d =
        kestrin::parse_archive_options({"--mqtt", "m", "--dir", "a", "--mqtt-insecure"});
    ASSERT_TRUE(d.options) << d.error;
    EXPECT_EQ(d.options->client_id, "kestrin-archive");
    // 0 stands for no duration given; it can't come from the command line, where --duration 0 is
    // refused.
    EXPECT_EQ(d.options->duration_s, 0);
    EXPECT_EQ(d.options->bus.prefix, "kestrin");
    EXPECT_TRUE(d.options->bus.insecure);

    // Help and version need nothing else.
    for (const Args& a : {Args{"-h"}, Args{"--help"}, Args{"--version"}}) {
        EXPECT_TRUE(kestrin::parse_archive_options(a).options) << a[0];
    }
}

// Each row pairs a command line with its complete error text, compared for equality, so a reworded
// message must be changed here too. With nothing given at all, the missing --mqtt is reported
// ahead of the missing --dir.
TEST(ArchiveOptions, BadCommandLinesSayWhy) {
    // Complete on its own, so whatever a row adds is the only fault in it. Rows about a missing or
    // empty required option spell out their own line instead.
    const Args base = {"--mqtt", "m", "--dir", "a"};
    // Puts the base in front of the extra arguments, so in the row adding --dir b it is the second
    // --dir that is refused.
    const auto with = [&base](Args more) {
        more.insert(more.begin(), base.begin(), base.end());
        return more;
    };
    // Shared end of the duration refusals. Forms such as 1e3, +1, inf and 0x10 are in the table
    // because strtod would take them, while this option accepts plain decimals only; 315360000.5
    // lies just past the upper limit.
    const std::string seconds = ": expected seconds from 0.001 to 315360000";
    const struct {
        Args args;
        std::string error;
    } cases[] = {
        {{}, "missing --mqtt"},
        {{"--mqtt", "m"}, "missing --dir"},
        {{"--dir", "a"}, "missing --mqtt"},
        {with({"--bogus"}), "unknown option --bogus"},
        {with({"-x"}), "unknown option -x"},
        {with({"extra"}), "unexpected argument extra"},
        {with({"--dir", "b"}), "--dir given twice"},
        {with({"--mqtt=n"}), "--mqtt given twice"},
        {with({"--client-id", "a", "--client-id", "b"}), "--client-id given twice"},
        {with({"--mqtt-insecure", "--mqtt-insecure"}), "--mqtt-insecure given twice"},
        {with({"--mqtt-prefix", "kestrin", "--mqtt-prefix", "kestrin"}),
         "--mqtt-prefix given twice"},
        {with({"--help", "-h"}), "-h given twice"},
        {with({"--duration"}), "--duration needs SECONDS"},
        {with({"--mqtt-ca"}), "--mqtt-ca needs FILE"},
        {with({"--mqtt-prefix"}), "--mqtt-prefix needs P"},  // as --help names it
        {with({"--mqtt-insecure=1"}), "--mqtt-insecure takes no value"},
        {{"--mqtt", "m", "--dir="}, "--dir: empty value"},
        {with({"--mqtt-key="}), "--mqtt-key: empty value"},
        {with({"--duration", "0"}), "--duration 0" + seconds},
        {with({"--duration", "1e3"}), "--duration 1e3" + seconds},
        {with({"--duration", "+1"}), "--duration +1" + seconds},
        {with({"--duration", "inf"}), "--duration inf" + seconds},
        {with({"--duration", "0x10"}), "--duration 0x10" + seconds},
        {with({"--duration", "5s"}), "--duration 5s" + seconds},
        {with({"--duration", "315360000.5"}), "--duration 315360000.5" + seconds},
        {with({"--client-id", "a/b"}),
         "--client-id a/b: expected 1 to 64 letters, digits, '-', '_' or '.'"},
        {with({"--client-id", std::string(65, 'a')}),
         "--client-id " + std::string(65, 'a') +
             ": expected 1 to 64 letters, digits, '-', '_' or '.'"},
        {with({"--mqtt-prefix", "lab/#"}),
         "--mqtt-prefix lab/#: expected levels of letters, digits, '-', '_' or '.' joined by '/'"},
    };
    for (const auto& c : cases) {
        const kestrin::ArchiveParse p = kestrin::parse_archive_options(c.args);
        // The expected text is printed on failure because it identifies the row.
        EXPECT_FALSE(p.options) << c.error;
        EXPECT_EQ(p.error, c.error);
    }
}

}  // namespace
