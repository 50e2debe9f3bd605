/*
 * Reads command-line words against a table of option names, then checks and converts their values.
 * read_option_word() takes one word, and a value from the next word where needed, moving i past
 * what it used, so a caller can loop until i reaches the end. The value readers return nothing on
 * success or an error text, and write target only on success. Words from the command line pass
 * through printable() before they enter a message.
 */
#include "common/option_table.h"

#include <charconv>
#include <system_error>

#include "common/console.h"
#include "common/hex_text.h"
#include "common/number_arg.h"

namespace kestrin {

std::string option_twice_text(std::string_view written) {
    return printable(written) + " given twice";
}

std::string unexpected_argument_text(std::string_view word) {
    return "unexpected argument " + printable(word);
}

std::string option_value_text(std::string_view name, std::string_view value,
                              std::string_view wanted) {
    // Only value is escaped; name and wanted go in as they are, so they must be the program's own
    // text.
    return "--" + std::string(name) + " " + printable(value) + ": expected " + std::string(wanted);
}

std::string range_end_text(double v) {
    // The shortest fixed text that reads back as v: no exponent, no ".0".
    char buf[400];
    // 400 characters hold any double in fixed form: the largest have 309 digits, and the smallest
    // need some 330 characters with their leading zeros.
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string("?");
}

namespace {

OptionError empty_value(std::string_view name) {
    return "--" + std::string(name) + ": empty value";
}

// A range's end in hexadecimal digits, at least two ("00", "3F").
std::string hex_text(std::int64_t v) {
    std::string t;
    // Unsigned, so that the shift brings in zeros and the loop ends for any v. The body runs at
    // least once: 0 gives "0", padded to "00".
    auto u = static_cast<std::uint64_t>(v);
    do {
        t.insert(t.begin(), hex_digit(static_cast<unsigned>(u)));
        u >>= 4;
    } while (u != 0);
    return t.size() < 2 ? std::string(2 - t.size(), '0') + t : t;
}

}  // namespace

OptionError text_arg(std::string_view name, std::string_view value, std::string& target) {
    if (value.empty()) {
        return empty_value(name);
    }
    target = std::string(value);
    return std::nullopt;
}

OptionError whole_option(std::string_view name, std::string_view value, std::int64_t lo,
                         std::int64_t hi, std::int64_t& target, Digits digits) {
    if (value.empty()) {
        return empty_value(name);
    }
    const bool hex = digits == Digits::hexadecimal;
    const std::optional<std::int64_t> v = hex ? hex_arg(value) : whole_arg(value);
    if (!v || *v < lo || *v > hi) {
        return option_value_text(
            name, value,
            hex ? "a hexadecimal number from " + hex_text(lo) + " to " + hex_text(hi)
                : "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
    }
    target = *v;
    return std::nullopt;
}

OptionError decimal_option(std::string_view name, std::string_view value, const DecimalRange& range,
                           double& target) {
    if (value.empty()) {
        return empty_value(name);
    }
    const std::optional<double> v = decimal_arg(value);
    // With lo excluded and equal to 0, "0" is refused and the message reads "above 0 up to ...".
    if (!v || *v > range.hi || *v < range.lo || (!range.lo_included && *v == range.lo)) {
        return option_value_text(
            name, value,
            std::string(range.what) + (range.lo_included ? " from " : " above ") +
                range_end_text(range.lo) + (range.lo_included ? " to " : " up to ") +
                range_end_text(range.hi));
    }
    target = *v;
    return std::nullopt;
}

std::optional<OptionWord> read_option_word(const std::vector<std::string>& args, std::size_t& i,
                                           const std::vector<OptionName>& names,
                                           const OptionForms& forms, std::string& error) {
    const std::string_view word = args[i++];
    OptionWord w;
    // An empty word and a lone "-" are operands, while "-3" standing by itself is looked up as an
    // option.
    if (word.size() < 2 || word[0] != '-') {
        w.operand = true;
        w.value = word;
        return w;
    }
    // The long name, and the value written after '=' if any.
    std::string_view name;
    std::optional<std::string_view> attached;
    if (word.substr(0, 2) == "--") {
        name = word.substr(2);
        const std::size_t eq = name.find('=');
        if (eq != std::string_view::npos) {
            // The first '=' splits, so "--a=b=c" has the name "a" and the value "b=c".
            attached = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        // Cut before the '=', so messages quote the option without its value.
        w.written = word.substr(0, 2 + name.size());
    } else {
        for (const ShortOption& s : forms.shorts) {
            if (s.written == word) {
                name = s.name;
            }
        }
        w.written = word;
    }
    const OptionName* found = nullptr;
    for (const OptionName& n : names) {
        // name is empty for an unmatched short option, for "--" and for "--=x"; the test keeps
        // these from matching a row with an empty name.
        if (!name.empty() && n.name == name) {
            found = &n;
            break;
        }
    }
    if (found == nullptr) {
        error = "unknown option " + printable(w.written);
        return std::nullopt;
    }
    w.row = static_cast<std::size_t>(found - names.data());
    if (found->value.empty()) {
        if (attached) {
            error = printable(w.written) + " takes no value";
            return std::nullopt;
        }
        return w;
    }
    if (found->value_optional) {
        // Left out unless attached or in the next word that is no option.
        if (attached && attached->empty()) {
            error = printable(w.written) + ": empty value";
            return std::nullopt;
        }
        // A following word that starts with '-' is left for the next call, so an optional negative
        // value must be attached, as in "--name=-3".
        if (attached) {
            w.value = *attached;
        } else if (i < args.size() && !args[i].empty() && args[i][0] != '-') {
            w.value = args[i++];
        }
        return w;
    }
    if (attached) {
        // A required value may be empty here; text_arg(), whole_option() and decimal_option()
        // refuse it later.
        w.value = *attached;
    } else if (i < args.size()) {
        // The next word is taken whatever it starts with, so "--name -3" works, but a following
        // option would also be consumed as the value.
        w.value = args[i++];
    } else {
        error = printable(w.written) + " needs " + std::string(found->value);
        return std::nullopt;
    }
    return w;
}

}  // namespace kestrin
