#pragma once
// Bus messages of simulated units, in the form the publisher sends them:
// each line kestrin_decode --json writes for a frame, with the host's receive
// time "t" added, on the leaf its kind goes to (a status frame on both fix
// and health).
#include <string>
#include <vector>

#include "tools/kestrin_hub/utc_text.h"

namespace kestrin_test {

struct BusMessage {
    std::string leaf;  // fix, health, settings, error
    std::string payload;
};

// The leaves of one kestrin_decode --json line, by its "kind".
inline std::vector<std::string> leaves_of(const std::string& json_line) {
    auto is = [&](const char* kind) {
        return json_line.find(std::string("\"kind\":\"") + kind + "\"") != std::string::npos;
    };
    if (is("ECEF_POS_VELOCITY_STATUS")) {
        return {"fix", "health"};
    }
    if (is("LLH_POS") || is("ECEF_POS") || is("ECEF_POS_VELOCITY")) {
        return {"fix"};
    }
    if (is("settings_report")) {
        return {"settings"};
    }
    if (is("error_report")) {
        return {"error"};
    }
    return {};
}

// The line with "t" (Unix seconds t as UTC text) added as its last member.
inline std::string with_time(const std::string& json_line, double t) {
    std::string out = json_line;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    out.pop_back();  // the closing brace
    return out + ",\"t\":\"" + kestrin::hub::utc_text(t) + "\"}";
}

// Every line of kestrin_decode --json output as bus messages, the n-th
// frame received at t0 + n seconds.
inline std::vector<BusMessage> bus_messages(const std::string& json_lines, double t0) {
    std::vector<BusMessage> out;
    std::size_t at = 0;
    int n = 0;
    while (at < json_lines.size()) {
        const std::size_t end = json_lines.find('\n', at);
        const std::string line =
            json_lines.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? json_lines.size() : end + 1;
        if (line.empty()) {
            continue;
        }
        for (const std::string& leaf : leaves_of(line)) {
            out.push_back({leaf, with_time(line, t0 + n)});
        }
        ++n;
    }
    return out;
}

}  // namespace kestrin_test
