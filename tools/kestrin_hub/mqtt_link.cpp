#include "tools/kestrin_hub/mqtt_link.h"

#include <mqtt/async_client.h>

#include <atomic>
#include <random>

namespace kestrin::hub {

struct MqttLink::Impl : public virtual mqtt::callback, public virtual mqtt::iaction_listener {
    Impl(const std::string& url, const std::string& prefix, OnMessage m, OnState s)
        : url_(url), prefix_(prefix), on_message_(std::move(m)), on_state_(std::move(s)) {}

    // Connected is said once the broker has taken the subscription: a
    // message published after that reaches this hub; one published between
    // the connection and the broker's answer would not.
    void connected(const std::string&) override {
        ever_connected_ = true;
        try {
            client_->subscribe(prefix_ + "/#", 1, nullptr, subscribed_);
        } catch (const mqtt::exception& e) {
            on_state_(false, std::string("subscribe failed: ") + e.what());
        }
    }
    struct Subscribed : public virtual mqtt::iaction_listener {
        explicit Subscribed(Impl& link) : link_(link) {}
        void on_success(const mqtt::token&) override { link_.on_state_(true, {}); }
        void on_failure(const mqtt::token& tok) override {
            link_.on_state_(
                false, "subscribe failed (code " + std::to_string(tok.get_return_code()) + ")");
        }
        Impl& link_;
    };
    // The first connection: Paho reconnects by itself only after one
    // succeeded, so a broker that is not up yet is tried again by retry_first_connect().
    void on_failure(const mqtt::token& tok) override {
        connecting_ = false;
        on_state_(false, "cannot connect to " + url_ + " (code " +
                             std::to_string(tok.get_return_code()) + ")");
    }
    void on_success(const mqtt::token&) override { connecting_ = false; }

    void connect() {
        connecting_ = true;
        auto options = mqtt::connect_options_builder()
                           .clean_session(true)
                           .automatic_reconnect(std::chrono::seconds(1), std::chrono::seconds(4))
                           .keep_alive_interval(std::chrono::seconds(10))
                           .connect_timeout(std::chrono::seconds(3))
                           .finalize();
        client_->connect(options, nullptr, *this);
    }

    void connection_lost(const std::string& cause) override {
        on_state_(false, cause.empty() ? "connection lost" : cause);
    }
    void message_arrived(mqtt::const_message_ptr msg) override {
        on_message_(msg->get_topic(), msg->to_string());
    }

    std::string url_, prefix_;
    OnMessage on_message_;
    OnState on_state_;
    std::unique_ptr<mqtt::async_client> client_;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> connecting_{false};
    std::atomic<bool> ever_connected_{false};
    Subscribed subscribed_{*this};
};

MqttLink::MqttLink(const std::string& url, const std::string& prefix, OnMessage on_message,
                   OnState on_state)
    : impl_(std::make_unique<Impl>(url, prefix, std::move(on_message), std::move(on_state))) {}

MqttLink::~MqttLink() {
    stop();
}

bool MqttLink::start(std::string& why) {
    try {
        // A client id of its own per start: two hubs on one broker do not
        // throw each other off.
        impl_->client_ = std::make_unique<mqtt::async_client>(
            impl_->url_, "kestrin_hub-" + std::to_string(std::random_device{}()),
            mqtt::create_options(MQTTVERSION_3_1_1));
        impl_->client_->set_callback(*impl_);
        impl_->connect();
    } catch (const mqtt::exception& e) {
        why = e.what();
        return false;
    }
    return true;
}

void MqttLink::retry_first_connect() {
    if (!impl_->client_ || impl_->stopped_ || impl_->connecting_ || impl_->ever_connected_ ||
        impl_->client_->is_connected()) {
        return;
    }
    try {
        impl_->connect();
    } catch (const mqtt::exception&) {
        impl_->connecting_ = false;
    }
}

void MqttLink::publish_retained(const std::string& topic, const std::string& payload) {
    if (!impl_->client_ || !impl_->client_->is_connected()) {
        return;  // published again on the next change; the retained one stays meanwhile
    }
    try {
        impl_->client_->publish(topic, payload.data(), payload.size(), 1, true);
    } catch (const mqtt::exception&) {
        // Lost with the connection; the next change publishes the state again.
    }
}

void MqttLink::stop() {
    if (!impl_ || impl_->stopped_.exchange(true) || !impl_->client_) {
        return;
    }
    try {
        impl_->client_->disconnect()->wait_for(std::chrono::seconds(2));
    } catch (const mqtt::exception&) {
    }
}

}  // namespace kestrin::hub
