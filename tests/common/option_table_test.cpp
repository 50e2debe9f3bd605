/*
 * Runs the option reader on command lines given as lists of words and checks what reached the
 * options, or the exact text of the error. A call brings together a table of rows, the struct
 * those rows write into, the short names and repeat rule, and a handler for operands; the reader
 * finds the row for a word and the row's apply function stores the value or returns an error. An
 * empty OptionError means success throughout. The tables grow from plain rows to lists, values
 * that may be left out and rows borrowed from another struct; the last test calls the number
 * readers directly.
 */
#include "common/option_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kestrin::OptionError;
using kestrin::OptionForms;

// What the rows stored. The log keeps each accepted option in order, which the fields cannot show:
// a second port overwrites the first.
struct Seen {
    std::string port, output, operands;
    int verbose = 0;
    std::vector<std::string> log;
};

// The least a row needs: a name without dashes, the word that stands for its value in errors
// (empty for a flag), and the function that applies it. The reader also takes richer row types, as
// the later tables show.
struct Row {
    std::string_view name;
    std::string_view value;
    OptionError (*apply)(std::string_view value, Seen& s);
};

// clang-format off
constexpr Row table[] = {
    {"port", "PORT", [](std::string_view v, Seen& s) -> OptionError {
         s.port = v; s.log.push_back("port=" + std::string(v)); return std::nullopt; }},
    {"output", "FILE", [](std::string_view v, Seen& s) -> OptionError {
         // An empty value returns here, before the log line, so a refused output leaves no trace
         // in the log.
         if (OptionError e = kestrin::text_arg("output", v, s.output)) { return e; }
         s.log.push_back("output=" + std::string(v)); return std::nullopt; }},
    {"verbose", "", [](std::string_view, Seen& s) -> OptionError {
         ++s.verbose; s.log.push_back("verbose"); return std::nullopt; }},
};
// clang-format on

struct Outcome {
    OptionError error;
    Seen seen;
};

// Reads args into a fresh Seen. With repeats set, every row may be given more than once; without
// operands, a word that is no option is an error.
Outcome read(const std::vector<std::string>& args, bool repeats = false, bool operands = false) {
    Outcome r;
    const OptionForms forms{{{"-o", "output"}, {"-v", "verbose"}}, repeats};
    // The brackets keep the words apart and make an empty one visible as "[]".
    const auto take = [&r](const std::string& w) -> OptionError {
        r.seen.operands += "[" + w + "]";
        return std::nullopt;
    };
    // The whole call stands in both branches because the two operand handlers are of different
    // types and could not be the two results of one conditional.
    r.error = operands ? kestrin::read_options(args, table, r.seen, forms, take)
                       : kestrin::read_options(args, table, r.seen, forms, kestrin::NoOperands{});
    return r;
}

TEST(OptionTable, BothFormsOfAValueAndShortNames) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> log;
    } cases[] = {
        {{"--port", "COM3"}, {"port=COM3"}},
        {{"--port=COM3"}, {"port=COM3"}},
        {{"--port=a=b"}, {"port=a=b"}},                 // only the first '=' splits
        {{"--port", "--verbose"}, {"port=--verbose"}},  // a value may look like an option
        {{"--port", "-"}, {"port=-"}},
        {{"-o", "x.csv", "-v"}, {"output=x.csv", "verbose"}},
        {{"--verbose", "--output=y", "--port", "P"}, {"verbose", "output=y", "port=P"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        const Outcome r = read(c.args);
        // The error is read only if the check fails, which is just when there is one.
        EXPECT_FALSE(r.error) << *r.error;
        EXPECT_EQ(r.seen.log, c.log);
    }
}

TEST(OptionTable, MistakesAreRefusedInOneWording) {
    // Errors name the option as it was typed, not its row: "--output a -o b" reaches one row by
    // two names and is refused as "-o given twice".
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--colour"}, "unknown option --colour"},
        {{"--colour=red"}, "unknown option --colour"},  // the value is not repeated
        {{"-x"}, "unknown option -x"},
        {{"--"}, "unknown option --"},
        {{"--port"}, "--port needs PORT"},
        {{"-o"}, "-o needs FILE"},
        {{"--verbose=1"}, "--verbose takes no value"},
        {{"--port", "A", "--port", "B"}, "--port given twice"},
        {{"--output", "a", "-o", "b"}, "-o given twice"},
        {{"-v", "-v"}, "-v given twice"},
        {{"--output="}, "--output: empty value"},  // the row's own message
        {{"extra"}, "unexpected argument extra"},
        {{"-"}, "unexpected argument -"},
        {{"--col\x1bour"}, "unknown option --col\\x1Bour"},  // shown printable
    };
    for (const auto& c : cases) {
        const Outcome r = read(c.args);
        // Must stop the test here, since the next line reads the error and an empty optional has
        // none.
        ASSERT_TRUE(r.error) << c.error;
        EXPECT_EQ(*r.error, c.error);
    }
}

