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
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/console.h"
#include "common/output_file.h"
#include "common/platform_file.h"
#include "common/standard_streams.h"
#include "common/stop_signal.h"
#include "common/unicode_io.h"
#include "common/whole_file.h"
#include "decoder/frame_stats.h"
#include "decoder/number_text.h"
#include "kestrin_version.h"
#include "tools/kestrin_decode/file_input.h"
#include "tools/kestrin_decode/live_track.h"
#include "tools/kestrin_decode/no_fix_feed.h"
#include "tools/kestrin_decode/options.h"
#include "tools/kestrin_decode/output_paths.h"
#include "tools/kestrin_decode/port_events.h"
#include "tools/kestrin_decode/pty_output.h"
#include "tools/kestrin_decode/session.h"
#include "tools/kestrin_decode/track_text.h"

#ifdef KESTRIN_DECODE_PORT
#include "tools/kestrin_decode/port_input.h"
#endif
#ifdef KESTRIN_DECODE_MQTT
#include "tools/kestrin_decode/bus_publisher.h"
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
    std::vector<std::string> lines =
        kestrin::stats_lines(d.stats(), kestrin::unfinished_bytes(d.state()));
    if (d.cuts() > 0) {
        lines.push_back("port losses: " + std::to_string(d.cuts()) +
                        ", bytes of frames cut off by them: " + std::to_string(d.cut_bytes()));
    }
    for (const std::string& line : lines) {
        std::fputs((line + "\n").c_str(), stderr);
    }
}

// --nmea-pty PATH naming the port or another output: the link would be made
// where the port is found again, or the output written into the
// pseudo-terminal through it.
std::optional<std::string> link_conflict(const Options& o) {
    if (o.nmea_pty_link.empty()) {
        return std::nullopt;
    }
    std::error_code ec;
    const std::filesystem::path link =
        std::filesystem::weakly_canonical(kestrin::path_from_utf8(o.nmea_pty_link).parent_path(),
                                          ec) /
        kestrin::path_from_utf8(o.nmea_pty_link).filename();
    const std::pair<const std::string*, const char*> others[] = {
        {&o.port, "--port"}, {&o.raw, "--raw"}, {&o.kml, "--kml"}, {&o.gpx, "--gpx"}};
    for (const auto& [other, option] : others) {
        if (other->empty()) {
            continue;
        }
        const std::filesystem::path p(*other);
        const std::filesystem::path named =
            std::filesystem::weakly_canonical(p.parent_path(), ec) / p.filename();
        if (named == link) {
            return printable(o.nmea_pty_link) + ": named by both --nmea-pty and " + option;
        }
    }
    return std::nullopt;
}

