#pragma once
// The hub's client of the broker: subscribes to PREFIX/# and hands every
// message to the hub's thread; publishes the retained alarm states. It
// publishes nothing else: the hub never sends anything towards a receiver.
#include <functional>
#include <memory>
#include <string>

namespace kestrin::hub {

class MqttLink {
  public:
    using OnMessage = std::function<void(std::string topic, std::string payload)>;
    using OnState = std::function<void(bool connected, std::string why)>;

    // Callbacks run on Paho's thread: the caller moves them to its own.
    MqttLink(const std::string& url, const std::string& prefix, OnMessage on_message,
             OnState on_state);
    ~MqttLink();
    MqttLink(const MqttLink&) = delete;
    MqttLink& operator=(const MqttLink&) = delete;

    // Starts connecting (and reconnecting whenever the broker goes away).
    // False and why when the URL cannot be used at all.
    bool start(std::string& why);
    // Called now and then from the caller's thread: tries the first
    // connection again while the broker has never answered.
    void retry_first_connect();
    // A retained QoS 1 message on one of the hub's own alarm topics.
    void publish_retained(const std::string& topic, const std::string& payload);
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrin::hub