TEST(OptionTable, RepeatsAndOperandsWhereAProgramTakesThem) {
    const Outcome list = read({"-v", "--verbose", "--port", "A", "--port=B"}, true);
    ASSERT_FALSE(list.error) << *list.error;
    EXPECT_EQ(list.seen.verbose, 2);
    // Both port values were applied in turn, so the later one stands.
    EXPECT_EQ(list.seen.port, "B");

    const Outcome ops = read({"in.bin", "-o", "x", "-", "more"}, false, true);
    ASSERT_FALSE(ops.error) << *ops.error;
    EXPECT_EQ(ops.seen.operands, "[in.bin][-][more]");
    EXPECT_EQ(ops.seen.output, "x");
}

// A table whose rows say themselves whether they are lists.
struct ListRow {
    std::string_view name;
    std::string_view value;
    // Allows repeats for this row alone, where OptionForms allows them for the whole table.
    bool repeats;
    OptionError (*apply)(std::string_view value, Seen& s);
};

// clang-format off
constexpr ListRow list_table[] = {
    {"alarm", "RULE", true, [](std::string_view v, Seen& s) -> OptionError {
         s.log.push_back("alarm=" + std::string(v)); return std::nullopt; }},
    {"port", "PORT", false, [](std::string_view v, Seen& s) -> OptionError {
         s.port = v; return std::nullopt; }},
};
// clang-format on

TEST(OptionTable, ARowThatIsAListMayRepeatAndNoOtherMay) {
    Seen seen;
    // No short names and no general leave to repeat, so what lets --alarm come twice can only be
    // its row.
    const OptionForms forms{};
    EXPECT_FALSE(kestrin::read_options({"--alarm", "a", "--port", "P", "--alarm=b"}, list_table,
                                       seen, forms, kestrin::NoOperands{}));
    EXPECT_EQ(seen.log, (std::vector<std::string>{"alarm=a", "alarm=b"}));
    EXPECT_EQ(seen.port, "P");
    EXPECT_EQ(kestrin::read_options({"--port", "P", "--port", "Q"}, list_table, seen, forms,
                                    kestrin::NoOperands{}),
              OptionError("--port given twice"));
}

// A row whose value may be left out: taken from the next word unless that
// is an option, attached with '=' never empty.
struct Pty {
    // Tells "--pty" without a value from no --pty at all, as link is empty in both cases.
    bool on = false;
    std::string link, port, operands;
};

const kestrin::OptionRow<Pty> pty_table[] = {
    {"pty", "PATH",
     [](std::string_view v, Pty& p) -> OptionError {
         // Also runs when the value is left out, with v empty. "--pty=" never gets here: the
         // reader refuses it first, which is why that case expects on to stay false.
         p.on = true;
         p.link = v;
         return std::nullopt;
     },
     false, true},
    {"port", "PORT",
     [](std::string_view v, Pty& p) { return kestrin::text_arg("port", v, p.port); }},
};

