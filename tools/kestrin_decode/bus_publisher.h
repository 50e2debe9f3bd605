#pragma once
// kestrin_decode --mqtt: the run published on the lab's bus under
// <prefix>/<unit>/. Every byte read goes first into the store's chunk
// journal (chunk_journal.h); at most a second after a chunk's first byte
// the chunk goes to the MQTT client (QoS 1, its file persistence and
// offline buffer: the on-disk store), which sends it when the broker is
// there and keeps it until the broker has acknowledged it, across outages
// and restarts. The frames go as JSON objects to fix, health, settings and
// error while the broker is connected; online and port are retained.
//
// Called from the run's loop (one thread); the client's callbacks only
// record what happened, under a lock, for the next tick to act on.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/bus/bus_settings.h"

namespace kestrin {

struct PublishSettings {
    bus::BusSettings bus;
    std::string unit;
    std::string store_dir;  // empty: default_store_dir(unit)
    std::uint64_t store_max = 0;
    std::string port;  // the port's name, for the port topic
};

// The default store of a unit: a folder per unit under the user's local
// data (%LOCALAPPDATA%\kestrin\mqtt-store on Windows, $XDG_STATE_HOME or
// ~/.local/state/kestrin/mqtt-store elsewhere).
std::string default_store_dir(const std::string& unit);

class BusPublisher {
  public:
    using Say = std::function<void(const std::string& line)>;

    explicit BusPublisher(Say say);
    ~BusPublisher();
    BusPublisher(const BusPublisher&) = delete;
    BusPublisher& operator=(const BusPublisher&) = delete;

    // Reads the credentials, opens the store (sending first what a run
    // before left in it) and starts connecting; a broker that is not there
    // yet is no failure. False and error() when the run cannot publish.
    bool start(const PublishSettings& s);
    // Bytes as read from the port.
    bool add(const std::uint8_t* data, std::size_t size);
    // Called by the run's loop often (every few ms): closes a chunk that is
    // due, connects again after an outage, says how full the store is.
    // False once publishing cannot go on (the broker refused this unit's
    // topics or credentials, the store failed): error() says why.
    bool tick();
    // Sends the chunk in progress now, whatever its age (the port was lost:
    // the bytes after its return start a chunk of their own).
    void cut();
    // The port's state for the port topic: "open", "lost", "reopened",
    // "closed"; cause empty for none.
    void port_state(const std::string& state, const std::string& cause);
    // Sends the last chunk, says the unit is offline and disconnects,
    // waiting at most wait for the broker's acknowledgements; what is not
    // acknowledged stays in the store for the next run. False when chunks
    // were lost or the store failed.
    bool finish(std::chrono::milliseconds wait);

    const std::string& error() const { return error_; }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string error_;
};

}  // namespace kestrin
