#include "common/stop_signal.h"

#include <csignal>

namespace kestrin {

namespace {

volatile std::sig_atomic_t stop_flag = 0;
int depth = 0;  // catches not yet released

extern "C" void on_stop_signal(int) {
    stop_flag = 1;
}

}  // namespace

void catch_stop_signals() {
    if (depth++ > 0) {
        return;
    }
    stop_flag = 0;
    std::signal(SIGINT, on_stop_signal);
    std::signal(SIGTERM, on_stop_signal);
#ifdef SIGBREAK
    // Ctrl+Break in a Windows console, which would otherwise end the program
    // at once, with nothing written out.
    std::signal(SIGBREAK, on_stop_signal);
#endif
}

void release_stop_signals() {
    if (depth == 0 || --depth > 0) {
        return;
    }
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
#ifdef SIGBREAK
    std::signal(SIGBREAK, SIG_DFL);
#endif
}

bool stop_requested() {
    return stop_flag != 0;
}

}  // namespace kestrin
