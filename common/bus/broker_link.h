#pragma once
// The connection of a lasting session (mqtt_session.h) as kestrin_decode and
// kestrin_archive keep it: connect, and after an outage or a failed attempt
// connect again (after a second, then every few seconds), saying once what
// happened, and tell the tool when the broker is there again so that it can
// subscribe or say its state. The client's callbacks only record what
// happened, under a lock; turn() acts on it from the tool's own loop.
#include <mqtt/async_client.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "common/bus/bus_settings.h"

namespace kestrin::bus {

// An action listener made of two functions.
class CallbackListener : public mqtt::iaction_listener {
  public:
    std::function<void(const mqtt::token&)> ok, fail;

  private:
    void on_success(const mqtt::token& t) override { ok(t); }
    void on_failure(const mqtt::token& t) override { fail(t); }
};

class BrokerLink {
  public:
    using Say = std::function<void(const std::string& line)>;
    // What the tool adds to its lines: after "URL: cannot reach the broker
    // (reason)", where its data waits meanwhile; after "connected to URL",
    // who it is there; and the line said when the connection is lost.
    struct Words {
        std::string while_unreachable;
        std::string connected_as;
        std::string on_loss;
    };

    BrokerLink() = default;
    BrokerLink(const BrokerLink&) = delete;
    BrokerLink& operator=(const BrokerLink&) = delete;

    // Takes the client's connection-lost handler; will goes with every
    // attempt. Warns when the broker's certificate is not to be checked.
    void attach(mqtt::async_client& client, const BusSettings& s, const Credentials& c,
                std::optional<mqtt::message> will, Say say, Words words);
    // An attempt, unless connected or one is on its way.
    void connect();
    // The loop's turn: says what happened since the last one and tries
    // again when it is due. came_up: the connection has just been made
    // (again). False with error when the broker refused the connection.
    bool turn(bool& came_up, std::string& error);
    bool connected();

  private:
    using Clock = std::chrono::steady_clock;

    mqtt::async_client* client_ = nullptr;
    BusSettings settings_;
    Credentials credentials_;
    std::optional<mqtt::message> will_;
    Say say_;
    Words words_;
    CallbackListener listener_;

    // Written by the client's callbacks.
    std::mutex lock_;
    bool connected_ = false, connecting_ = false, came_up_ = false, went_down_ = false;
    std::string connect_error_;
    bool refused_ = false;

    Clock::time_point next_attempt_;
    int backoff_s_ = 1;
    bool was_connected_ = false, said_unreachable_ = false;
};

}  // namespace kestrin::bus
