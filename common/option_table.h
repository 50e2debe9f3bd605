#pragma once
// A command line read against a program's own table of options. Every
// program writes its options alike ("--name value" or "--name=value", short
// forms such as "-o") and is refused alike: "unknown option --x", "--x needs
// FILE", "--x takes no value", "--x given twice". What a value means, and
// the message when it is wrong, is the row's.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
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

namespace option_detail {
template <class Row>
constexpr auto row_repeats(const Row& r, int) -> decltype(bool(r.repeats)) {
    return r.repeats;
}
template <class Row>
constexpr bool row_repeats(const Row&, long) {
    return false;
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
};

// "--x given twice", the written option shown printable.
std::string option_twice_text(std::string_view written);
// "unexpected argument X", shown printable.
std::string unexpected_argument_text(std::string_view word);

// A value that names something (a file, a port, a text) into target;
// "--name: empty value" when it is empty. name without its dashes.
OptionError text_arg(std::string_view name, std::string_view value, std::string& target);

// The operands of a program that takes none.
struct NoOperands {
    OptionError operator()(const std::string& word) const { return unexpected_argument_text(word); }
};

// Reads args from args[i], moving i past what it takes: an option and its
// value, or one operand ("-" alone is an operand: standard input or output).
// Fails on an unknown name, a missing or unwanted value.
std::optional<OptionWord> read_option_word(const std::vector<std::string>& args, std::size_t& i,
                                           const std::vector<OptionName>& names,
                                           const OptionForms& forms, std::string& error);

// Reads the whole command line against table (rows with `name`, `value`,
// `OptionError (*apply)(std::string_view value, Target&)` and optionally
// `repeats`), applying each
// option to target in the order given. Operands go to operand, or are
// refused as "unexpected argument X" without one. given, when asked for,
// receives each row used, in order (a program's required options and
// combinations are its own).
template <class Row, std::size_t N, class Target, class Operand>
OptionError read_options(const std::vector<std::string>& args, const Row (&table)[N],
                         Target& target, const OptionForms& forms, Operand&& operand,
                         std::vector<const Row*>* given = nullptr) {
    std::vector<OptionName> names;
    names.reserve(N);
    for (const Row& r : table) {
        names.push_back({r.name, r.value});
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
        const Row* row = &table[w->row];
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
