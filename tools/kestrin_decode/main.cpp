// kestrin_decode: decodes the receiver's binary output, from a capture file,
// standard input or a serial port, into measurement records (as the decoder's
// log file holds them), JSON lines or NMEA sentences; can keep a raw copy of
// what it received, write the run's fixes as a KML or GPX track, and count
// what the frame reader dropped.
//
// Order of a run: the command line, then the input is opened, and only then
// are the output files created or emptied, so that a run that cannot start
// leaves every file as it was.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "console.h"
#include "file_input.h"
#include "frame_stats.h"
#include "kestrin_version.h"
#include "number_text.h"
#include "options.h"
#include "output_file.h"
#include "output_paths.h"
#include "platform_file.h"
#include "pty_output.h"
#include "session.h"
#include "track_text.h"
#include "whole_file.h"

#ifdef KESTRIN_DECODE_PORT
#include "port_input.h"
#endif
#ifdef KESTRIN_DECODE_MQTT
#include "bus_publisher.h"
#endif

namespace {

using kestrin::Options;
using kestrin::printable;

// Every line leaves at once: the Microsoft C runtime buffers stderr fully
// when it is a pipe or a file, which would hold "reading COM3 ..." until the
// run ends, where a caller waits for it to start sending.
void error_line(const std::string& text) {
    std::fputs(("kestrin_decode: " + text + "\n").c_str(), stderr);
    std::fflush(stderr);
}

std::string input_name(const Options& o) {
    if (!o.port.empty()) {
        return printable(o.port);
    }
    return o.input == "-" ? std::string("standard input") : printable(o.input);
}

// What ended publishing, when it was the bus publisher (set by main).
std::string bus_failure;

std::string write_failure(const Options& o, const kestrin::Session& session) {
    if (session.tap_failed()) {
        return "--mqtt: " + bus_failure;
    }
    if (session.raw_failed()) {
        return printable(o.raw) + ": write failed";
    }
    return (o.output.empty() ? std::string("standard output") : printable(o.output)) +
           ": write failed";
}

void print_stats(const kestrin::Session& session) {
    const kestrin::StreamDecoder& d = session.decoder();
    for (const std::string& line :
         kestrin::stats_lines(d.stats(), kestrin::unfinished_bytes(d.state()))) {
        std::fputs((line + "\n").c_str(), stderr);
    }
}

// Opens the capture file or standard input; false after saying why.
bool open_file_input(const Options& o, kestrin::InputFile& in) {
    if (o.input == "-") {
        in.open_standard_input();
        return true;
    }
    // argv is in the platform's narrow encoding, which path() expects.
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::path(o.input), ec)) {
        error_line(printable(o.input) + ": is a directory");
        return false;
    }
    std::string why;
    if (!in.open(o.input, why)) {
        error_line(printable(o.input) + ": cannot open: " + why);
        return false;
    }
    return true;
}

int decode_file(const Options& o, kestrin::InputFile& in, kestrin::Session& session) {
    std::string why;
    switch (kestrin::read_input(in, session, why)) {
        case kestrin::FileEnd::read_error:
            error_line(input_name(o) + ": read error: " + why);
            return 1;
        case kestrin::FileEnd::write_error:
            error_line(write_failure(o, session));
            return 1;
        case kestrin::FileEnd::end_of_input:
        case kestrin::FileEnd::stopped:
            break;
    }
    return 0;
}

#ifdef KESTRIN_DECODE_PORT
// The port's state for the bus (its port topic), when publishing.
std::function<void(const std::string& state, const std::string& cause)> port_state;

int decode_port(const Options& o, kestrin::PortInput& port, kestrin::Session& session) {
    std::string why;
    const auto started = [&o] {
        const std::string until =
            o.duration_s > 0 ? "for " + kestrin::shortest(o.duration_s) + " s or until Ctrl-C"
                             : "until Ctrl-C";
        error_line("reading " + printable(o.port) + " at 9600 baud " + until);
    };
    switch (port.run(o.duration_s, session, why, started)) {
        case kestrin::PortEnd::lost:
            error_line(printable(o.port) + ": " + why);
            if (port_state) {
                port_state("lost", why);
            }
            return 1;
        case kestrin::PortEnd::write_error:
            error_line(write_failure(o, session));
            return 1;
        case kestrin::PortEnd::stopped:
            break;
    }
    return 0;
}
#endif

