/*
 * Keeps one MQTT client connected to its broker. The callbacks that attach() installs run on the
 * client's own thread and set flags; turn() takes those flags, reports them through say_ and calls
 * connect() when next_attempt_ has passed. attach() has to come before both, because it fills in
 * the client pointer, the listener and the say_ function they use. Only the flags and the error
 * text are under lock_; the retry times and said_ and was_ flags belong to the thread that calls
 * turn() and connect().
 */
#include "common/bus/broker_link.h"

#include <algorithm>
#include <utility>

#include "common/bus/mqtt_session.h"

namespace kestrin::bus {

namespace {

// Waits between attempts to reach the broker: one second, growing to five.
constexpr int max_backoff_s = 5;

}  // namespace

void BrokerLink::attach(mqtt::async_client& client, const BusSettings& s, const Credentials& c,
                        std::optional<mqtt::message> will, Say say, Words words) {
    client_ = &client;
    settings_ = s;
    credentials_ = c;
    will_ = std::move(will);
    say_ = std::move(say);
    words_ = std::move(words);
    if (settings_.insecure) {
        say_(
            "warning: --mqtt-insecure: the broker's certificate is not checked; anyone on the "
            "way can pose as the broker");
    }
    listener_.ok = [this](const mqtt::token&) {
        std::lock_guard<std::mutex> g(lock_);
        connected_ = true;
        connecting_ = false;
        came_up_ = true;
    };
    listener_.fail = [this](const mqtt::token& t) {
        std::lock_guard<std::mutex> g(lock_);
        connecting_ = false;
        connect_error_ = reason_text(t);
        refused_ = refused(t);
    };
    client_->set_connection_lost_handler([this](const std::string&) {
        std::lock_guard<std::mutex> g(lock_);
        connected_ = false;
        went_down_ = true;
    });
}

void BrokerLink::connect() {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (connected_ || connecting_) {
            return;
        }
        // Set before the client is called, because the listener may clear it from the client's
        // thread before connect() there has returned.
        connecting_ = true;
    }
    try {
        // Options made afresh for every attempt: a copy of ones used before
        // carries the client's stale pointers to its MQTT 5 properties.
        mqtt::connect_options options;
        lasting_session(options, settings_, credentials_, will_);
        client_->connect(options, nullptr, listener_);
    } catch (const mqtt::exception& e) {
        // An attempt that throws is recorded here, so connecting_ does not stay set and block
        // later attempts.
        std::lock_guard<std::mutex> g(lock_);
        connecting_ = false;
        connect_error_ = e.what();
    }
    // The wait counts from the start of the attempt, not from its failure. Successive attempts
    // wait 1, 2, 4, 5, 5 seconds until turn() sees a connection and sets the step back to 1.
    next_attempt_ = Clock::now() + std::chrono::seconds(backoff_s_);
    backoff_s_ = std::min(backoff_s_ * 2, max_backoff_s);
}

bool BrokerLink::turn(bool& came_up, std::string& error) {
    came_up = false;
    bool went_down = false, refused = false, connected = false, connecting = false;
    std::string connect_error;
    {
        // The swaps take each event and clear it in one step, so it is reported once. Working on
        // copies lets say_ and connect() run without the lock; connect() takes lock_ itself and
        // would deadlock if it were still held here.
        std::lock_guard<std::mutex> g(lock_);
        std::swap(came_up, came_up_);
        std::swap(went_down, went_down_);
        std::swap(connect_error, connect_error_);
        refused = refused_;
        connected = connected_;
        connecting = connecting_;
    }
    const std::string& url = settings_.url;
    if (!connect_error.empty()) {
        if (refused) {
            error = url + ": the broker refused the connection: " + connect_error;
            return false;
        }
        if (!said_unreachable_) {
            say_(url + ": cannot reach the broker (" + connect_error + ")" +
                 words_.while_unreachable);
            said_unreachable_ = true;
        }
    }
    const auto now = Clock::now();
    if (came_up) {
        say_((was_connected_ ? "connected again to " : "connected to ") + url +
             words_.connected_as);
        was_connected_ = true;
        said_unreachable_ = false;
        backoff_s_ = 1;
    }
    if (went_down) {
        say_(words_.on_loss);
        next_attempt_ = now + std::chrono::seconds(1);
    }
    if (!connected && !connecting && now >= next_attempt_) {
        connect();
    }
    return true;
}

bool BrokerLink::connected() {
    std::lock_guard<std::mutex> g(lock_);
    return connected_;
}

}  // namespace kestrin::bus
