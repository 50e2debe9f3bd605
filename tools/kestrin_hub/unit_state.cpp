/*
 * Turns the messages of one unit into the state the hub keeps for it. leaf_named picks the kind of
 * message from its name, and apply_message parses the payload, updates the UnitState and raises
 * its version. Position frames go on to apply_position, which brings both coordinate forms to
 * latitude, longitude and height and feeds the histories behind the sparklines. A payload that
 * cannot be used is refused before anything is written, so the state stays as it was. There is no
 * locking: callers must keep to one thread per unit.
 */
#include "tools/kestrin_hub/unit_state.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <cmath>

#include "decoder/wgs84.h"
#include "tools/kestrin_hub/bus_frame.h"

namespace kestrin::hub {

namespace json = boost::json;

void History::add(double t, double v) {
    if (!samples_.empty() && std::floor(t) < std::floor(samples_.back().t)) {
        return;  // older than what is there: the line only goes forward
    }
    if (!samples_.empty() && std::floor(t) == std::floor(samples_.back().t)) {
        samples_.back() = {t, v};
    } else {
        samples_.push_back({t, v});
    }
    while (!samples_.empty() && samples_.front().t < t - span) {
        samples_.pop_front();
    }
    // A bound on the size whatever the times are: one sample per second with both ends counted, so
    // a span of 60 would allow 61.
    while (samples_.size() > static_cast<std::size_t>(span) + 1) {
        samples_.pop_front();
    }
}

namespace {

struct LeafEntry {
    const char* name;
    Leaf leaf;
};
// Matched exactly, case included. raw and alarm are known by name, but apply_message returns false
// for both.
constexpr LeafEntry leaves[] = {
    {"raw", Leaf::raw},       {"fix", Leaf::fix},     {"settings", Leaf::settings},
    {"health", Leaf::health}, {"error", Leaf::error}, {"online", Leaf::online},
    {"port", Leaf::port},     {"alarm", Leaf::alarm},
};

// The error_code overload reports malformed JSON without throwing. Valid JSON that is not an
// object, such as [1], is refused too.
std::optional<json::object> object_of(std::string_view payload) {
    boost::system::error_code ec;
    json::value v = json::parse(json::string_view(payload.data(), payload.size()), ec);
    if (ec || !v.is_object()) {
        return std::nullopt;
    }
    return std::move(v.get_object());
}

// A missing member and one that is not a string both give an empty string, so a port message
// without "cause" clears the earlier cause.
std::string text_member(const json::object& o, std::string_view key) {
    const json::value* v = o.if_contains(key);
    return v != nullptr && v->is_string() ? std::string(v->get_string()) : std::string();
}

// sample_t: when the values were true, for the sparklines: the publisher's
// receive time, so that a backlog delivered late still draws where it
// belongs.
void apply_position(UnitState& u, const PositionFrame& p, double now, double sample_t) {
    // Must be tested before has_position is set, or the time of the first position would never be
    // recorded.
    if (!u.has_position) {
        u.first_frame = now;
    }
    u.has_position = true;
    u.pos_stat = p.pos_stat;
    u.sats = p.sats;
    u.pdop = p.pdop;
    // Every kind but llh_pos is taken as ECEF, so a new kind with other coordinates needs its own
    // branch.
    if (p.kind == FrameKind::llh_pos) {
        u.lat = p.lat;
        u.lon = normal_longitude(p.lon);  // the LLH field spans +-256 degrees
        u.h = p.h;
    } else {
        const Geodetic g = ecef_to_geodetic(p.x, p.y, p.z);
        u.lat = g.lat;
        u.lon = g.lon;
        u.h = g.h;
    }
    if (p.pos_stat >= 2) {
        u.last_good_fix = now;
    }
    // Speed is the length of the three-dimensional velocity: 3, 4, 0 gives 5. Kinds without
    // velocity leave the last speed and current standing.
    if (p.kind == FrameKind::ecef_pos_velocity || p.kind == FrameKind::ecef_pos_velocity_status) {
        u.speed = std::sqrt(p.vx * p.vx + p.vy * p.vy + p.vz * p.vz);
        u.current = p.rx_i;
        u.current_history.add(sample_t, p.rx_i);
    }
    if (p.kind == FrameKind::ecef_pos_velocity_status) {
        u.temperature = p.rx_temp;
        u.voltage = p.rx_u;
        u.temperature_history.add(sample_t, p.rx_temp);
        u.voltage_history.add(sample_t, p.rx_u);
        double sum = 0;
        int n = 0;
        // Entries with prn 0 are left out of the mean: 40 and 44 beside one such entry give 42.
        // With none left the mean is 0.0, not an empty optional.
        for (const ChannelEntry& c : p.channels) {
            if (c.prn != 0) {
                sum += c.cn0;
                ++n;
            }
        }
        u.cn0_mean = n > 0 ? std::optional<double>(sum / n) : std::optional<double>(0.0);
    }
    show_position(p, u.display);
}

}  // namespace

Leaf leaf_named(std::string_view leaf) {
    for (const LeafEntry& e : leaves) {
        if (leaf == e.name) {
            return e.leaf;
        }
    }
    return Leaf::other;
}

// True means the message was applied and the version went up by one; now is the hub's time in
// seconds.
bool apply_message(UnitState& u, Leaf leaf, std::string_view payload, double now) {
    switch (leaf) {
        case Leaf::online: {
            bool value = false;
            if (payload == "true") {
                value = true;
            } else if (payload != "false") {
                return false;
            }
            u.last_message = now;
            // online_since moves only when the value changes, so a repeated "true" keeps the
            // original time. The first message counts as a change.
            if (!u.online || *u.online != value) {
                u.online = value;
                u.online_since = now;
            }
            ++u.version;
            return true;
        }
        case Leaf::port: {
            const auto o = object_of(payload);
            if (!o) {
                return false;
            }
            u.last_message = now;
            u.port_state = text_member(*o, "state");
            u.port_name = text_member(*o, "port");
            u.port_cause = text_member(*o, "cause");
            ++u.version;
            return true;
        }
        case Leaf::fix:
        case Leaf::health:
        case Leaf::settings:
        case Leaf::error: {
            const auto o = object_of(payload);
            if (!o) {
                return false;
            }
            const auto f = bus_frame(*o);
            if (!f) {
                return false;
            }
            u.last_message = now;
            // Only frames move last_frame; online and port messages move last_message alone.
            u.last_frame = now;
            u.frame_t = f->t.value_or(0);
            if (f->position) {
                // A status frame comes on both fix and health: the second
                // copy changes nothing but is harmless.
                // A publisher's clock far off the hub's is not trusted.
                const double sample_t =
                    f->t && std::abs(*f->t - now) < 2 * History::span ? *f->t : now;
                // sample_t places the points in the histories only; first_frame and last_good_fix
                // take the hub's now.
                apply_position(u, *f->position, now, sample_t);
            } else if (f->settings) {
                show_settings(*f->settings, u.display);
            } else if (f->error) {
                show_error(*f->error, u.display);
                // Newest first, with the oldest dropped at the limit. show_error has to run before
                // this, since the text is read back from the display.
                u.errors.push_front({f->t.value_or(now), u.display.error1});
                if (u.errors.size() > UnitState::max_errors) {
                    u.errors.pop_back();
                }
            }
            ++u.version;
            return true;
        }
        default:
            return false;
    }
}

}  // namespace kestrin::hub