// A --kml or --gpx file: the track's text, made as fixes arrive, into a
// temporary that replaces the file once the run has ended.
struct TrackOutput {
    TrackOutput(std::string n, kestrin::TrackFormat format) : name(std::move(n)), text(format) {}
    std::string name;
    kestrin::TrackText text;
    kestrin::WholeFile file;

    void write(const std::string& piece) { file.write(piece.data(), piece.size()); }
};

// Opens the track files the options ask for; false after saying why.
bool open_tracks(const Options& o, std::vector<std::unique_ptr<TrackOutput>>& tracks) {
    const std::pair<const std::string*, kestrin::TrackFormat> wanted[] = {
        {&o.kml, kestrin::TrackFormat::kml},
        {&o.gpx, kestrin::TrackFormat::gpx},
    };
    for (const auto& [name, format] : wanted) {
        if (name->empty()) {
            continue;
        }
        auto t = std::make_unique<TrackOutput>(*name, format);
        std::string why;
        if (!t->file.open(*name, why)) {
            error_line(printable(*name) + ": cannot open: " + why);
            return false;
        }
        t->write(t->text.begin());
        tracks.push_back(std::move(t));
    }
    return true;
}

// Ends every track and puts it in place: the document is whole whatever the
// input ended with. False after saying why when one could not be written.
bool finish_tracks(std::vector<std::unique_ptr<TrackOutput>>& tracks) {
    bool all_ok = true;
    for (const auto& t : tracks) {
        t->write(t->text.end());
        std::string why;
        if (!t->file.commit(why)) {
            error_line(printable(t->name) + ": " + why);
            all_ok = false;
        }
    }
    return all_ok;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> opts =
        kestrin::parse_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!opts) {
        std::fputs((std::string(kestrin::usage_line) + "\n").c_str(), stderr);
        return 2;
    }
    const Options& o = *opts;
    if (o.help) {
        std::fputs(kestrin::help_text, stdout);
        return 0;
    }
    if (o.version) {
        std::fputs((std::string("kestrin_decode ") + kestrin::kestrin_version + "\n").c_str(),
                   stdout);
        return 0;
    }
    if (const auto conflict = kestrin::output_conflict(o, kestrin::standard_input_name())) {
        error_line(*conflict);
        return 2;
    }
    if (!o.bus.url.empty()) {
        if (const auto conflict = kestrin::bus::settings_conflict(o.bus)) {
            error_line(*conflict);
            return 2;
        }
    }

    // The input first.
    const bool from_port = !o.port.empty();
    kestrin::InputFile file_in;
#ifdef KESTRIN_DECODE_PORT
    std::unique_ptr<kestrin::PortInput> port_in;
    if (from_port) {
        port_in = std::make_unique<kestrin::PortInput>();
        std::string why;
        if (!port_in->open(o.port, why)) {
            error_line(printable(o.port) + ": cannot open: " + why);
            return 1;
        }
    }
#else
    if (from_port) {
        error_line(printable(o.port) +
                   ": this build reads files only (built without Qt SerialPort)");
        return 1;
    }
#endif
    if (!from_port && !open_file_input(o, file_in)) {
        return 1;
    }

    // The bus next: a run that cannot publish (credentials, store) starts
    // no outputs either.
#ifdef KESTRIN_DECODE_MQTT
    std::unique_ptr<kestrin::BusPublisher> publisher;
    if (!o.bus.url.empty()) {
        publisher = std::make_unique<kestrin::BusPublisher>(error_line);
        const kestrin::PublishSettings settings{o.bus, o.unit, o.mqtt_store, o.mqtt_store_max,
                                                o.port};
        if (!publisher->start(settings)) {
            error_line("--mqtt: " + publisher->error());
            return 1;
        }
        publisher->port_state("open", "");
        port_state = [&publisher](const std::string& state, const std::string& cause) {
            publisher->port_state(state, cause);
        };
    }
