/*
 * Runs the simulated receiver over a span without waiting on a clock and writes its binary output,
 * and on request a truth log, to files. run_capture steps the simulator to the nearest of the next
 * reset, the next power cycle and the end, then carries out the event. Output gathers in one
 * SimOutput, which Outputs writes and clears in batches; the files are committed after the last
 * batch.
 */
#include "tools/kestrin_sim/capture_run.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "common/console.h"
#include "common/whole_file.h"
#include "configurator/command_set.h"
#include "decoder/number_text.h"
#include "tools/kestrin_sim/gps_time.h"
#include "tools/kestrin_sim/simulator.h"
#include "tools/kestrin_sim/truth_log.h"

namespace kestrin::sim {

namespace {

// Bytes gathered before they go to the files: large writes, small memory.
constexpr std::size_t flush_bytes = 1 << 20;

std::string gps_text(double gps_seconds) {
    const GpsTime t = split_gps_time(gps_seconds);
    return "GPS week " + whole(t.full_week) + " tow " + fixed(t.tow, 0, 3);
}

struct Outputs {
    WholeFile capture;
    WholeFile truth;
    bool with_truth = false;

    // Clears the truth text even when no truth file is wanted; otherwise it would pile up over the
    // run and trigger early flushes.
    void write(SimOutput& out) {
        capture.write(out.binary.data(), out.binary.size());
        if (with_truth) {
            truth.write(out.truth.data(), out.truth.size());
        }
        out.binary.clear();
        out.truth.clear();
    }
};

}  // namespace

std::string start_line(const StartEvent& e) {
    const GpsTime t = split_gps_time(e.at);
    return std::string(start_kind_name(e.kind)) + " start at GPS week " + whole(t.full_week) +
           " tow " + fixed(t.tow, 0, 3) + ", TTFF " + fixed(e.ttff, 0, 3) + " s";
}

int run_capture(const SimOptions& o, double start_gps,
                const std::function<void(const std::string&)>& say) {
    Outputs files;
    std::string error;
    if (!files.capture.open(o.capture_file, error)) {
        say("cannot create " + printable(o.capture_file) + ": " + error);
        return 1;
    }
    files.with_truth = !o.truth_file.empty();
    if (files.with_truth && !files.truth.open(o.truth_file, error)) {
        say("cannot create " + printable(o.truth_file) + ": " + error);
        return 1;
    }
    if (files.with_truth) {
        const std::string header = truth_header(o.config.thermal.active());
        files.truth.write(header.data(), header.size());
    }

    Simulator sim(o.config);
    SimOutput out;
    const double end = start_gps + o.span;
    constexpr double never = std::numeric_limits<double>::infinity();
    double next_reset = o.resets_every > 0 ? start_gps + o.resets_every : never;
    std::size_t next_cycle = 0;
    const std::string reset = reset_receiver_sentence();
    std::size_t bytes = 0;

    sim.start(start_gps, out);
    double t = start_gps;
    while (true) {
        // Offsets are taken in list order, so they need to ascend. An infinite time keeps a
        // finished list, or resets not asked for, out of the minimum.
        const double cycle_at =
            next_cycle < o.power_cycles.size() ? start_gps + o.power_cycles[next_cycle] : never;
        const double event = std::min({next_reset, cycle_at, end});
        // Whole seconds up to the next event, each epoch in its turn.
        while (t < event) {
            // With t at 100 and an event at 102.5 the steps end at 101, 102 and 102.5, so the
            // simulator has reached the event before it is applied.
            t = std::min(t + 1.0, event);
            sim.advance(t, out);
            for (const StartEvent& e : out.starts) {
                say(start_line(e));
            }
            out.starts.clear();
            out.nmea.clear();
            if (out.binary.size() + out.truth.size() >= flush_bytes) {
                // Counted before the write, which clears the buffer.
                bytes += out.binary.size();
                files.write(out);
            }
        }
        // An event that falls exactly on the end is not carried out.
        if (event >= end) {
            break;
        }
        // When a power cycle and a reset coincide the cycle goes first; the next pass finds the
        // reset at the same time, takes no step and applies it.
        if (event == cycle_at) {
            sim.power_cycle(event, out);
            ++next_cycle;
        } else {
            sim.receive(reset, event, out);
            next_reset += o.resets_every;
        }
    }
    // Reports starts that no step has picked up, as with a span of 0, where the stepping loop is
    // not entered.
    for (const StartEvent& e : out.starts) {
        say(start_line(e));
    }
    bytes += out.binary.size();
    files.write(out);

    if (!files.capture.commit(error)) {
        say("cannot write " + printable(o.capture_file) + ": " + error);
        return 1;
    }
    if (files.with_truth && !files.truth.commit(error)) {
        say("cannot write " + printable(o.truth_file) + ": " + error);
        return 1;
    }
    say("capture: " + whole(static_cast<long long>(bytes)) + " bytes from " + gps_text(start_gps) +
        " to " + gps_text(end));
    return 0;
}

}  // namespace kestrin::sim
