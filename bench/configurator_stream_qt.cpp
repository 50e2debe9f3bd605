// The configurator window with status sentences flowing, offscreen, on Linux
// and as a Windows program under Wine (bench/window_data_wine.sh):
//   idle   - CPU while the port is closed;
//   stream - status sentences back to back at the full 9600 baud line rate
//            (960 bytes/s) through a pseudo-terminal (under Wine a COM port
//            cable of tests/wine/wine_run.py): the lines shown against the
//            lines sent, and the CPU it costs;
//   memory - resident set size at the end.
// Prints one figure per line. Arguments: [idle seconds] [stream seconds].
#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/window_bench.h"
#include "common/nmea_checksum.h"
#include "configurator/configurator_window.h"
#include "tests/common/pty_pair.h"

namespace {

using Clock = std::chrono::steady_clock;
using kestrin::ConfiguratorWindow;
using kestrin_bench::cpu_seconds_while_running;
using kestrin_bench::quiet;

// The i-th status sentence, as long as the receiver's longer ones; every
// tenth an error sentence.
std::string sentence(int i) {
    const std::string body = "PRN " + std::to_string(1 + i % 32) + " locked, C/N0 " +
                             std::to_string(30 + i % 20) + " dBHz, line " + std::to_string(i);
    return kestrin::add_nmea_chacksum((i % 10 == 9 ? "$GPRXE," : "$GPRXI,") + body + "*");
}

void idle(int seconds) {
    ConfiguratorWindow window({}, quiet);
    window.show();
    const double cpu = cpu_seconds_while_running(seconds * 1000);
    std::printf("idle, port closed: CPU %.2f %% of one core over %d s\n", 100.0 * cpu / seconds,
                seconds);
}

void stream(int seconds) {
    kestrin_test::PtyPair pty;
    if (!pty.ok()) {
        std::printf("stream: no pseudo-terminal, skipped\n");
        return;
    }
    ConfiguratorWindow window({{pty.path(), "pty", "n/a"}}, quiet);
    window.show();
    window.findChild<QComboBox*>("com_select")->setCurrentIndex(0);
    window.open_com();
    if (!window.link().is_open()) {
        std::printf("stream: could not open %s, skipped\n", qPrintable(pty.path()));
        return;
    }
    auto* status = window.findChild<QPlainTextEdit*>("status_txt");
    const int blocks_before = status->blockCount();

    std::atomic<int> sent{0};
    std::atomic<bool> stop{false};
    // Plays the receiver: whole sentences, each when the line would have
    // carried the ones before it.
    std::thread receiver([&] {
        const Clock::time_point start = Clock::now();
        double bytes = 0;
        for (int i = 0; !stop; ++i) {
            const std::string s = sentence(i);
            bytes += static_cast<double>(s.size());
            kestrin_bench::wait_for_line(start, bytes);
            if (Clock::now() - start > std::chrono::seconds(seconds)) {
                break;
            }
            pty.send(QByteArray::fromStdString(s));
            sent.fetch_add(1);
        }
    });
    const double cpu = cpu_seconds_while_running(seconds * 1000 + 1000);
    stop = true;
    receiver.join();
    cpu_seconds_while_running(500);
    // The area starts with one empty block; each status line adds one.
    const int shown = status->blockCount() - blocks_before;
    std::printf("stream: %d status sentences at 960 bytes/s, %d lines shown\n", sent.load(), shown);
    std::printf("stream: CPU %.2f %% of one core\n", 100.0 * cpu / (seconds + 1.0));
}

}  // namespace

int main(int argc, char** argv) {
    kestrin_bench::prefer_offscreen();
    QApplication app(argc, argv);
    idle(kestrin_bench::seconds_arg(argc, argv, 1, 10));
    stream(kestrin_bench::seconds_arg(argc, argv, 2, 30));
    kestrin_bench::print_memory();
    return 0;
}
