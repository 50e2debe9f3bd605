#pragma once
// What the window benchmarks share: offscreen windows, a console that goes
// nowhere, and the process's own CPU time and memory as the figures.
#include <QByteArray>
#include <QEventLoop>
#include <QTimer>
#include <QtGlobal>
#include <ctime>
#include <fstream>
#include <string>

namespace kestrin_bench {

// Before the application object: offscreen unless the caller chose a platform.
inline void prefer_offscreen() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

inline void quiet(const std::string&) {}

// A size line of /proc/self/status ("VmRSS:", "VmHWM:") in MiB; 0 where /proc
// is not there.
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

// Runs the event loop for ms milliseconds; returns the process CPU seconds.
inline double cpu_seconds_while_running(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    const std::clock_t start = std::clock();
    loop.exec();
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

}  // namespace kestrin_bench
