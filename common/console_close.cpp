#include "common/console_close.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>

#include "common/windows_api.h"

namespace kestrin {

namespace {

std::mutex& window_mutex() {
    static std::mutex m;
    return m;
}

// Only read on the window's own thread, where QPointer may be used.
QPointer<QWidget>& closed_window() {
    static QPointer<QWidget> w;
    return w;
}

bool window_set = false;

#ifdef _WIN32
BOOL WINAPI console_handler(DWORD event) {
    return on_console_event(event) ? TRUE : FALSE;
}
#endif

}  // namespace

void close_with_console(QWidget* window) {
    {
        const std::lock_guard<std::mutex> lock(window_mutex());
        closed_window() = window;
        window_set = window != nullptr;
    }
#ifdef _WIN32
    SetConsoleCtrlHandler(console_handler, window != nullptr ? TRUE : FALSE);
#endif
}

bool on_console_event(unsigned long event) {
    switch (static_cast<ConsoleEvent>(event)) {
        case ConsoleEvent::ctrl_c:
        case ConsoleEvent::ctrl_break:
        case ConsoleEvent::close:
        case ConsoleEvent::logoff:
        case ConsoleEvent::shutdown:
            break;
        default:
            return false;
    }
    {
        const std::lock_guard<std::mutex> lock(window_mutex());
        if (!window_set || QCoreApplication::instance() == nullptr) {
            return false;
        }
    }
    // Windows ends the process some 5 s after a close event whatever the
    // handler does; the window's close (the link, then the log) takes far
    // less. If the event loop has already ended, nothing runs the request,
    // and the wait ends by its time-out.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> closed = done->get_future();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [done] {
            if (QWidget* w = closed_window()) {
                w->close();
            }
            done->set_value();
        },
        Qt::QueuedConnection);
    closed.wait_for(std::chrono::seconds(4));
    return true;
}

}  // namespace kestrin
