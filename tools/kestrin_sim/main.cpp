// kestrin_sim: plays the Kestrin receiver on two serial ports so that both
// programs can be tried without one. The simulation itself is plain C++
// (simulator.h); this file opens the ports and runs Qt's event loop, which
// QSerialPort needs for its asynchronous writes.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "common/console.h"
#include "common/same_file.h"
#include "common/standard_streams.h"
#include "common/stop_signal.h"
#include "common/unicode_io.h"
#include "decoder/number_text.h"
#include "tools/kestrin_sim/capture_run.h"
#include "tools/kestrin_sim/gps_time.h"
#include "tools/kestrin_sim/replay_pacer.h"
#include "tools/kestrin_sim/sim_options.h"
#include "tools/kestrin_sim/sim_port.h"
#include "tools/kestrin_sim/simulator.h"
#include "tools/kestrin_sim/speed_pacer.h"
#include "tools/kestrin_sim/truth_log.h"

namespace {

using namespace kestrin::sim;

// Period of the timer behind Run::step. A late tick loses no time, because step reads the elapsed
// clock instead of counting ticks.
constexpr int tick_ms = 10;
// Time for the last queued bytes to leave before the ports close.
constexpr int drain_ms = 300;

void error_line(const std::string& text) {
    std::fprintf(stderr, "kestrin_sim: %s\n", text.c_str());
    std::fflush(stderr);
}

// Wall-clock time, used to place the start of a run. After that Run goes by a QElapsedTimer, so
// its elapsed time is not taken from this clock.
double unix_now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// A null pointer stands for a port that was not asked for, so users of the pointers test them
// first. The paths are kept after opening because TruthFile::open compares its own file with them.
struct Ports {
    std::unique_ptr<SimPort> binary;  // UART 2
    std::unique_ptr<SimPort> nmea;    // UART 1
    std::string binary_path;          // what the user or the programs open
    std::string nmea_path;
};

// Opens what the options ask for; prints the pseudo-terminal paths.
bool open_ports(const SimOptions& o, Ports& ports) {
    QString why;
    if (o.pty) {
        ports.binary = open_pty_port(ports.binary_path, why);
        if (ports.binary) {
            ports.nmea = open_pty_port(ports.nmea_path, why);
        }
        // Also null when the binary port failed, since the second open is tried just after a
        // successful first. One test therefore covers both, and why belongs to the open that
        // failed.
        if (!ports.nmea) {
            error_line(why.toStdString());
            return false;
        }
        kestrin::console_line("binary: " + ports.binary_path);
        kestrin::console_line("nmea: " + ports.nmea_path);
        // The names are the only way to the ports: lost, the run is no use.
        if (!kestrin::standard_output_ok()) {
            error_line("standard output: write failed");
            return false;
        }
        return true;
    }
    ports.binary_path = o.binary_port;
    ports.nmea_path = o.nmea_port;
    for (auto [name, port] :
         {std::pair{&o.binary_port, &ports.binary}, std::pair{&o.nmea_port, &ports.nmea}}) {
        // An unnamed port stays null and the run goes on without it.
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

// The truth log: created once the ports and the capture are open, never
// onto one of them; every tick's lines flushed, so that a reader following
// the run sees every epoch that has been sent.
class TruthFile {
  public:
    // 0 when opened (or not asked for), else the exit status, with a line
    // for the user said.
    int open(const SimOptions& o, const Ports& ports) {
        path_ = o.truth_file;
        if (path_.empty()) {
            return 0;
        }
        const std::string name = kestrin::printable(path_);
        // Compared before the file is opened, because opening with trunc would already have
        // emptied a capture reached under the same name.
        for (auto [input, what] : {std::pair{&ports.binary_path, "the binary port (UART 2)"},
                                   std::pair{&ports.nmea_path, "the NMEA port (UART 1)"},
                                   std::pair{&o.replay_file, "the replayed capture"}}) {
            if (!input->empty() && kestrin::same_file(path_, *input)) {
                error_line(name + ": is " + what + "; give --truth another file");
                return 2;
            }
        }
        // A stream open need not set errno, so it is cleared first; otherwise a value left by an
        // earlier call could be reported as the cause.
        errno = 0;
        file_.open(kestrin::path_from_utf8(path_),
                   std::ios::binary | std::ios::out | std::ios::trunc);
        if (!file_.is_open()) {
            const int cause = errno;
            error_line("cannot create " + name +
                       (cause != 0 ? ": " + std::generic_category().message(cause) : ""));
            return 1;
        }
        // The header goes out at once, so a file that opens but cannot be written ends the start
        // here. write has already told the user why.
        return write(truth_header(o.config.thermal.active())) ? 0 : 1;
    }
    // False (and a line for the user) when the lines could not be written.
    bool write(const std::string& lines) {
        // An empty path means there is no log, either because none was asked for or because an
        // earlier write failed.
        if (path_.empty() || lines.empty()) {
            return true;
        }
        file_ << lines;
        file_.flush();
        if (!file_) {
            error_line("cannot write " + kestrin::printable(path_) +
                       ": the truth log is incomplete");
            // Turns later calls into successful no-ops, so the failure is reported once.
            path_.clear();
            return false;
        }
        return true;
    }

  private:
    std::string path_;
    std::ofstream file_;
};

// The chamber's set-points from a CSV file of time,setpoint lines.
bool read_thermal_profile(const std::string& path, ThermalProfile& profile, std::string& why) {
    const std::string name = kestrin::printable(path);
    std::ifstream in(kestrin::path_from_utf8(path), std::ios::binary);
    if (!in) {
        why = "cannot read " + name + ": the thermal profile";
        return false;
    }
    // One byte more than the limit is requested to tell a full-size file from a longer one:
    // 16777216 bytes pass, 16777217 are refused. A shorter file sets the stream's fail bit at its
    // end, which is why the check below looks at bad() and the byte count instead.
    constexpr std::streamsize longest_profile = 16 << 20;
    std::string text(static_cast<std::size_t>(longest_profile) + 1, '\0');
    in.read(text.data(), longest_profile + 1);
    if (in.bad() || in.gcount() > longest_profile) {
        why = name + ": not a thermal profile (unreadable or above 16 MiB)";
        return false;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    auto parsed = parse_thermal_csv(text, why);
    if (!parsed) {
        why = name + ": " + why;
        return false;
    }
    profile = std::move(*parsed);
    return true;
}

// Drives the simulator from a Qt timer. start sends the output for elapsed time 0, step repeats
// receive, advance, send and log on each tick, and finish stops the timer and leaves the event
// loop after the drain time. The options and the truth file are held by reference and must outlive
// the object, which itself must live until the event loop has ended, since the timer callbacks use
// it.
class Run {
  public:
    Run(const SimOptions& o, Ports ports, std::optional<Replay> replay, TruthFile& truth)
        : options_(o),
          ports_(std::move(ports)),
          replay_(std::move(replay)),
          truth_(truth),
          sim_(o.config),
          pacer_(gps_seconds_from_unix(unix_now()), o.config.speed) {}

    void start() {
        clock_.start();
        SimOutput out;
        sim_.start(pacer_.gps_at(0), out);
        send(out, 0);
        if (!truth_.write(out.truth)) {
            // Works although the event loop is not running yet: finish only queues a single-shot
            // timer, which fires once main has entered exec.
            finish(1);
            return;
        }
        QObject::connect(&tick_, &QTimer::timeout, [this] { step(); });
        tick_.start(tick_ms);
    }

    int exit_code() const { return exit_code_; }

  private:
    void step() {
        // Two times are used from here on: elapsed is real seconds since the start, while now is
        // the GPS time the pacer derives from it with the configured speed.
        const double elapsed = static_cast<double>(clock_.nsecsElapsed()) * 1e-9;
        const double now = pacer_.gps_at(elapsed);
        SimOutput out;
        // Bytes received since the last tick are given to the simulator before it advances to the
        // same instant. Without a UART 1 port there is nothing to read and receive is not called.
        if (ports_.nmea) {
            const QByteArray in = ports_.nmea->read();
            sim_.receive(std::string_view(in.constData(), static_cast<std::size_t>(in.size())), now,
                         out);
        }
        sim_.advance(now, out);
        // Replayed bytes join the simulator's own binary output and are paced by real elapsed
        // time, not by simulated time. If reading fails, what this tick has gathered is still sent
        // before the run ends with status 1.
        if (replay_ && !replay_->take_due(elapsed, out.binary)) {
            send(out, elapsed);
            error_line("cannot read " + kestrin::printable(options_.replay_file) +
                       ": read failed during the replay");
            finish(1);
            return;
        }
        // Sent ahead of the log write, so a log that fails does not hold back this tick's bytes.
        send(out, elapsed);
        if (!truth_.write(out.truth)) {
            finish(1);
            return;
        }
        for (const auto& port : {ports_.binary.get(), ports_.nmea.get()}) {
            if (port != nullptr && port->failed()) {
                error_line("port failed: " + port->error().toStdString());
                finish(1);
                return;
            }
        }
        const bool replay_done = replay_ && replay_->finished();
        // Tested at the end of the tick, so the tick that reaches the limit is still sent and
        // logged in full. The duration counts real seconds, and 0 sets no limit.
        if (kestrin::stop_requested() || (options_.duration > 0 && elapsed >= options_.duration) ||
            replay_done) {
            finish(0);
        }
    }

    void send(const SimOutput& out, double elapsed) {
        for (const StartEvent& e : out.starts) {
            error_line(start_line(e));
        }
        // Done for empty strings too, so each open port is serviced on every tick and the pacer is
        // told of 0 bytes. A warning from the pacer is printed and the run continues.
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

    // The timer is stopped first, so no further step runs during the drain. The event loop keeps
    // turning for those 300 ms, which the asynchronous writes need, and the ports are serviced
    // once more before the exit.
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
    TruthFile& truth_;
    Simulator sim_;
    SpeedPacer pacer_;
    QTimer tick_;
    QElapsedTimer clock_;
    int exit_code_ = 0;
};

}  // namespace

// Status 2 reports bad arguments or clashing file names, and 1 a failure to read, open or write.
// The checks run from cheap to costly: options and profile first, then the capture to replay, the
// ports and the truth log.
int main(int argc, char** argv) {
    const kestrin::Utf8Arguments utf8_arguments(argc, argv);
    kestrin::guard_standard_streams();
    const OptionsResult parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.ok) {
        error_line(parsed.error);
        std::fprintf(stderr, "%s\n", usage_line().c_str());
        return 2;
    }
    const SimOptions& options = parsed.options;
    if (options.help || options.version) {
        const std::string text = options.help ? help_text() : version_line() + "\n";
        if (!kestrin::put_standard_output(text)) {
            error_line("standard output: write failed");
            return 1;
        }
        return 0;
    }

    // A copy, because the parsed options are const and the profile has to be loaded into the
    // configuration. Run refers to this object, so it has to stay in scope until exec returns.
    SimOptions run_options = options;
    // The option holds either a cycle description or a file name; only a file is read here.
    if (!options.thermal.empty() && !is_thermal_cycle(options.thermal)) {
        std::string why;
        if (!read_thermal_profile(options.thermal, run_options.config.thermal.profile, why)) {
            error_line(why);
            return 1;
        }
    }
    if (!options.capture_file.empty()) {
        // Neither output may be the profile read, nor the two one file.
        for (auto [a, b, what] : {std::tuple{&options.capture_file, &options.thermal,
                                             "--capture names the thermal profile"},
                                  std::tuple{&options.truth_file, &options.thermal,
                                             "--truth names the thermal profile"},
                                  std::tuple{&options.truth_file, &options.capture_file,
                                             "--truth and --capture name the same file"}}) {
            if (!a->empty() && !b->empty() && kestrin::same_file(*a, *b)) {
                error_line(std::string(what) + ": give another file");
                return 2;
            }
        }
        // Capture mode ends here, before the Qt application is created and with no port opened.
        return run_capture(run_options, gps_seconds_from_unix(unix_now()), error_line);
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
    TruthFile truth;
    // Comes after open_ports because pseudo-terminal paths are not known until then, and the log
    // has to be compared with them.
    if (const int status = truth.open(run_options, ports)) {
        return status;
    }
    // From here on step polls for a stop request and ends the run through finish, so queued bytes
    // still get their drain time.
    kestrin::catch_stop_signals();

    Run run(run_options, std::move(ports), std::move(replay), truth);
    run.start();
    const int code = app.exec();
    // finish passes its code to the event loop, so the two normally agree. exit_code() matters if
    // the loop ended with 0 in some other way after a failure was recorded.
    return code != 0 ? code : run.exit_code();
}