TEST(OptionTable, AValueThatMayBeLeftOut) {
    // The fields are given for refused lines too. Rows apply as they are read, so "--pty a --pty
    // b" has already stored "a" when the second --pty is refused, and "b" is never stored.
    const struct {
        std::vector<std::string> args;
        const char* error;  // nullptr: read
        bool on;
        std::string link, port, operands;
    } cases[] = {
        {{"--pty"}, nullptr, true, "", "", ""},
        {{"--pty", "/tmp/gps0"}, nullptr, true, "/tmp/gps0", "", ""},
        {{"--pty=/tmp/gps0"}, nullptr, true, "/tmp/gps0", "", ""},
        {{"--pty", "--port", "P"}, nullptr, true, "", "P", ""},
        {{"--pty=/tmp/gps0", "in.bin"}, nullptr, true, "/tmp/gps0", "", "[in.bin]"},
        {{"--pty", "-"}, nullptr, true, "", "", "[-]"},  // "-" stays an operand
        {{"--pty", ""}, nullptr, true, "", "", "[]"},    // so does an empty word
        {{"--pty="}, "--pty: empty value", false, "", "", ""},
        {{"--pty", "a", "--pty", "b"}, "--pty given twice", true, "a", "", ""},
        {{"--pty", "--pty"}, "--pty given twice", true, "", "", ""},
        {{}, nullptr, false, "", "", ""},
    };
    for (const auto& c : cases) {
        Pty p;
        const auto take = [&p](const std::string& w) -> OptionError {
            p.operands += "[" + w + "]";
            return std::nullopt;
        };
        const OptionError e = kestrin::read_options(c.args, pty_table, p, OptionForms{}, take);
        if (c.error == nullptr) {
            EXPECT_FALSE(e) << *e;
        } else {
            EXPECT_EQ(e, OptionError(c.error));
        }
        EXPECT_EQ(p.on, c.on) << c.args.size();
        EXPECT_EQ(p.link, c.link);
        EXPECT_EQ(p.port, c.port);
        EXPECT_EQ(p.operands, c.operands);
    }
}

// Rows that work on a part of a program's options, added to its own: one
// table of both, each row refused and repeated as any other.
struct Broker {
    std::string url;
    bool insecure = false;
};
// Holds the part as a member, so that a pointer to that member is enough to lead the part's rows
// to it.
struct Program {
    std::string output;
    Broker bus;
};

// Written against Broker alone: these rows know nothing of the program that will carry them.
const kestrin::OptionRow<Broker> broker_rows[] = {
    {"mqtt", "URL",
     [](std::string_view v, Broker& b) { return kestrin::text_arg("mqtt", v, b.url); }},
    {"mqtt-insecure", "",
     [](std::string_view, Broker& b) -> OptionError {
         b.insecure = true;
         return std::nullopt;
     }},
};

TEST(OptionTable, RowsOfAPartJoinAProgramsTable) {
    const kestrin::OptionRow<Program> own[] = {
        {"output", "FILE",
         [](std::string_view v, Program& p) { return kestrin::text_arg("output", v, p.output); }},
    };
    // Turns the broker rows into rows of Program that reach their options through bus, so that one
    // call reads both kinds.
    const std::vector<kestrin::OptionRow<Program>> joined =
        kestrin::table_with_part(own, broker_rows, &Program::bus);
    Program p;
    // Receives the rows of the options given, in the order of the command line: mqtt comes before
    // output here because it was typed first.
    std::vector<const kestrin::OptionRow<Program>*> given;
    EXPECT_FALSE(kestrin::read_options({"--mqtt=m:1883", "--output", "o", "--mqtt-insecure"},
                                       joined, p, OptionForms{}, kestrin::NoOperands{}, &given));
    EXPECT_EQ(p.bus.url, "m:1883");
    EXPECT_TRUE(p.bus.insecure);
    EXPECT_EQ(p.output, "o");
    ASSERT_EQ(given.size(), 3u);
    EXPECT_EQ(given[0]->name, "mqtt");
    EXPECT_EQ(given[1]->name, "output");

    // Borrowed rows get the same errors as a program's own. Names must match in full: --mqtt-ca is
    // unknown although --mqtt is a row.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } bad[] = {
        {{"--mqtt", "a", "--mqtt", "b"}, "--mqtt given twice"},
        {{"--mqtt"}, "--mqtt needs URL"},
        {{"--mqtt="}, "--mqtt: empty value"},
        {{"--mqtt-insecure=yes"}, "--mqtt-insecure takes no value"},
        {{"--mqtt-ca", "x"}, "unknown option --mqtt-ca"},
    };
    for (const auto& c : bad) {
        Program q;
        EXPECT_EQ(kestrin::read_options(c.args, joined, q, OptionForms{}, kestrin::NoOperands{}),
                  OptionError(c.error));
    }
}

