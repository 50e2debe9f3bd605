// kestrin_sim: plays the Kestrin receiver on two serial ports so that both
// programs can be tried without one. The simulation itself is plain C++
// (simulator.h); this file opens the ports and runs Qt's event loop, which
// QSerialPort needs for its asynchronous writes.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "console.h"
#include "gps_time.h"
#include "number_text.h"
#include "replay_pacer.h"
#include "sim_options.h"
#include "sim_port.h"
#include "simulator.h"
#include "speed_pacer.h"
#include "stop_signal.h"

namespace {

using namespace kestrin::sim;

constexpr int tick_ms = 10;
// Time for the last queued bytes to leave before the ports close.
constexpr int drain_ms = 300;

void error_line(const std::string& text) {
    std::fprintf(stderr, "kestrin_sim: %s\n", text.c_str());
    std::fflush(stderr);
}

double unix_now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

struct Ports {
    std::unique_ptr<SimPort> binary;  // UART 2
    std::unique_ptr<SimPort> nmea;    // UART 1
};

// Opens what the options ask for; prints the pseudo-terminal paths.
bool open_ports(const SimOptions& o, Ports& ports) {
    QString why;
    if (o.pty) {
        std::string binary_path;
        std::string nmea_path;
        ports.binary = open_pty_port(binary_path, why);
        if (ports.binary) {
            ports.nmea = open_pty_port(nmea_path, why);
        }
        if (!ports.nmea) {
            error_line(why.toStdString());
            return false;
        }
        kestrin::console_line("binary: " + binary_path);
        kestrin::console_line("nmea: " + nmea_path);
        return true;
    }
    for (auto [name, port] :
         {std::pair{&o.binary_port, &ports.binary}, std::pair{&o.nmea_port, &ports.nmea}}) {
        if (name->empty()) {
            continue;
        }
        *port = open_serial_port(QString::fromStdString(*name), why);
        if (!*port) {
            error_line("cannot open " + kestrin::printable(*name) + ": " + why.toStdString());
            return false;
        }
    }
    return true;
}

// "cold start at GPS week 2400 tow 345600.300, TTFF 52.700 s": one line per
// start, for the user and for tests that measure the time to first fix
// against the drawn one (simulated seconds).
std::string start_line(const StartEvent& e) {
    const GpsTime t = split_gps_time(e.at);
    return std::string(start_kind_name(e.kind)) + " start at GPS week " +
           kestrin::whole(t.full_week) + " tow " + kestrin::fixed(t.tow, 0, 3) + ", TTFF " +
           kestrin::fixed(e.ttff, 0, 3) + " s";
}

class Run {
  public:
    Run(const SimOptions& o, Ports ports, std::optional<Replay> replay)
        : options_(o),
          ports_(std::move(ports)),
          replay_(std::move(replay)),
          sim_(o.config),
          pacer_(gps_seconds_from_unix(unix_now()), o.config.speed) {}

    void start() {
        clock_.start();
        SimOutput out;
        sim_.start(pacer_.gps_at(0), out);
        send(out, 0);
        QObject::connect(&tick_, &QTimer::timeout, [this] { step(); });
        tick_.start(tick_ms);
    }

    int exit_code() const { return exit_code_; }

  private:
    void step() {
        const double elapsed = static_cast<double>(clock_.nsecsElapsed()) * 1e-9;
        const double now = pacer_.gps_at(elapsed);
        SimOutput out;
        if (ports_.nmea) {
            const QByteArray in = ports_.nmea->read();
            sim_.receive(std::string_view(in.constData(), static_cast<std::size_t>(in.size())), now,
                         out);
        }
        sim_.advance(now, out);
        if (replay_ && !replay_->take_due(elapsed, out.binary)) {
            send(out, elapsed);
            error_line("cannot read " + kestrin::printable(options_.replay_file) +
                       ": read failed during the replay");
            finish(1);
            return;
        }
        send(out, elapsed);
        for (const auto& port : {ports_.binary.get(), ports_.nmea.get()}) {
            if (port != nullptr && port->failed()) {
                error_line("port failed: " + port->error().toStdString());
                finish(1);
                return;
            }
        }
        const bool replay_done = replay_ && replay_->finished();
        if (kestrin::stop_requested() || (options_.duration > 0 && elapsed >= options_.duration) ||
            replay_done) {
            finish(0);
        }
    }

    void send(const SimOutput& out, double elapsed) {
        for (const StartEvent& e : out.starts) {
            error_line(start_line(e));
        }
        for (auto [port, bytes, uart] : {std::tuple{ports_.binary.get(), &out.binary, uart2},
                                         std::tuple{ports_.nmea.get(), &out.nmea, uart1}}) {
            if (port != nullptr) {
                port->write(QByteArray::fromStdString(*bytes));
                port->service();
                if (const auto warning = pacer_.sent(uart, bytes->size(), elapsed)) {
                    error_line("warning: " + *warning);
                }
            }
        }
    }

    void finish(int code) {
        tick_.stop();
        exit_code_ = code;
        QTimer::singleShot(drain_ms, [this] {
            for (const auto& port : {ports_.binary.get(), ports_.nmea.get()}) {
                if (port != nullptr) {
                    port->service();
                }
            }
            QCoreApplication::exit(exit_code_);
        });
    }

    const SimOptions& options_;
    Ports ports_;
    std::optional<Replay> replay_;
    Simulator sim_;
    SpeedPacer pacer_;
    QTimer tick_;
    QElapsedTimer clock_;
    int exit_code_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const OptionsResult parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.ok) {
        error_line(parsed.error);
        std::fprintf(stderr, "%s\n", usage_line().c_str());
        return 2;
    }
    const SimOptions& options = parsed.options;
    if (options.help) {
        std::fputs(help_text().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s\n", version_line().c_str());
        return 0;
    }

    QCoreApplication app(argc, argv);
    // The capture is opened (and its first bytes read) before the ports, so
    // that a capture that cannot be replayed ends the start at once.
    std::optional<Replay> replay;
    if (!options.replay_file.empty()) {
        std::string why;
        const std::string name = kestrin::printable(options.replay_file);
        switch (open_replay(options.replay_file, options.loop, replay, why)) {
            case ReplayOpen::unreadable:
                error_line("cannot read " + name + ": " + why);
                return 1;
            case ReplayOpen::empty:
                error_line(name + ": empty capture, nothing to replay");
                return 1;
            case ReplayOpen::ok:
                break;
        }
    }
    Ports ports;
    if (!open_ports(options, ports)) {
        return 1;
    }
    kestrin::catch_stop_signals();

    Run run(options, std::move(ports), std::move(replay));
    run.start();
    const int code = app.exec();
    return code != 0 ? code : run.exit_code();
}
