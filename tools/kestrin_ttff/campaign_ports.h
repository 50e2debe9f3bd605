#pragma once
// The two serial ports of a campaign (Qt): UART 1 and UART 2 at 9600 baud
// through the project's serial link, polled on a QCoreApplication event
// loop that never waits on a port. Every poll takes what has arrived on
// both, feeds it to the campaign with the time it was read, and writes the
// reset the campaign asks for.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tools/kestrin_ttff/ttff_campaign.h"

namespace kestrin {

// The poll period, and so the resolution of every time the campaign sees.
constexpr int campaign_poll_ms = 2;

enum class CampaignEnd {
    done,           // every run ended
    stopped,        // Ctrl-C (SIGINT) or SIGTERM
    port_lost,      // a port failed while open (device gone); error says which
    output_failed,  // a sink said its write failed
};

struct CampaignSinks {
    std::function<bool(std::string_view)> raw;        // bytes of UART 2 as read; false: failed
    std::function<bool(const RunRecord&)> row;        // a run ended; false: its row was not written
    std::function<void(std::int64_t now_ns)> polled;  // after each poll: the progress line
};

class CampaignPorts {
  public:
    CampaignPorts();
    ~CampaignPorts();
    CampaignPorts(const CampaignPorts&) = delete;
    CampaignPorts& operator=(const CampaignPorts&) = delete;

    // Opens both ports; false and one line (port name, reason) on failure.
    bool open(const std::string& nmea, const std::string& binary, std::string& error);
    // Runs the campaign from its beginning to its end, Ctrl-C or a failure.
    CampaignEnd run(Campaign& c, const CampaignSinks& sinks, std::string& error);

    // The host monotonic clock the campaign is timed by, in nanoseconds.
    static std::int64_t now_ns();

  private:
    struct Loop;
    std::unique_ptr<Loop> loop_;
};

}  // namespace kestrin