// Every number refused in one pattern, whichever option reads it: "--n
// VALUE: expected" and what the option takes.
TEST(OptionTable, NumbersAreRefusedInOnePattern) {
    using kestrin::Digits;
    // These four wrap the readers in one signature, so that a single loop can test them all. The
    // number starts at -1 and is copied out even after an error, which lets the loop see whether a
    // refused value was stored.
    const auto whole = [](std::string_view v, double& got) {
        std::int64_t n = -1;
        OptionError e = kestrin::whole_option("n", v, 1, 600, n);
        got = static_cast<double>(n);
        return e;
    };
    // The same reader with an int target and base 16. The limit 0x3F is 63, so "3f" is taken and
    // "40", which is 64, refused.
    const auto hex = [](std::string_view v, double& got) {
        int n = -1;
        OptionError e = kestrin::whole_option("n", v, 0, 0x3F, n, Digits::hexadecimal);
        got = n;
        return e;
    };
    const auto seconds = [](std::string_view v, double& got) {
        return kestrin::decimal_option("n", v, {0.001, 86400, "seconds"}, got);
    };
    // The false leaves the lower limit itself out: 0 is refused here, whereas 0.001 is taken
    // above, and the message says "above 0 up to" instead of "from".
    const auto above = [](std::string_view v, double& got) {
        return kestrin::decimal_option("n", v, {0, 1e9, "a number", false}, got);
    };
    using Read = std::function<OptionError(std::string_view, double&)>;
    const struct {
        Read read;
        std::string wanted;  // after "--n VALUE: expected "
        std::vector<std::pair<std::string_view, double>> taken;
        std::vector<std::string_view> refused;
    } kinds[] = {
        {whole,
         "a whole number from 1 to 600",
         {{"600", 600}, {"1", 1}, {"007", 7}},
         {"0", "601", "-1", "1e3", "+1", "0x10", "1.0", "12a", " 1", "99999999999999999999"}},
        {hex,
         "a hexadecimal number from 00 to 3F",
         {{"3f", 0x3F}, {"3F", 0x3F}, {"0", 0}},
         {"40", "0x10", "-1", "+1", "3g"}},
        {seconds,
         "seconds from 0.001 to 86400",
         {{"0.001", 0.001}, {"86400", 86400}, {"1.", 1}},
         {"0.0009", "86400.5", "inf", "nan", "1e3", "+1", "0x10", "5s", "1,5"}},
        {above, "a number above 0 up to 1000000000", {{"1000000000", 1e9}}, {"0", "-0.5", "1e10"}},
    };
    for (const auto& k : kinds) {
        for (const auto& [value, want] : k.taken) {
            double got = -1;
            const OptionError e = k.read(value, got);
            EXPECT_FALSE(e) << value << ": " << *e;
            EXPECT_EQ(got, want) << value;
        }
        for (const std::string_view value : k.refused) {
            // Outside the range of all four kinds, so a number that was stored in spite of the
            // error would show.
            double got = -1;
            EXPECT_EQ(k.read(value, got),
                      OptionError("--n " + std::string(value) + ": expected " + k.wanted));
            EXPECT_EQ(got, -1) << value << ": a refused value is not kept";
        }
        double got = -1;
        // An empty value has its own message, the same for every kind, without the range.
        EXPECT_EQ(k.read("", got), OptionError("--n: empty value"));
        // The value is shown printable, as every name from outside.
        EXPECT_EQ(k.read("1\x1b", got), OptionError("--n 1\\x1B: expected " + k.wanted));
    }
}

}  // namespace
