#pragma once
// The command line of kestrin_config: a command (message, antenna, reset,
// factory-reset, raw, listen) with its options, checked and turned into the
// sentence to send; any mistake is a usage error (exit status 2).
#include <optional>
#include <string>
#include <vector>

#include "configurator/command_set.h"

namespace kestrin {

enum class ConfigCommand { message, antenna, reset, factory_reset, raw, listen };

struct ConfigOptions {
    ConfigCommand command = ConfigCommand::reset;
    std::string port;
    CommandValues values;    // message and antenna: the window's defaults unless given
    std::string raw_body;    // raw: the sentence from its "$" up to and including its "*"
    double timeout_s = 3;    // commands: how long to wait for the answer
    bool no_wait = false;    // commands: send and end
    bool json = false;       // one JSON object per line
    double duration_s = 0;   // listen: end after this long; 0: at Ctrl-C or a lost port
    bool all_lines = false;  // listen: every line, not only status sentences
    std::string raw_file;    // listen: copy of every byte received
    bool help = false;
    bool version = false;
};

struct ConfigParse {
    std::optional<ConfigOptions> options;  // nothing on a usage error
    std::string error;                     // one line, when there are no options
};

// args: the arguments after the program name.
ConfigParse parse_config_options(const std::vector<std::string>& args);

// The completed sentence (checksum and CR LF) the command sends; empty for listen.
std::string command_sentence(const ConfigOptions& o);

extern const char* const config_usage_line;
// The text of --help, usage first.
extern const char* const config_help_text;

}  // namespace kestrin