// Opens the capture file or standard input; false after saying why.
bool open_file_input(const Options& o, kestrin::InputFile& in) {
    if (o.input == "-") {
        in.open_standard_input();
        return true;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(kestrin::path_from_utf8(o.input), ec)) {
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
    port.set_reopen(o.reopen);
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

// --reopen: each loss and return of the port said on standard error with the
// host's UTC time and where it falls in the raw copy and the output, as a
// JSON line in a --json run; in an --nmea run, "no fix" sentences while the
// port is away.
void watch_port(const Options& o, kestrin::PortInput& port, kestrin::Session& session,
                kestrin::NoFixFeed& no_fix) {
    using Steady = std::chrono::steady_clock;
    if (!o.reopen) {
        return;
    }
    const std::string name = printable(o.port);
    port.add_watcher([&o, &session, &no_fix, name](const kestrin::PortEvent& e) {
        const std::string at = kestrin::utc_text(e.when);
        if (e.state == kestrin::PortState::lost) {
            std::string where = "after " + std::to_string(e.bytes_before) + " bytes received";
            if (o.mode != kestrin::OutputMode::nmea) {
                where += " and " + std::to_string(session.lines_written()) + " lines written";
            }
            error_line(name + ": port lost at " + at + " (" + where + "): " + e.cause +
                       "; trying to reopen it every second");
            no_fix.lost(Steady::now(), e.when);
        } else if (e.state == kestrin::PortState::reopened) {
            const double away_s = std::chrono::duration<double>(e.away).count();
            error_line(name + ": port reopened at " + at + " after " +
                       kestrin::fixed(away_s, 0, 1) + " s away (it was lost: " + e.cause + ")");
        }
        if (o.mode == kestrin::OutputMode::json && e.state != kestrin::PortState::open) {
            session.note(kestrin::port_event_json(e));
        }
    });
    port.on_reopen_failure(
        [name](const std::string& why) { error_line(name + ": cannot reopen yet: " + why); });
    if (o.mode == kestrin::OutputMode::nmea) {
        session.decoder().add_fix_sink(
            [&no_fix](const kestrin::NavFix& fix) { no_fix.fix(fix, Steady::now()); });
        port.add_ticker([&session, &no_fix](Steady::time_point now) {
            const std::string sentences = no_fix.due(now);
            if (!sentences.empty()) {
                session.note(sentences);
            }
        });
    }
}
#endif

// The moment the run is near, which places the 10-bit weeks: a capture's
// date (also one given on standard input), else the clock (a port, a pipe:
// read as it is received). what names it for the note of a guess.
double week_reference(const Options& o, std::string& what) {
    using namespace std::chrono;
    const std::string file = !o.port.empty()  ? std::string()
                             : o.input == "-" ? kestrin::standard_input_name()
                                              : o.input;
    std::error_code ec;
    if (!file.empty() && std::filesystem::is_regular_file(kestrin::path_from_utf8(file), ec)) {
        const auto ft = std::filesystem::last_write_time(kestrin::path_from_utf8(file), ec);
        if (!ec) {
            what = "the capture's date";
            const auto sys = time_point_cast<system_clock::duration>(
                ft - std::filesystem::file_time_type::clock::now() + system_clock::now());
            return duration<double>(sys.time_since_epoch()).count();
        }
    }
    what = "the clock";
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// A --kml or --gpx file: the track's text, made as fixes arrive. From a
// capture file, into a temporary that replaces the file once the run has
// ended; from a port or a pipe, into the file itself, a whole document at
// every fix, so that an unattended run killed at any moment leaves a track.
struct TrackOutput {
    TrackOutput(std::string n, kestrin::TrackFormat format, bool is_live)
        : name(std::move(n)), text(format), live(is_live) {}
    std::string name;
    kestrin::TrackText text;
    bool live;
    kestrin::WholeFile file;
    kestrin::LiveTrackFile live_file;
    bool live_ok = true;

    bool open(std::string& why) {
        if (!live) {
            return file.open(name, why);
        }
        kestrin::remove_leftover_temporaries(name);
        return live_file.open(name, why);
    }
    void write(const std::string& piece) {
        if (!live) {
            file.write(piece.data(), piece.size());
        } else if (live_ok) {
            live_ok = live_file.put(piece, text.tail());
        }
    }
    // Puts a live track on the disk; false once it could not be written.
    bool sync() {
        live_ok = live_ok && live_file.sync();
        return live_ok;
    }
    bool finish(std::string& why) {
        if (!live) {
            return file.commit(why);
        }
        const bool closed = live_file.close();
        why = "write failed";
        return live_ok && closed;
    }
};

// Opens the track files the options ask for; false after saying why.
bool open_tracks(const Options& o, bool live, std::vector<std::unique_ptr<TrackOutput>>& tracks) {
    const std::pair<const std::string*, kestrin::TrackFormat> wanted[] = {
        {&o.kml, kestrin::TrackFormat::kml},
        {&o.gpx, kestrin::TrackFormat::gpx},
    };
    for (const auto& [name, format] : wanted) {
        if (name->empty()) {
            continue;
        }
        auto t = std::make_unique<TrackOutput>(*name, format, live);
        std::string why;
        if (!t->open(why)) {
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
        const std::string last = t->text.end();
        if (t->live) {
            t->write(last.substr(0, last.size() - t->text.tail().size()));
        } else {
            t->write(last);
        }
        std::string why;
        if (!t->finish(why)) {
            error_line(printable(t->name) + ": " + why);
            all_ok = false;
        }
    }
    return all_ok;
}

// Standard output compared with the input and the named outputs by what the
// files are, not by their names: `kestrin_decode c.bin 1<>c.bin` or
// `>> c.bin` would write onto the capture, `--raw r.bin > r.bin` would put
// two outputs into one file. A terminal or the null device is shared freely.
std::optional<std::string> standard_output_conflict(const Options& o) {
    const std::optional<kestrin::FileIdentity> out = kestrin::standard_identity(1);
    if (!out || out->device_like) {
        return std::nullopt;
    }
    const std::optional<kestrin::FileIdentity> in = !o.port.empty() ? kestrin::identity_of(o.port)
                                                    : o.input == "-"
                                                        ? kestrin::standard_identity(0)
                                                        : kestrin::identity_of(o.input);
    if (in && *in == *out) {
        return std::string("standard output is the input; refusing to write onto it");
    }
    for (const std::string* name : {&o.raw, &o.kml, &o.gpx}) {
        if (!name->empty() && kestrin::is_standard_output(*name)) {
            return printable(*name) + ": is also standard output, which gets the records";
        }
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    const kestrin::Utf8Arguments utf8_arguments(argc, argv);
    kestrin::guard_standard_streams();
    const kestrin::DecodeParse parsed =
        kestrin::parse_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        error_line(printable(parsed.error));
        std::fputs((std::string(kestrin::usage_line) + "\n").c_str(), stderr);
        return 2;
    }
    const Options& o = *parsed.options;
    if (o.help || o.version) {
        const std::string text =
            o.help ? std::string(kestrin::help_text)
                   : "kestrin_decode " + std::string(kestrin::kestrin_version) + "\n";
        if (!kestrin::put_standard_output(text)) {
            error_line("standard output: write failed");
            return 1;
        }
        return 0;
    }
    if (const auto conflict = kestrin::output_conflict(o, kestrin::standard_input_name())) {
        error_line(*conflict);
        return 2;
    }
    // No input named and nothing piped in: a user who meant a file, not one
    // typing frames at a terminal.
    if (o.port.empty() && o.input == "-" && kestrin::is_terminal(stdin)) {
        std::fputs((std::string(kestrin::usage_line) + "\n").c_str(), stderr);
        return 2;
    }
    // Outputs asked of a standard descriptor the tool was started without
    // (`>&-`, `2>&-`) would be lost: a failure before anything is touched.
    const bool records_to_stdout = o.output.empty() && !o.nmea_pty;
    if (records_to_stdout && kestrin::standard_output_closed()) {
        error_line("standard output: is closed; name a file for the records with -o");
        return 1;
    }
    if (o.stats && kestrin::standard_error_closed()) {
        return 1;  // nowhere to say so, nor to put the counts
    }
    if (records_to_stdout) {
        if (const auto conflict = standard_output_conflict(o)) {
            error_line(*conflict);
            return 2;
        }
    }
    if (const auto conflict = link_conflict(o)) {
        error_line(*conflict);
        return 2;
    }
    if (!o.bus.url.empty()) {
        if (const auto conflict = kestrin::bus::settings_conflict(o.bus)) {
            error_line(*conflict);
            return 2;
        }
    }

    // From here on a stop (Ctrl-C, SIGTERM) only sets the flag the reading
    // loops poll, even while the outputs are being made: one that comes
    // before the loop runs still ends the run with its files whole and the
    // pseudo-terminal's link removed.
    const kestrin::CaughtStopSignals stop_signals;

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
        // The port's losses and returns (the run reopens it): said on the
        // port topic, and no chunk spans a loss.
        port_in->add_watcher([&publisher](const kestrin::PortEvent& e) {
            if (e.state != kestrin::PortState::open) {
                if (e.state == kestrin::PortState::lost) {
                    publisher->cut();
                }
                publisher->port_state(kestrin::port_state_name(e.state), e.cause);
            }
        });
    }
#else
    if (!o.bus.url.empty()) {
        error_line("--mqtt: this build has no MQTT client (built without Eclipse Paho C++)");
        return 1;
    }
#endif

    // Then the outputs, none replacing a file that is not its kind.
    if (const auto conflict = kestrin::track_conflict(o)) {
        error_line(*conflict);
        return 2;
    }
    kestrin::OutputFile out_file;
    kestrin::OutputFile raw_file;
    std::string why;
    // The pseudo-terminal (and its link, which may be refused) before the
    // files, so that a refusal leaves them as they were.
    kestrin::PtyOutput pty_out;
    if (o.nmea_pty) {
        if (!pty_out.open(why)) {
            error_line("--nmea-pty: " + why);
            return 1;
        }
        error_line("NMEA sentences on " + printable(pty_out.name()));
        if (!o.nmea_pty_link.empty()) {
            std::string warning;
            if (!pty_out.publish(o.nmea_pty_link, why, warning)) {
                error_line(printable(o.nmea_pty_link) + ": " + why);
                return 1;
            }
            if (!warning.empty()) {
                error_line("warning: " + printable(warning) +
                           "; a daemon running as another user may not open it");
            }
            error_line(printable(o.nmea_pty_link) + ": a link to " + printable(pty_out.name()));
        }
    }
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
    // A port, pipe, FIFO or terminal delivers over time: every line is
    // flushed at once and the files are synced now and then.
    const bool live = from_port || file_in.live() || o.nmea_pty;
    std::vector<std::unique_ptr<TrackOutput>> tracks;
    if (!open_tracks(o, live, tracks)) {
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
    // A live track goes to the disk with them; one that cannot be written
    // is said at the end and does not stop the records.
    const auto sync = [&o, &out_file, &raw_file, &tracks] {
        const bool out_ok = o.output.empty() || out_file.sync();
        const bool raw_ok = o.raw.empty() || raw_file.sync();
        for (const auto& t : tracks) {
            if (t->live) {
                t->sync();
            }
        }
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
    std::string reference_what;
    session.decoder().set_week_placement(week_reference(o, reference_what), o.week_era);
    // Sentences that leave as they come, for gpsd (the pseudo-terminal, or a
    // pipe to a program that serves them), in the order gpsd reports once
    // an epoch; a file keeps the order converters read.
    const bool nmea_feed = o.nmea_pty || (live && o.output.empty());
    session.decoder().set_nmea_feed(nmea_feed);
    for (const auto& t : tracks) {
        TrackOutput& track = *t;
        session.decoder().add_fix_sink(
            [&track](const kestrin::NavFix& fix) { track.write(track.text.add(fix)); });
    }

#ifdef KESTRIN_DECODE_PORT
    kestrin::NoFixFeed no_fix(o.leap_seconds,
                              nmea_feed ? kestrin::EpochOrder::feed : kestrin::EpochOrder::record);
    if (from_port) {
        watch_port(o, *port_in, session, no_fix);
    }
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
    if (const std::string note = session.decoder().weeks().guess_note(reference_what);
        !note.empty()) {
        error_line(note);
    }
    if (o.stats) {
        print_stats(session);
    }
    return status;
}
