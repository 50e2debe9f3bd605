#pragma once
// A frame as it comes over the bus: the object kestrin_decode --json writes
// for it, read back into the decoder core's values, so that the hub shows it
// with the decoder's own display texts.
#include <boost/json/object.hpp>
#include <optional>

#include "decoder/message_set.h"

namespace kestrin::hub {

struct BusFrame {
    FrameKind kind = FrameKind::unknown;
    std::optional<PositionFrame> position;
    std::optional<SettingsReport> settings;
    std::optional<ErrorReport> error;
    std::optional<double> t;  // host receive time, Unix seconds
};

// Nothing when the object is not a frame of a known kind or lacks a field
// its kind needs (the page then keeps what it had).
std::optional<BusFrame> bus_frame(const boost::json::object& o);

}  // namespace kestrin::hub
