#include "tools/kestrin_ttff/campaign_ports.h"

#include <QByteArray>
#include <QTimer>
#include <chrono>
#include <optional>

#include "common/console.h"
#include "common/serial_link.h"
#include "common/stop_signal.h"
#include "common/tool_event_loop.h"

namespace kestrin {

namespace {

// Both ports are read whole every poll: the campaign assembles the lines of
// UART 1 itself, so an answer spread over pauses is not cut into fragments.
bool open_link(SerialLink& link, const std::string& name, std::string& error) {
    if (!link.open_receiver(QString::fromStdString(name))) {  // UTF-8, as every argument
        error = printable(name) + ": cannot open: " + printable(link.error_string().toStdString());
        return false;
    }
    // What the port held from before the campaign (frames of a fix long
    // past) tells nothing about the receiver now.
    link.discard_received();
    return true;
}

std::string_view view(const QByteArray& b) {
    return {b.constData(), static_cast<std::size_t>(b.size())};
}

std::int64_t unix_ms_now() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

struct CampaignPorts::Loop {
    ToolEventLoop app{"kestrin_ttff"};
    SerialLink nmea;
    SerialLink binary;
    std::string nmea_name;
    std::string binary_name;
};

CampaignPorts::CampaignPorts() : loop_(std::make_unique<Loop>()) {}

CampaignPorts::~CampaignPorts() = default;

std::int64_t CampaignPorts::now_ns() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

bool CampaignPorts::open(const std::string& nmea, const std::string& binary, std::string& error) {
    loop_->nmea_name = nmea;
    loop_->binary_name = binary;
    if (!open_link(loop_->nmea, nmea, error)) {
        return false;
    }
    // UART 1 carries only the resets: nothing that came while one was still
    // queued can answer it.
    loop_->nmea.drop_arrivals_while_queued();
    if (!open_link(loop_->binary, binary, error)) {
        loop_->nmea.close();
        return false;
    }
    return true;
}

CampaignEnd CampaignPorts::run(Campaign& c, const CampaignSinks& sinks, std::string& error) {
    Loop& l = *loop_;
    std::optional<CampaignEnd> end;
    // Rows of the runs that ended; false once one could not be written.
    const auto take = [&](const CampaignActions& a) {
        for (const RunRecord& r : a.finished) {
            if (!sinks.row(r)) {
                end = CampaignEnd::output_failed;
                return false;
            }
        }
        return true;
    };
    // The cause is the kind of the port's error: the system's text after a
    // failed read is stale.
    const auto lost = [&](const std::string& name, const SerialLink& link) {
        error = printable(name) + ": " + link.lost_text();
        end = CampaignEnd::port_lost;
    };

    bool reset_queued = false;  // a reset the port has not taken whole yet
    catch_stop_signals();
    (void)campaign_step(c, {CampaignEvent::begin, now_ns(), unix_ms_now(), {}});
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Everything read in one poll arrived by the time of the poll: one
        // time for all of it, so a frame whose start came in the same poll
        // as the answer counts as begun before it.
        const std::int64_t poll_ns = now_ns();
        // Whether the reset has gone out is known before this poll's bytes
        // are read: what came while it was still queued is dropped.
        if (reset_queued && l.nmea.bytes_to_write() == 0) {
            reset_queued = false;
            (void)campaign_step(c, {CampaignEvent::reset_sent, poll_ns, 0, {}});
        }
        const QByteArray answer_bytes = l.nmea.read_all();
        if (!answer_bytes.isEmpty()) {
            (void)take(
                campaign_step(c, {CampaignEvent::uart1_bytes, poll_ns, 0, view(answer_bytes)}));
        }
        const QByteArray bytes = l.binary.read_all();
        if (!end && !bytes.isEmpty()) {
            if (!sinks.raw(view(bytes))) {
                end = CampaignEnd::output_failed;
            } else {
                (void)take(campaign_step(c, {CampaignEvent::uart2_bytes, poll_ns, 0, view(bytes)}));
            }
        }
        if (!end && l.binary.failed()) {
            lost(l.binary_name, l.binary);
        }
        if (!end && l.nmea.failed()) {
            lost(l.nmea_name, l.nmea);
        }
        if (!end && stop_requested()) {
            end = CampaignEnd::stopped;
        }
        if (!end) {
            const CampaignActions a =
                campaign_step(c, {CampaignEvent::tick, poll_ns, unix_ms_now(), {}});
            reset_queued = reset_queued || !a.send.empty();
            if (!a.send.empty() && !l.nmea.write(QByteArray::fromStdString(a.send))) {
                lost(l.nmea_name, l.nmea);
            } else if (take(a) && c.phase == CampaignPhase::done) {
                end = CampaignEnd::done;
            }
        }
        sinks.polled(now_ns());
        if (end) {
            l.app.quit();
        }
    });
    poll.start(campaign_poll_ms);
    l.app.exec();
    poll.stop();
    // What UART 2 delivered up to the end still belongs to the recording.
    if (*end != CampaignEnd::port_lost && !sinks.raw(view(l.binary.read_all()))) {
        end = CampaignEnd::output_failed;
    }
    l.nmea.close();
    l.binary.close();
    release_stop_signals();
    return *end;
}

}  // namespace kestrin
