// How long a program takes to end after the window manager's close request,
// in the states a bench session passes through. Builds the real window the
// way the program's main does, brings it into the state, prints the
// monotonic clock at the close request ("close_requested_ns N") and closes
// the window; bench/window_close.sh measures from there to the process's end.
// Argument: decoder-idle, decoder-open, decoder-logging, decoder-unplugged,
// decoder-log-failed, configurator-idle, configurator-open,
// configurator-unplugged.
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "bench/window_bench.h"
#include "configurator/configurator_window.h"
#include "decoder/decoder_window.h"
#include "tests/common/pty_pair.h"  // the receiver's end of a pseudo-terminal (test helper)

namespace {

// An LLH_POS frame: a measurement record for the log.
const QByteArray llh_frame =
    QByteArray::fromHex("70 17 00 00 00 00 18 55 2C 00 00 00 19 00 00 C0 F8 B1 04 00 06 77 B5");

bool serve_until(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return done();
}

void open_port(QWidget& window, const QString& device) {
    auto* list = window.findChild<QComboBox*>("com_select");
    list->setCurrentIndex(list->findText(device));
    window.findChild<QPushButton*>("com_open_bt")->click();
}

void request_close(QWidget* window) {
    QTimer::singleShot(0, window, [window] {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
        std::printf("close_requested_ns %lld\n", static_cast<long long>(ns));
        std::fflush(stdout);
        window->close();
    });
}

}  // namespace

int main(int argc, char** argv) {
    kestrin_bench::prefer_offscreen();
    QApplication app(argc, argv);
    const std::string state = argc > 1 ? argv[1] : "decoder-idle";
    kestrin_test::PtyPair pty;
    const std::vector<kestrin::PortRecord> ports = {{pty.path(), "pty", "n/a"}};
    const bool decoder = state.rfind("decoder", 0) == 0;
    const QString log_path = state == "decoder-log-failed" ? QStringLiteral("/dev/full")
                                                           : QStringLiteral("close_time.csv");

    QWidget* window = nullptr;
    if (decoder) {
        auto* d = new kestrin::DecoderWindow(ports, [&] { return log_path; }, {});
        window = d;
    } else {
        window = new kestrin::ConfiguratorWindow(ports);
    }
    // As the programs' main does: the window goes when it is closed, and the
    // event loop returns when the last window has gone.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    if (state != "decoder-idle" && state != "configurator-idle") {
        open_port(*window, pty.path());
    }
    if (state == "decoder-logging" || state == "decoder-log-failed") {
        window->findChild<QPushButton*>("log_bt")->click();
        pty.send(llh_frame);
        serve_until([&] {
            return state != "decoder-log-failed" ||
                   window->findChild<QPushButton*>("log_bt")->text() == "Log Data";
        });
    }
    if (state == "decoder-unplugged" || state == "configurator-unplugged") {
        pty.unplug();
        auto* status = window->findChild<QLabel*>("com_status_lb");
        if (!serve_until([&] { return status->text() == "---"; })) {
            std::fprintf(stderr, "the unplug was not noticed\n");
        }
    }
    request_close(window);
    return QApplication::exec();
}
