#pragma once
// A command line read against a program's own table of options. Every
// program writes its options alike ("--name value" or "--name=value", short
// forms such as "-o") and is refused alike: "unknown option --x", "--x needs
// FILE", "--x takes no value", "--x given twice". What a value means, and
// the message when it is wrong, is the row's; numbers are read by the
// helpers below, so that every program refuses a bad one in the same words.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kestrin {

using OptionError = std::optional<std::string>;

struct ShortOption {
    std::string_view written;  // "-o"
    std::string_view name;     // the long name it stands for, without dashes
};

struct OptionForms {
    std::vector<ShortOption> shorts;
    // Every option may be given again (its row decides what that means)
    // instead of a second occurrence being refused. A table may also say it
    // of single rows, with a `repeats` member (a list such as --alarm).
    bool repeats = false;
};

// A row of a table that programs share, or that adds rows shared with
// others (table_with_part): the columns every table may have.
template <class Target>
struct OptionRow {
    std::string_view name;   // without its dashes
    std::string_view value;  // what its value is ("FILE"); empty: a flag
    std::function<std::optional<std::string>(std::string_view value, Target& target)> apply;
    bool repeats = false;  // a list, given once per item
    // The value may be left out ("--nmea-pty" or "--nmea-pty PATH"): the
    // next word is the value unless it starts with '-'; written attached
    // ("--nmea-pty=PATH") it may not be empty. Left out, apply gets "".
    bool value_optional = false;
};

namespace option_detail {
template <class Row>
constexpr auto row_repeats(const Row& r, int) -> decltype(bool(r.repeats)) {
    return r.repeats;
}
template <class Row>
constexpr bool row_repeats(const Row&, long) {
    return false;
}
// Only the shared row type has the column of a value that may be left out.
template <class Row>
bool row_value_optional(const Row&) {
    return false;
}
template <class Target>
bool row_value_optional(const OptionRow<Target>& r) {
    return r.value_optional;
}
}  // namespace option_detail

// One word of a command line read against a table's names.
struct OptionWord {
    std::size_t row = 0;       // of the table, for an option
    bool operand = false;      // not an option: the word itself is in value
    std::string_view value;    // the option's value, or the operand
    std::string_view written;  // as the user wrote the option: "-o", "--output"
};

// What the reader needs of a table: its rows' names and value names (empty
// for a flag), as views into the program's table.
struct OptionName {
    std::string_view name;
    std::string_view value;
    bool value_optional = false;
};

// "--x given twice", the written option shown printable.
std::string option_twice_text(std::string_view written);
// "unexpected argument X", shown printable.
std::string unexpected_argument_text(std::string_view word);

// A value that names something (a file, a port, a text) into target;
// "--name: empty value" when it is empty. name without its dashes.
OptionError text_arg(std::string_view name, std::string_view value, std::string& target);

// Numbers, read by common/number_arg. A value that is not one, or is out of
// range, is refused as "--name VALUE: expected <what> from LO to HI" (the
// value shown printable); an empty one as "--name: empty value".

// A whole number from lo to hi: "expected a whole number from 1 to 600";
// written in hexadecimal digits alone, "expected a hexadecimal number from
// 00 to 3F".
enum class Digits { decimal, hexadecimal };
OptionError whole_option(std::string_view name, std::string_view value, std::int64_t lo,
                         std::int64_t hi, std::int64_t& target, Digits digits = Digits::decimal);
template <class T>
OptionError whole_option(std::string_view name, std::string_view value, std::int64_t lo,
                         std::int64_t hi, T& target, Digits digits = Digits::decimal) {
    std::int64_t v = 0;
    OptionError e = whole_option(name, value, lo, hi, v, digits);
    if (!e) {
        target = static_cast<T>(v);
    }
    return e;
}

// A decimal number within a range; what names it in the refusal ("a
// number", "seconds", "degrees"). With lo_included false, lo itself is
// refused: "expected seconds above 0 up to 86400".
struct DecimalRange {
    double lo = 0;
    double hi = 0;
    std::string_view what = "a number";
    bool lo_included = true;
};
OptionError decimal_option(std::string_view name, std::string_view value, const DecimalRange& range,
                           double& target);

// "--name VALUE: expected <wanted>", the refusal of a value of any kind in
// the numbers' words.
std::string option_value_text(std::string_view name, std::string_view value,
                              std::string_view wanted);

// A number as a range's end is written in a refusal: "0.001", "600",
// "1000000000" (never an exponent).
std::string range_end_text(double v);

// The operands of a program that takes none.
struct NoOperands {
    OptionError operator()(const std::string& word) const { return unexpected_argument_text(word); }
};

// Reads args from args[i], moving i past what it takes: an option and its
// value, or one operand ("-" alone is an operand: standard input or output).
// Fails on an unknown name, a missing or unwanted value, or an empty one
// attached to an option whose value may be left out.
std::optional<OptionWord> read_option_word(const std::vector<std::string>& args, std::size_t& i,
                                           const std::vector<OptionName>& names,
                                           const OptionForms& forms, std::string& error);

// A program's own rows followed by part_rows, rows that work on a Part of
// the options, made rows of the program's, whose options hold that part in
// the member part: kestrin_decode's and kestrin_archive's tables with the
// bus's rows added.
template <class Target, class Part, class OwnRows, class PartRows>
std::vector<OptionRow<Target>> table_with_part(const OwnRows& own, const PartRows& part_rows,
                                               Part Target::*part) {
    std::vector<OptionRow<Target>> rows(std::begin(own), std::end(own));
    for (const OptionRow<Part>& r : part_rows) {
        rows.push_back(
            {r.name, r.value,
             [apply = r.apply, part](std::string_view v, Target& t) { return apply(v, t.*part); },
             r.repeats, r.value_optional});
    }
    return rows;
}

template <class Rows>
using option_row_t =
    std::remove_cv_t<std::remove_reference_t<decltype(*std::begin(std::declval<const Rows&>()))>>;

// Reads the whole command line against table (an array or a vector of rows
// with `name`, `value`, an `apply(std::string_view value, Target&)` that
// returns an OptionError, and optionally `repeats` and `value_optional`),
// applying each option to target in the order given. Operands go to
// operand, or are refused as "unexpected argument X" without one. given,
// when asked for, receives each row used, in order (a program's required
// options and combinations are its own).
template <class Rows, class Target, class Operand>
OptionError read_options(const std::vector<std::string>& args, const Rows& table, Target& target,
                         const OptionForms& forms, Operand&& operand,
                         std::vector<const option_row_t<Rows>*>* given = nullptr) {
    using Row = option_row_t<Rows>;
    std::vector<OptionName> names;
    std::vector<const Row*> rows;
    for (const Row& r : table) {
        names.push_back({r.name, r.value, option_detail::row_value_optional(r)});
        rows.push_back(&r);
    }
    std::vector<const Row*> used;
    for (std::size_t i = 0; i < args.size();) {
        std::string error;
        const std::optional<OptionWord> w = read_option_word(args, i, names, forms, error);
        if (!w) {
            return error;
        }
        if (w->operand) {
            if (OptionError e = operand(std::string(w->value))) {
                return e;
            }
            continue;
        }
        const Row* row = rows[w->row];
        if (!forms.repeats && !option_detail::row_repeats(*row, 0)) {
            for (const Row* u : used) {
                if (u == row) {
                    return option_twice_text(w->written);
                }
            }
        }
        used.push_back(row);
        if (OptionError e = row->apply(w->value, target)) {
            return e;
        }
    }
    if (given != nullptr) {
        *given = std::move(used);
    }
    return std::nullopt;
}

}  // namespace kestrin
