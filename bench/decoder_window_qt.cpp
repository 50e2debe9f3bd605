// The decoder window's costs, offscreen, measured on the real window:
//   baseline - what 1 ms wake-ups cost here without the window;
//   idle  - CPU while the port is closed and com_handling only re-arms;
//   stream - frames at the full 9600 baud line rate (960 bytes/s, one byte
//            at a time) through a pseudo-terminal: the time from a frame's
//            last byte being written to its texts being on the labels, the
//            backlog of bytes not yet decoded, and the CPU it costs;
//   memory - resident set size at the end.
// Prints one figure per line. Arguments: [idle seconds] [stream seconds].
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "bench/window_bench.h"
#include "decoder/crc8.h"
#include "decoder/decoder_window.h"

#if defined(__unix__) || defined(_WIN32)
// The receiver's end of a pseudo-terminal (test helper); under Wine a COM
// port cable of tests/wine/wine_run.py.
#include "tests/common/pty_pair.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

using kestrin_bench::cpu_seconds_while_running;
using kestrin_bench::proc_status_mib;
using kestrin_bench::quiet;

QString no_file() {
    return {};
}

// What 1 ms wake-ups cost on this machine by themselves, and how often a
// 1 ms single-shot timer re-armed in its own handler really runs (one byte
// per run would need 960 runs per second to keep pace with 9600 baud).
void baseline(int seconds) {
    const double start = kestrin_bench::process_cpu_seconds();
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("baseline: a bare 1 ms sleep loop: CPU %.2f %% of one core\n",
                100.0 * (kestrin_bench::process_cpu_seconds() - start) / seconds);

    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(1);
    long runs = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++runs;
        timer.start();
    });
    timer.start();
    const double cpu = cpu_seconds_while_running(seconds * 1000);
    timer.stop();
    std::printf(
        "baseline: a 1 ms single-shot QTimer re-armed in its handler: %ld runs/s, "
        "CPU %.2f %% of one core\n",
        runs / seconds, 100.0 * cpu / seconds);
}

void idle(int seconds) {
    kestrin::DecoderWindow window({}, no_file, quiet);
    window.show();
    const double cpu = cpu_seconds_while_running(seconds * 1000);
    std::printf("idle, port closed: CPU %.2f %% of one core over %d s\n", 100.0 * cpu / seconds,
                seconds);
}

#if defined(__unix__) || defined(_WIN32)

// An ECEF_POS_VELOCITY_STATUS frame (67 bytes) whose time of week is i
// seconds, so that the label tells which frame it shows.
QByteArray status_frame(std::uint32_t i) {
    QByteArray f(67, '\0');
    f[0] = char(0x70);
    f[1] = char(67);
    const std::uint64_t tow = static_cast<std::uint64_t>(i) << 26;  // units of 2^-26 s
    for (int b = 0; b < 5; ++b) {
        f[2 + b] = char((tow >> (8 * b)) & 0xFF);
    }
    f[7] = char((tow >> 40) & 0x3F);
    f[8] = char(44);  // week 300
    f[9] = char(1);   // x, y, z not all zero
    f[21] = char(8);  // PDOP 2.0
    f[22] = char(0x15);
    f[33] = char(120);
    for (int k = 0; k < 15; ++k) {
        f[34 + 2 * k] = char(1 + k);
        f[35 + 2 * k] = char(0x40 | ((i + static_cast<std::uint32_t>(k)) % 60));
    }
    f[64] = char(0xA5);
    f[65] = char(0x2E);
    f[66] = char(kestrin::crc8(reinterpret_cast<const std::uint8_t*>(f.constData()), 66));
    return f;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[i];
}

