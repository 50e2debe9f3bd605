#include "common/option_table.h"

#include "common/console.h"

namespace kestrin {

std::string option_twice_text(std::string_view written) {
    return printable(written) + " given twice";
}

std::string unexpected_argument_text(std::string_view word) {
    return "unexpected argument " + printable(word);
}

OptionError text_arg(std::string_view name, std::string_view value, std::string& target) {
    if (value.empty()) {
        return "--" + std::string(name) + ": empty value";
    }
    target = std::string(value);
    return std::nullopt;
}

std::optional<OptionWord> read_option_word(const std::vector<std::string>& args, std::size_t& i,
                                           const std::vector<OptionName>& names,
                                           const OptionForms& forms, std::string& error) {
    const std::string_view word = args[i++];
    OptionWord w;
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
            attached = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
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
    if (attached) {
        w.value = *attached;
    } else if (i < args.size()) {
        w.value = args[i++];
    } else {
        error = printable(w.written) + " needs " + std::string(found->value);
        return std::nullopt;
    }
    return w;
}

}  // namespace kestrin
