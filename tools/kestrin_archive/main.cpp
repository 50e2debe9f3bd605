// kestrin_archive: every unit's raw chunks from the lab's MQTT bus into an
// archive of captures, one file per unit and UTC day (docs/bus.md).
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/bus/bus_settings.h"
#include "common/console.h"
#include "common/stop_signal.h"
#include "kestrin_version.h"
#include "tools/kestrin_archive/archive_options.h"
#include "tools/kestrin_archive/archiver.h"

namespace {

// Flushed at once, so that progress shows even where stderr goes to a file or a pipe.
void say(const std::string& text) {
    std::fputs(("kestrin_archive: " + text + "\n").c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
    const kestrin::ArchiveParse parsed =
        kestrin::parse_archive_options(std::vector<std::string>(argv + 1, argv + argc));
    const auto& opts = parsed.options;
    if (!opts) {
        say(kestrin::printable(parsed.error));
        std::fputs((std::string(kestrin::archive_usage_line) + "\n").c_str(), stderr);
        return 2;
    }
    if (opts->help) {
        std::fputs(kestrin::archive_help_text, stdout);
        return 0;
    }
    if (opts->version) {
        std::fputs((std::string("kestrin_archive ") + kestrin::kestrin_version + "\n").c_str(),
                   stdout);
        return 0;
    }
    // Checked after --help and --version, which therefore work whatever bus options stand beside
    // them. A conflict is still bad usage, hence status 2.
    if (const auto conflict = kestrin::bus::settings_conflict(opts->bus)) {
        say(*conflict);
        return 2;
    }
    kestrin::Archiver archiver(say);
    if (!archiver.start(*opts)) {
        say(archiver.error());
        return 1;
    }
    kestrin::catch_stop_signals();
    const auto started = std::chrono::steady_clock::now();
    const auto duration = std::chrono::duration<double>(opts->duration_s);
    int status = 0;
    // The time runs from the end of start, so it includes the wait for the broker. It is tested
    // once per turn: with 0.02 s the loop still does one tick and one sleep of 50 ms before it
    // ends.
    while (!kestrin::stop_requested() &&
           (opts->duration_s == 0 || std::chrono::steady_clock::now() - started < duration)) {
        if (!archiver.tick()) {
            say(archiver.error());
            status = 1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Runs after a failed tick too, so that the units' files are still synced. Its error is said
    // only if tick has not failed, or the same line could appear twice.
    if (!archiver.finish() && status == 0) {
        say(archiver.error());
        status = 1;
    }
    kestrin::release_stop_signals();
    return status;
}
