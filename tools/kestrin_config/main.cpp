// kestrin_config: the Configurator window's commands from a script. Sends one
// command sentence, composed as the window composes it, waits for the
// receiver's answer and ends with an exit status a test procedure can check;
// or listens to the status sentences with the host's time.
#include <cstdio>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/standard_streams.h"
#include "common/unicode_io.h"
#include "configurator/config_report.h"
#include "kestrin_version.h"
#include "tools/kestrin_config/config_options.h"
#include "tools/kestrin_config/port_session.h"

namespace {

void error_line(const std::string& text) {
    std::fputs(("kestrin_config: " + text + "\n").c_str(), stderr);
    std::fflush(stderr);
}

// What the run printed must have reached standard output: an answer or a
// JSON line lost on a full disk or a closed pipe is no success, whatever the
// receiver said.
int finish(int status) {
    if (!kestrin::standard_output_ok()) {
        error_line("standard output: write failed");
        return status == kestrin::exit_ok ? kestrin::exit_failed : status;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const kestrin::Utf8Arguments utf8_arguments(argc, argv);
    kestrin::guard_standard_streams();
    const kestrin::ConfigParse parsed =
        kestrin::parse_config_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        error_line(kestrin::printable(parsed.error));
        std::fputs((std::string(kestrin::config_usage_line) + "\n").c_str(), stderr);
        return kestrin::exit_usage;
    }
    const kestrin::ConfigOptions& o = *parsed.options;
    if (o.help) {
        std::fputs(kestrin::config_help_text, stdout);
        return finish(kestrin::exit_ok);
    }
    if (o.version) {
        kestrin::console_line(std::string("kestrin_config ") + kestrin::kestrin_version);
        return finish(kestrin::exit_ok);
    }
    const kestrin::Printers print{kestrin::console_line, error_line};
    if (o.command == kestrin::ConfigCommand::listen) {
        return finish(kestrin::run_listen(o, print));
    }
    return finish(kestrin::run_command(o, kestrin::command_sentence(o), print));
}