#else
    if (!o.bus.url.empty()) {
        error_line("--mqtt: this build has no MQTT client (built without Eclipse Paho C++)");
        return 1;
    }
#endif

    // Then the outputs.
    kestrin::OutputFile out_file;
    kestrin::OutputFile raw_file;
    std::string why;
    // Sentences carry their own CR LF, whatever the platform.
    const bool text_lines = o.mode != kestrin::OutputMode::nmea;
    if (!o.output.empty() && !out_file.open(o.output, text_lines, why)) {
        error_line(printable(o.output) + ": cannot open: " + why);
        return 1;
    }
    if (!o.raw.empty() && !raw_file.open(o.raw, false, why)) {
        error_line(printable(o.raw) + ": cannot open: " + why);
        return 1;
    }
    kestrin::PtyOutput pty_out;
    if (o.nmea_pty) {
        if (!pty_out.open(why)) {
            error_line("--nmea-pty: " + why);
            return 1;
        }
        error_line("NMEA sentences on " + printable(pty_out.name()));
    }
    std::vector<std::unique_ptr<TrackOutput>> tracks;
    if (!open_tracks(o, tracks)) {
        return 1;
    }
    // Standard output gets its own buffer; records leave in text mode, so
    // the line end is the platform's, as in the log file.
    std::ios::sync_with_stdio(false);
    if (!text_lines && o.output.empty()) {
        kestrin::set_binary(stdout);
    }
    std::ostream& out = o.nmea_pty         ? pty_out.stream()
                        : o.output.empty() ? std::cout
                                           : out_file.stream();
    // A port, pipe, FIFO or terminal delivers over time: every line is
    // flushed at once and the files are synced now and then.
    const bool live = from_port || file_in.live() || o.nmea_pty;
    const auto sync = [&o, &out_file, &raw_file] {
        const bool out_ok = o.output.empty() || out_file.sync();
        const bool raw_ok = o.raw.empty() || raw_file.sync();
        return out_ok && raw_ok;
    };
    kestrin::Session session(o.mode, out, o.raw.empty() ? nullptr : &raw_file.stream(), live, sync);
    session.decoder().set_leap_seconds(o.leap_seconds);
#ifdef KESTRIN_DECODE_MQTT
    if (publisher) {
        kestrin::BusPublisher& pub = *publisher;
        session.set_tap(
            [&pub](const std::uint8_t* data, std::size_t size) {
                if (pub.add(data, size)) {
                    return true;
                }
                bus_failure = pub.error();
                return false;
            },
            [&pub] {
                if (pub.tick()) {
                    return true;
                }
                bus_failure = pub.error();
                return false;
            });
    }
#endif
    for (const auto& t : tracks) {
        TrackOutput& track = *t;
        session.decoder().add_fix_sink(
            [&track](const kestrin::NavFix& fix) { track.write(track.text.add(fix)); });
    }

#ifdef KESTRIN_DECODE_PORT
    int status = from_port ? decode_port(o, *port_in, session) : decode_file(o, file_in, session);
#else
    int status = decode_file(o, file_in, session);
#endif
    if (!session.finish() && status == 0) {
        error_line(write_failure(o, session));
        status = 1;
    }
    if (!finish_tracks(tracks)) {
        status = 1;
    }
#ifdef KESTRIN_DECODE_MQTT
    if (publisher) {
        if (status == 0) {
            publisher->port_state("closed", "");
        }
        // The broker has a few seconds to take what is on its way; the rest
        // waits in the store for the next run.
        if (!publisher->finish(std::chrono::seconds(5)) && status == 0) {
            error_line("--mqtt: " + publisher->error());
            status = 1;
        }
    }
#endif
    if (o.stats) {
        print_stats(session);
    }
    return status;
}
