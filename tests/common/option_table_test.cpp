#include "common/option_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kestrin::OptionError;
using kestrin::OptionForms;

struct Seen {
    std::string port, output, operands;
    int verbose = 0;
    std::vector<std::string> log;
};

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

Outcome read(const std::vector<std::string>& args, bool repeats = false, bool operands = false) {
    Outcome r;
    const OptionForms forms{{{"-o", "output"}, {"-v", "verbose"}}, repeats};
    const auto take = [&r](const std::string& w) -> OptionError {
        r.seen.operands += "[" + w + "]";
        return std::nullopt;
    };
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
        EXPECT_FALSE(r.error) << *r.error;
        EXPECT_EQ(r.seen.log, c.log);
    }
}

TEST(OptionTable, MistakesAreRefusedInOneWording) {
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
        ASSERT_TRUE(r.error) << c.error;
        EXPECT_EQ(*r.error, c.error);
    }
}

TEST(OptionTable, RepeatsAndOperandsWhereAProgramTakesThem) {
    const Outcome list = read({"-v", "--verbose", "--port", "A", "--port=B"}, true);
    ASSERT_FALSE(list.error) << *list.error;
    EXPECT_EQ(list.seen.verbose, 2);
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
    const OptionForms forms{};
    EXPECT_FALSE(kestrin::read_options({"--alarm", "a", "--port", "P", "--alarm=b"}, list_table,
                                       seen, forms, kestrin::NoOperands{}));
    EXPECT_EQ(seen.log, (std::vector<std::string>{"alarm=a", "alarm=b"}));
    EXPECT_EQ(seen.port, "P");
    EXPECT_EQ(kestrin::read_options({"--port", "P", "--port", "Q"}, list_table, seen, forms,
                                    kestrin::NoOperands{}),
              OptionError("--port given twice"));
}

}  // namespace