void stream(int seconds) {
    kestrin_test::PtyPair pty;
    if (!pty.ok()) {
        std::printf("stream: no pseudo-terminal, skipped\n");
        return;
    }
    kestrin::DecoderWindow window({{pty.path(), "pty", "n/a"}}, no_file, quiet);
    window.show();
    window.findChild<QComboBox*>("com_select")->setCurrentIndex(0);
    window.open_com();
    if (!window.ser().is_open()) {
        std::printf("stream: could not open %s, skipped\n", qPrintable(pty.path()));
        return;
    }

    const auto frames = static_cast<std::uint32_t>(
        seconds * static_cast<double>(kestrin::receiver_bytes_per_second) / 67.0);
    std::vector<std::atomic<std::int64_t>> last_byte_ns(frames + 1);
    std::atomic<std::uint64_t> written{0};

    // Plays the receiver: one byte at a time, each when the line carries it.
    std::thread receiver([&] {
        const Clock::time_point start = Clock::now();
        std::uint64_t n = 0;
        for (std::uint32_t i = 1; i <= frames; ++i) {
            const QByteArray f = status_frame(i);
            for (qsizetype b = 0; b < f.size(); ++b, ++n) {
                kestrin_bench::wait_for_line(start, static_cast<double>(n));
                if (b == f.size() - 1) {
                    last_byte_ns[i] = Clock::now().time_since_epoch().count();
                }
                pty.send(f.mid(b, 1));
                written.fetch_add(1);
            }
        }
    });

    std::vector<double> latency_ms;
    std::uint32_t shown_frames = 0;
    QLabel* tow_lb = window.findChild<QLabel*>("d_tow_lb");
    QObject::connect(&window, &kestrin::DecoderWindow::shown, [&] {
        const std::int64_t now = Clock::now().time_since_epoch().count();
        const QString text = tow_lb->text().mid(14).chopped(2).trimmed();
        const auto i = static_cast<std::uint32_t>(text.toDouble() + 0.5);
        if (i >= 1 && i <= frames && last_byte_ns[i] != 0) {
            latency_ms.push_back(static_cast<double>(now - last_byte_ns[i]) / 1e6);
            ++shown_frames;
        }
    });

    // Backlog: bytes written but not yet fed to the frame reader, sampled
    // every 50 ms, kept apart for the first and the second half.
    std::uint64_t max_backlog[2] = {0, 0};
    QElapsedTimer wall;
    wall.start();
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const std::uint64_t w = written.load();
        const std::uint64_t fed = window.bytes_fed();
        const std::uint64_t backlog = w > fed ? w - fed : 0;
        const int half = wall.elapsed() < seconds * 500 ? 0 : 1;
        max_backlog[half] = std::max(max_backlog[half], backlog);
    });
    sampler.start(50);

    const double cpu = cpu_seconds_while_running(seconds * 1000 + 500);
    receiver.join();
    cpu_seconds_while_running(200);
    sampler.stop();
    const std::uint64_t left = written.load() - window.bytes_fed();

    std::printf(
        "stream: %u frames of 67 bytes at 960 bytes/s through a pseudo-terminal, "
        "%u shown\n",
        frames, shown_frames);
    std::printf("stream: last byte -> label text: median %.2f ms, p95 %.2f ms, max %.2f ms\n",
                percentile(latency_ms, 0.5), percentile(latency_ms, 0.95),
                percentile(latency_ms, 1.0));
    std::printf(
        "stream: backlog max %llu bytes in the first half, %llu in the second, "
        "%llu left at the end\n",
        static_cast<unsigned long long>(max_backlog[0]),
        static_cast<unsigned long long>(max_backlog[1]), static_cast<unsigned long long>(left));
    std::printf("stream: CPU %.2f %% of one core\n", 100.0 * cpu / (seconds + 0.5));
}

#else

void stream(int) {
    std::printf("stream: needs a pseudo-terminal, skipped\n");
}

#endif

}  // namespace

int main(int argc, char** argv) {
    kestrin_bench::prefer_offscreen();
    QApplication app(argc, argv);
    const int idle_s = kestrin_bench::seconds_arg(argc, argv, 1, 10);
    const int stream_s = kestrin_bench::seconds_arg(argc, argv, 2, 30);
    baseline(std::min(idle_s, 5));
    idle(idle_s);
    stream(stream_s);
    kestrin_bench::print_memory();
    return 0;
}
