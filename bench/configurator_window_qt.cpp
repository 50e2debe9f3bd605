// The configurator window's costs, offscreen: CPU while idle, the time and
// memory of appending to a status area that is never trimmed, and how soon
// a click is answered while the link is open and the receiver silent.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <ctime>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/window_bench.h"
#include "configurator/configurator_window.h"

#if defined(__unix__)
#include "tests/common/pty_pair.h"  // the receiver's end of a pseudo-terminal (test helper)
#endif

namespace {

using kestrin::ConfiguratorWindow;
using kestrin::StatusStyle;

using kestrin_bench::cpu_seconds_while_running;
using kestrin_bench::quiet;

// Runs the event loop two seconds per iteration and reports the process CPU
// time as a share of one core.
void measure_idle(benchmark::State& state) {
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        cpu += cpu_seconds_while_running(2000);
        const double seconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
        wall += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
}

void BM_IdleCpuPortClosed(benchmark::State& state) {
    ConfiguratorWindow window({}, quiet);
    window.show();
    measure_idle(state);
}
BENCHMARK(BM_IdleCpuPortClosed)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// For comparison: a bare window and a single-shot 5 ms timer re-armed from
// its own timeout, the least a 5 ms poll can cost on this machine.
void BM_IdleCpuBareFiveMsTimer(benchmark::State& state) {
    QWidget window;
    window.show();
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&timer] { timer.start(); });
    timer.start();
    measure_idle(state);
}
BENCHMARK(BM_IdleCpuBareFiveMsTimer)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

const std::string status_line = "PRN 12 locked, C/N0 44 dBHz, 8 satellites in view\n\r";
const std::string error_line = "Error: antenna current out of range\n\r";

// One status line as com_handling appends it: every tenth is an error; the
// event loop runs (layout, painting) after each 50 appends.
void append_one(ConfiguratorWindow& window, long long n) {
    window.show_status(n % 10 == 9 ? error_line : status_line,
                       n % 10 == 9 ? StatusStyle::error : StatusStyle::normal);
    if (n % 50 == 49) {
        QCoreApplication::processEvents();
    }
}

// Time per append with the area already holding range(0) lines.
void BM_AppendStatusLine(benchmark::State& state) {
    ConfiguratorWindow window({}, quiet);
    window.show();
    long long n = 0;
    for (; n < state.range(0); ++n) {
        append_one(window, n);
    }
    QCoreApplication::processEvents();
    for (auto _ : state) {
        append_one(window, n++);
    }
}
BENCHMARK(BM_AppendStatusLine)
    ->Arg(0)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

// 100,000 appends in a row, three times over with a fresh window: the time
// per append over the thousand lines up to 1k, 25k, 50k, 75k and 100k (the
// least of the three runs, in process CPU time, so that other processes on
// the machine count less), and the memory the process holds with the area
// full.
void BM_Append100kLines(benchmark::State& state) {
    constexpr long long batch = 1000;
    const long long marks[] = {1000, 25000, 50000, 75000, 100000};
    std::vector<double> least(std::size(marks), 1e300);
    double rss = 0;
    for (auto _ : state) {
        auto window =
            std::make_unique<ConfiguratorWindow>(std::vector<kestrin::PortRecord>{}, quiet);
        window->show();
        QCoreApplication::processEvents();
        long long n = 0;
        for (std::size_t m = 0; m < std::size(marks); ++m) {
            while (n < marks[m] - batch) {
                append_one(*window, n++);
            }
            const std::clock_t start = std::clock();
            while (n < marks[m]) {
                append_one(*window, n++);
            }
            const double us = 1e6 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
            least[m] = std::min(least[m], us / batch);
        }
        QCoreApplication::processEvents();
        rss = std::max(rss, kestrin_bench::proc_status_mib("VmRSS:"));
    }
    for (std::size_t m = 0; m < std::size(marks); ++m) {
        state.counters["us_per_append_at_" + std::to_string(marks[m] / 1000) + "k"] = least[m];
    }
    state.counters["rss_mib_area_full"] = rss;
}
BENCHMARK(BM_Append100kLines)->Iterations(3)->Unit(benchmark::kSecond);

#if defined(__unix__)
// A window whose link is open on a pseudo-terminal nobody writes to.
struct SilentLink {
    SilentLink() : window({{pty.path(), "pty", "n/a"}}, quiet) {
        window.show();
        window.findChild<QComboBox*>("com_select")->setCurrentIndex(0);
        window.open_com();
    }
    kestrin_test::PtyPair pty;
    ConfiguratorWindow window;
};

void BM_IdleCpuLinkOpenSilent(benchmark::State& state) {
    SilentLink rig;
    if (!rig.window.link().is_open()) {
        state.SkipWithError("could not open the pseudo-terminal");
        return;
    }
    measure_idle(state);
}
BENCHMARK(BM_IdleCpuLinkOpenSilent)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// From a click queued at a random moment of the poll cycle to the end of
// its handler (the command written to the open link).
void BM_ClickWhileLinkOpenSilent(benchmark::State& state) {
    SilentLink rig;
    if (!rig.window.link().is_open()) {
        state.SkipWithError("could not open the pseudo-terminal");
        return;
    }
    auto* button = rig.window.findChild<QPushButton*>("send_antenna_bt");
    QElapsedTimer clock;
    clock.start();
    qint64 queued_at = 0;
    qint64 answered_at = 0;
    QEventLoop loop;
    QObject::connect(button, &QPushButton::clicked, &loop, [&] {
        answered_at = clock.nsecsElapsed();
        loop.quit();
    });
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delay_ms(0, 12);
    std::vector<double> ms;
    const QPointF centre(button->width() / 2.0, button->height() / 2.0);
    for (auto _ : state) {
        QTimer::singleShot(delay_ms(random), button, [&] {
            queued_at = clock.nsecsElapsed();
            const QPointF global = button->mapToGlobal(centre);
            QCoreApplication::postEvent(
                button, new QMouseEvent(QEvent::MouseButtonPress, centre, global, Qt::LeftButton,
                                        Qt::LeftButton, Qt::NoModifier));
            QCoreApplication::postEvent(
                button, new QMouseEvent(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton,
                                        Qt::NoButton, Qt::NoModifier));
        });
        loop.exec();
        const double took = static_cast<double>(answered_at - queued_at) / 1e9;
        state.SetIterationTime(took);
        ms.push_back(took * 1e3);
        (void)rig.pty.received();  // the receiver reads, so nothing backs up
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
    state.counters["max_ms"] = ms.back();
}
BENCHMARK(BM_ClickWhileLinkOpenSilent)
    ->UseManualTime()
    ->Iterations(500)
    ->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

int main(int argc, char** argv) {
    kestrin_bench::prefer_offscreen();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
