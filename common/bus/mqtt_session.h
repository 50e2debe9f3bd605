#pragma once
// What kestrin_decode and kestrin_archive both need from the MQTT client
// (Eclipse Paho C++): the connect options of a lasting session (MQTT 5,
// clean start off, the session kept by the broker for a week), TLS as the
// settings ask, the credentials, a last will; and the broker's reason codes
// as text.
#include <mqtt/async_client.h>

#include <optional>
#include <string>

#include "common/bus/bus_settings.h"

namespace kestrin::bus {

// The broker keeps a session this long after its client went away.
constexpr unsigned session_expiry_s = 7 * 86400;

// Fills o. The session's expiry is an MQTT 5 property, which o holds and
// points at: pass o itself to connect() while it lives, never a copy that
// outlives it.
void lasting_session(mqtt::connect_options& o, const BusSettings& s, const Credentials& c,
                     const std::optional<mqtt::message>& will);

// "not authorized (0x87)", "bad user name or password (0x86)", ...; the
// client's own error text when the broker gave no reason.
std::string reason_text(const mqtt::token& tok);
// Whether the broker refused (a reason code of 0x80 or more), as opposed to
// the connection failing.
bool refused(const mqtt::token& tok);

// A broker that goes away while the client writes to its TLS connection
// must be an error of that write, not the end of the program (SIGPIPE,
// where there is one). Called before the client is made.
void keep_broken_connections_harmless();

// The client's persistence folder for a store: the MQTT client keeps the
// chunks not yet acknowledged there, one file each.
std::string persistence_folder(const std::string& store_dir);

}  // namespace kestrin::bus
