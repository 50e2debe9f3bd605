#pragma once
// kestrin_sim's receiver played by the test itself: the simulator's plain
// C++ core on two of the test's serial cables (pty_pair.h: pseudo-terminals
// on Linux, COM ports under Wine), stepped whenever the test serves its
// lines, so a program under test talks to it as to kestrin_sim, on Windows
// too. The test also keeps every byte the program wrote on UART 1 and sees
// each start the simulator drew.
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tests/common/pty_pair.h"
#include "tools/kestrin_sim/gps_time.h"
#include "tools/kestrin_sim/sim_options.h"
#include "tools/kestrin_sim/simulator.h"
#include "tools/kestrin_sim/speed_pacer.h"

namespace kestrin_test {

class SimOnCables {
  public:
    // args: kestrin_sim's options that shape the receiver (--speed, --seed,
    // --ttff-cold, --mask2, --start-fixed, ...); the ports are the test's.
    explicit SimOnCables(const QStringList& args) {
        std::vector<std::string> options{"--pty"};
        for (const QString& a : args) {
            options.push_back(a.toStdString());
        }
        const kestrin::sim::OptionsResult parsed = kestrin::sim::parse_options(options);
        error_ = parsed.error;
        if (!parsed.ok || !nmea_.ok() || !binary_.ok()) {
            return;
        }
        const double unix_now =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        sim_.emplace(parsed.options.config, kestrin::sim::gps_seconds_from_unix(unix_now),
                     parsed.options.config.speed);
    }
    SimOnCables(const SimOnCables&) = delete;
    SimOnCables& operator=(const SimOnCables&) = delete;

    bool ok() const { return sim_.has_value(); }
    std::string error() const { return error_; }
    QString nmea_port() const { return nmea_.path(); }      // UART 1, for the program
    QString binary_port() const { return binary_.path(); }  // UART 2

    // Powers up on the first call; then passes on what the program wrote and
    // sends what has become due up to now.
    void serve() {
        if (!sim_) {
            return;
        }
        kestrin::sim::SimOutput out;
        if (!clock_.isValid()) {
            clock_.start();
            sim_->sim.start(sim_->pacer.gps_at(0), out);
        } else {
            const double now =
                sim_->pacer.gps_at(static_cast<double>(clock_.nsecsElapsed()) * 1e-9);
            const QByteArray in = nmea_.received();
            received += in;
            sim_->sim.receive(std::string_view(in.constData(), static_cast<std::size_t>(in.size())),
                              now, out);
            sim_->sim.advance(now, out);
        }
        starts.insert(starts.end(), out.starts.begin(), out.starts.end());
        // A line nobody reads fills up: what it does not take now waits here,
        // as in a port's output queue, and the test never blocks on it.
        for (auto [line, bytes, pending] : {std::tuple{&binary_, &out.binary, &pending_binary_},
                                            std::tuple{&nmea_, &out.nmea, &pending_nmea_}}) {
            pending->append(bytes->data(), static_cast<qsizetype>(bytes->size()));
            pending->remove(0,
                            static_cast<qsizetype>(line->write_some(
                                pending->constData(), static_cast<std::size_t>(pending->size()))));
        }
    }

    QByteArray received;                           // every byte the program wrote on UART 1
    std::vector<kestrin::sim::StartEvent> starts;  // the power-up first, then one per reset

  private:
    struct Running {
        Running(const kestrin::sim::SimConfig& config, double start_gps, double speed)
            : sim(config), pacer(start_gps, speed) {}
        kestrin::sim::Simulator sim;
        kestrin::sim::SpeedPacer pacer;
    };

    PtyPair nmea_;
    PtyPair binary_;
    std::optional<Running> sim_;
    std::string error_;
    QElapsedTimer clock_;
    QByteArray pending_binary_;
    QByteArray pending_nmea_;
};

}  // namespace kestrin_test
