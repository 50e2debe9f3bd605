/*
 * Reads the command line into ConfigOptions and composes the sentence the chosen command sends.
 * parse_config_options lets read_options walk the arguments: options go through option_table,
 * other words through a local function that takes the command and, for raw, its sentence. Options
 * may come before the command, so whether they belong together is checked only after everything
 * has been read. command_sentence then expects options that have passed this parser.
 */
#include "tools/kestrin_config/config_options.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>

#include "common/nmea_checksum.h"
#include "common/option_table.h"

namespace kestrin {

const char* const config_usage_line =
    "usage: kestrin_config --port NAME [--json] [--timeout SECONDS] [--no-wait] COMMAND ...; "
    "kestrin_config --help lists the commands";

const char* const config_help_text =
    "usage: kestrin_config --port NAME [--json] [--timeout SECONDS] [--no-wait] COMMAND ...\n"
    "Sends the Kestrin receiver one command sentence on its UART 1 (9600 baud), as the\n"
    "Configurator window does, and waits for the answer: the first $GPRXI (accepted)\n"
    "or $GPRXE (rejected) sentence.\n"
    "commands:\n"
    "  message [--message NAME|CODE] [--period SECONDS] [--off SENTENCES]\n"
    "                       UART 2 message (Non, LLH_POS, ECEF_POS, ECEF_POS_VELOCITY,\n"
    "                       ECEF_POS_VELOCITY_STATUS or 0..4; default Non), its period\n"
    "                       1..600 s (default 1), UART 1 sentences switched off, a comma\n"
    "                       list of GPLSP GPLSV GPLSS GPGGA GPGSS GPGLL GPVTG GPGSV\n"
    "                       (default: all on)\n"
    "  antenna [--feeding 0|1] [--lna2 0|1]\n"
    "                       antenna feeding and LNA 2 (default 1 and 1)\n"
    "  reset                receiver reset\n"
    "  factory-reset        factory reset\n"
    "  raw SENTENCE         one sentence from its $ up to and including its *, no CR or\n"
    "                       LF inside; the checksum and CR LF are added\n"
    "  listen [--duration SECONDS] [--all] [--raw FILE]\n"
    "                       print every status sentence with the UTC time until Ctrl-C,\n"
    "                       the duration or a lost port; --all every line; --raw FILE\n"
    "                       keeps every byte received\n"
    "options:\n"
    "  --port NAME          serial port (COM4, /dev/ttyUSB1)\n"
    "  --timeout SECONDS    how long to wait for the answer, or with --no-wait for the\n"
    "                       port to take the sentence (default 3)\n"
    "  --no-wait            send and end without waiting for the answer\n"
    "  --json               one JSON object per line\n"
    "  --help, --version\n"
    "exit status: 0 accepted (or sent, with --no-wait; listen: ended), 1 port cannot be\n"
    "opened or was lost, or a file failed, 2 bad usage, 3 rejected ($GPRXE), 4 no answer\n"
    "in time (or the sentence not sent in time)\n";

namespace {

using Error = std::optional<std::string>;

constexpr double timeout_max_s = 86400;             // a day
// A Julian year is 365.25 days of 86400 s, which makes 31557600 s.
constexpr double duration_max_s = 10 * 31557600.0;  // ten Julian years
constexpr double seconds_min = 0.001;

// Commands an option belongs to, as bits of this mask.
using CommandMask = unsigned;
// Gives each command its own bit from its place in the enum: message is 1, antenna 2, reset 4, and
// so on up to listen, 32. Thus senders is 31 and every_command 63.
constexpr CommandMask bit(ConfigCommand c) {
    return 1u << static_cast<unsigned>(c);
}
constexpr CommandMask senders = bit(ConfigCommand::message) | bit(ConfigCommand::antenna) |
                                bit(ConfigCommand::reset) | bit(ConfigCommand::factory_reset) |
                                bit(ConfigCommand::raw);
constexpr CommandMask every_command = senders | bit(ConfigCommand::listen);

struct CommandName {
    std::string_view name;
    ConfigCommand command;
};

// Read both ways, by find_command and command_name. A new command needs a row here, or it cannot
// be given on the command line.
constexpr CommandName command_names[] = {
    {"message", ConfigCommand::message}, {"antenna", ConfigCommand::antenna},
    {"reset", ConfigCommand::reset},     {"factory-reset", ConfigCommand::factory_reset},
    {"raw", ConfigCommand::raw},         {"listen", ConfigCommand::listen},
};

struct SentenceSwitch {
    std::string_view name;
    // A pointer to member, so that off_value can clear the right switch in whichever CommandValues
    // it is given.
    int CommandValues::*value;
};

// The window's UART 1 check boxes by their labels. Its "$GPGSS" box sets the
// GSA bit, so both names are taken.
constexpr SentenceSwitch sentence_switches[] = {
    {"GPLSP", &CommandValues::gplsp}, {"GPLSV", &CommandValues::gplsv},
    {"GPLSS", &CommandValues::gplss}, {"GPGGA", &CommandValues::gpgga},
    {"GPGSS", &CommandValues::gpgsa}, {"GPGSA", &CommandValues::gpgsa},
    {"GPGLL", &CommandValues::gpgll}, {"GPVTG", &CommandValues::gpvtg},
    {"GPGSV", &CommandValues::gpgsv},
};

// The lower limit of 0.001 keeps 0 out, so a duration_s of 0 still means that no duration was
// given.
Error seconds(std::string_view option, std::string_view text, double max, double& target) {
    return decimal_option(option, text, {seconds_min, max, "seconds"}, target);
}

// Accepts exactly one character, so "01" or "true" is refused; target is left alone on an error.
Error flag_value(std::string_view option, std::string_view text, int& target) {
    if (text != "0" && text != "1") {
        return "--" + std::string(option) + ": expected 0 or 1";
    }
    target = text == "1" ? 1 : 0;
    return std::nullopt;
}

Error message_value(std::string_view text, ConfigOptions& o) {
    // One digit for each entry of com2_messages, in the same order. The two must grow together: at
    // index 5 substr would give an empty text, and past that it would throw.
    constexpr std::string_view codes = "01234";
    for (std::size_t code = 0; code < std::size(com2_messages); ++code) {
        // A code is stored as the name it stands for, so later code sees only names. Unlike in
        // --off, capitals matter here.
        if (text == com2_messages[code] || text == codes.substr(code, 1)) {
            o.values.com2_msg_select = std::string(com2_messages[code]);
            return std::nullopt;
        }
    }
    return std::string(
        "--message: expected Non, LLH_POS, ECEF_POS, ECEF_POS_VELOCITY, "
        "ECEF_POS_VELOCITY_STATUS or a code 0 to 4");
}

// 1 to 600, in digits alone: what the window's validator leaves as it
// stands. It goes out as written, leading zeros included, as from the window.
Error period_value(std::string_view text, ConfigOptions& o) {
    // Serves only the range check. The text itself is kept, so "007" passes as 7 and is stored as
    // "007".
    int period = 0;
    if (OptionError e = whole_option("period", text, 1, 600, period)) {
        return e;
    }
    o.values.com2_period = std::string(text);
    return std::nullopt;
}

// Changes ASCII letters only and, unlike std::toupper, does not depend on the locale.
char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Takes one name per round. For "gpgga,GPVTG" the comma is at 5: GPGGA is switched off, six
// characters are removed, and "GPVTG" is left for the last round. An empty name, as after the
// comma in "GPGGA,", matches no row and is an error. Names before a bad one are already cleared by
// then, which does no harm because the parser returns no options on an error.
Error off_value(std::string_view list, ConfigOptions& o) {
    while (true) {
        const std::size_t comma = list.find(',');
        std::string name(list.substr(0, comma));
        std::transform(name.begin(), name.end(), name.begin(), upper);
        const auto* s = std::find_if(std::begin(sentence_switches), std::end(sentence_switches),
                                     [&](const SentenceSwitch& w) { return w.name == name; });
        if (s == std::end(sentence_switches)) {
            return "--off: unknown sentence \"" + name +
                   "\" (GPLSP GPLSV GPLSS GPGGA GPGSS GPGLL GPVTG GPGSV)";
        }
        o.values.*(s->value) = 0;
        if (comma == std::string_view::npos) {
            return std::nullopt;
        }
        list.remove_prefix(comma + 1);
    }
}

struct OptionSpec {
    std::string_view name;
    std::string_view value;  // what its value is; empty: a flag
    // The bits of the commands that accept the option; parse_config_options tests them once the
    // command is known.
    CommandMask commands;
    Error (*apply)(std::string_view value, ConfigOptions& o);
};

// clang-format off
constexpr OptionSpec option_table[] = {
    {"port", "NAME", every_command,
     [](std::string_view v, ConfigOptions& o) { return text_arg("port", v, o.port); }},
    {"json", "", every_command,
     [](std::string_view, ConfigOptions& o) -> Error { o.json = true; return std::nullopt; }},
    {"timeout", "SECONDS", senders,
     [](std::string_view v, ConfigOptions& o) {
         return seconds("timeout", v, timeout_max_s, o.timeout_s); }},
    {"no-wait", "", senders,
     [](std::string_view, ConfigOptions& o) -> Error { o.no_wait = true; return std::nullopt; }},
    {"message", "NAME|CODE", bit(ConfigCommand::message), message_value},
    {"period", "SECONDS", bit(ConfigCommand::message), period_value},
    {"off", "SENTENCES", bit(ConfigCommand::message), off_value},
    {"feeding", "0|1", bit(ConfigCommand::antenna),
     [](std::string_view v, ConfigOptions& o) {
         return flag_value("feeding", v, o.values.antenna_feeding); }},
    {"lna2", "0|1", bit(ConfigCommand::antenna),
     [](std::string_view v, ConfigOptions& o) {
         return flag_value("lna2", v, o.values.antenna_lna2); }},
    {"duration", "SECONDS", bit(ConfigCommand::listen),
     [](std::string_view v, ConfigOptions& o) {
         return seconds("duration", v, duration_max_s, o.duration_s); }},
    {"all", "", bit(ConfigCommand::listen),
     [](std::string_view, ConfigOptions& o) -> Error { o.all_lines = true; return std::nullopt; }},
    {"raw", "FILE", bit(ConfigCommand::listen),
     [](std::string_view v, ConfigOptions& o) { return text_arg("raw", v, o.raw_file); }},
    {"help", "", every_command,
     [](std::string_view, ConfigOptions& o) -> Error { o.help = true; return std::nullopt; }},
    {"version", "", every_command,
     [](std::string_view, ConfigOptions& o) -> Error { o.version = true; return std::nullopt; }},
};
// clang-format on

std::optional<ConfigCommand> find_command(std::string_view name) {
    for (const CommandName& c : command_names) {
        if (c.name == name) {
            return c.command;
        }
    }
    return std::nullopt;
}

// The reverse of find_command, for error texts; a command without a row gives an empty name.
std::string command_name(ConfigCommand c) {
    for (const CommandName& n : command_names) {
        if (n.command == c) {
            return std::string(n.name);
        }
    }
    return {};
}

ConfigParse failure(std::string error) {
    return {std::nullopt, std::move(error)};
}

}  // namespace

ConfigParse parse_config_options(const std::vector<std::string>& args) {
    ConfigOptions o;
    std::optional<ConfigCommand> command;
    std::optional<std::string> sentence;
    // The rows of the options that were given. The pointers stay valid because option_table is
    // static.
    std::vector<const OptionSpec*> given;
    // The command, then (raw) its sentence; options anywhere around them.
    const auto operand = [&command, &sentence](const std::string& word) -> OptionError {
        // The first word that is no option must be the command. Only raw takes a second one, so
        // "reset now" fails at "now".
        if (!command) {
            command = find_command(word);
            return command ? OptionError() : OptionError("unknown command " + word);
        }
        if (*command == ConfigCommand::raw && !sentence) {
            sentence = word;
            return std::nullopt;
        }
        return unexpected_argument_text(word);
    };
    const OptionForms forms{{{"-h", "help"}}, false};
    if (OptionError e = read_options(args, option_table, o, forms, operand, &given)) {
        return failure(*e);
    }
    // Returned before the checks below, so --help needs neither a command nor a port.
    if (o.help || o.version) {
        return {o, {}};
    }
    if (!command) {
        return failure("no command given");
    }
    o.command = *command;
    for (const OptionSpec* spec : given) {
        // For "--lna2 1 reset" the row holds antenna's bit, 2, and the command's bit is 4; they
        // share none, so the option is refused.
        if ((spec->commands & bit(o.command)) == 0) {
            return failure("--" + std::string(spec->name) + " does not go with " +
                           command_name(o.command));
        }
    }
    if (o.port.empty()) {
        return failure("no port: give --port NAME");
    }
    if (o.command == ConfigCommand::raw) {
        // The length is tested first, so back() is not reached on an empty sentence; a lone "*" is
        // refused as too short.
        if (!sentence || sentence->size() < 2 || sentence->back() != '*') {
            return failure("raw: give the sentence from its $ up to and including its *");
        }
        // A line end inside would send two sentences, the first without its
        // checksum, and the answer to the first would be taken for the
        // command's.
        if (sentence->find_first_of("\r\n") != std::string::npos) {
            return failure("raw: one sentence, without CR or LF inside");
        }
        o.raw_body = *sentence;
    }
    return {o, {}};
}

// The switch has no default, so a compiler can warn when a new command has no case. Listen sends
// nothing and falls through to the empty string at the end.
std::string command_sentence(const ConfigOptions& o) {
    switch (o.command) {
        case ConfigCommand::message:
            return message_sentence(o.values);
        case ConfigCommand::antenna:
            return antenna_sentence(o.values);
        case ConfigCommand::reset:
            return reset_receiver_sentence();
        case ConfigCommand::factory_reset:
            return factory_reset_sentence();
        case ConfigCommand::raw:
            return add_nmea_chacksum(o.raw_body);
        case ConfigCommand::listen:
            break;
    }
    return {};
}

}  // namespace kestrin
