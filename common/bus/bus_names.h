#pragma once
// Names on the lab's MQTT bus: unit names, topics, and the times the
// envelopes carry (UTC, milliseconds, "2026-12-16T22:33:17.123Z").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrin::bus {

constexpr std::string_view default_prefix = "kestrin";

// A unit's name: letters, digits, '-', '_', '.'; 1 to 64 characters; never
// "." or "..", which would climb out of an archive's folder.
bool valid_unit(std::string_view name);
// A topic prefix: one or more levels of unit-name characters joined by '/'.
bool valid_prefix(std::string_view prefix);

// "<prefix>/<unit>/<leaf>".
std::string topic(std::string_view prefix, std::string_view unit, std::string_view leaf);
// The unit of "<prefix>/<unit>/<leaf>", or nothing when the topic is not
// one of the prefix's with that leaf or names no valid unit.
std::optional<std::string> unit_of(std::string_view prefix, std::string_view topic,
                                   std::string_view leaf);

// Milliseconds since 1970-01-01 UTC as "YYYY-MM-DDTHH:MM:SS.mmmZ"; and back
// (nothing when the text is not exactly that form).
std::string utc_text(std::int64_t unix_ms);
std::optional<std::int64_t> parse_utc_text(std::string_view text);
// "YYYY-MM-DD", the UTC day of a time: an archive's day file is named by it.
std::string utc_day(std::int64_t unix_ms);
// The host's clock now, in the same form.
std::int64_t now_unix_ms();

// A byte count written as digits with an optional K, M or G (powers of
// 1024), as --mqtt-store-max takes it; nothing when malformed, zero or
// beyond 2^50.
std::optional<std::uint64_t> parse_byte_size(std::string_view text);

}  // namespace kestrin::bus
