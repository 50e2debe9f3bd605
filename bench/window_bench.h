#pragma once
// What the window benchmarks share: offscreen windows, a console that goes
// nowhere, a receiver played at its line's speed, and the process's own CPU
// time and memory as the figures.
#include <QByteArray>
#include <QEventLoop>
#include <QTimer>
#include <QtGlobal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

#include "common/receiver_line.h"
#include "common/windows_api.h"

namespace kestrin_bench {

// CPU seconds this process has used, user and system. std::clock() is the
// wall clock on Windows, so there the process's own times are asked for.
inline double process_cpu_seconds() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
        return 0;
    }
    const auto ticks = [](const FILETIME& f) {
        return (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;  // units of 100 ns
#else
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
#endif
}

// Before the application object: offscreen unless the caller chose a platform.
inline void prefer_offscreen() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

inline void quiet(const std::string&) {}

// A size line of /proc/self/status ("VmRSS:", "VmHWM:") in MiB; 0 where /proc
// is not there. Under Wine a Windows program reads the Linux process's own
// file through drive Z:.
inline double proc_status_mib(const char* key_wanted) {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == key_wanted) {
            double kib = 0;
            status >> kib;
            return kib / 1024.0;
        }
    }
    return 0;
}

// The i-th argument as a number of seconds, or fallback when it is not a
// positive whole number (other benchmarks' options, --benchmark_..., may be
// passed along: only plain numbers count).
inline int seconds_arg(int argc, char** argv, int i, int fallback) {
    const int v = argc > i ? std::atoi(argv[i]) : 0;
    return v > 0 ? v : fallback;
}

// The last line of a window benchmark: the process's resident memory.
inline void print_memory() {
    std::printf("memory: resident %.1f MiB now, peak %.1f MiB\n", proc_status_mib("VmRSS:"),
                proc_status_mib("VmHWM:"));
}

// Sleeps until a receiver line that began at start has carried bytes bytes
// at the receiver's speed: a benchmark's receiver sends each piece when the
// line would have, on its own clock, never faster.
template <class TimePoint>
void wait_for_line(TimePoint start, double bytes) {
    std::this_thread::sleep_until(
        start + std::chrono::duration_cast<typename TimePoint::duration>(
                    std::chrono::duration<double>(bytes / kestrin::receiver_bytes_per_second)));
}

// Runs the event loop for ms milliseconds; returns the process CPU seconds.
inline double cpu_seconds_while_running(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    const double start = process_cpu_seconds();
    loop.exec();
    return process_cpu_seconds() - start;
}

}  // namespace kestrin_bench
