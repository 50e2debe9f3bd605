// The hub under load and the hub's pictures, with the real programs: a
// mosquitto of its own on a free loopback port, kestrin_hub, headless
// Chromium pages, and units publishing frames of the simulated receiver
// decoded by kestrin_decode --json.
//   hub_bench load UNITS [SECONDS [PAGES]]   one line of figures
//   hub_bench shots DIR                      the pictures of docs/hub.md
// Latency is from the frame's "t" (the publisher's receive time) to the
// moment a page applies it; CPU and memory are the hub process's own.
#include <mqtt/async_client.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

#include "tests/common/build_paths.h"
#include "tests/hub/bus_fixture.h"
#include "tests/hub/hub_harness.h"
#include "tests/report/sim_capture.h"
#include "tools/kestrin_hub/user_auth.h"

namespace {

namespace json = boost::json;
using namespace kestrin_test;
using namespace std::chrono_literals;

// Runs a real broker, hub and browser in one rig, either to measure how quickly and at what cost
// frames reach the pages or to take pictures of the pages. For the measurement a separate thread
// publishes while the main one samples the hub process and then collects the counters kept by the
// pages. For the pictures an hour of past frames is sent first and the page is photographed once
// one tile is in alarm. Both ways feed the bus with decoder lines stamped from this wall clock,
// which is also the start point of the latency figures.
double now_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Owns the processes and the folder they write to. Start has to succeed before the other members
// are used; the destructor cleans up after a start that failed partway as well.
struct Rig {
    fs::path dir;
    Broker broker;
    Process hub;
    Chromium chromium;
    std::string url;

    bool start(const std::vector<std::string>& hub_args) {
        // The process id in the name keeps runs that go on at the same time out of each other's
        // files.
        dir = fs::temp_directory_path() / ("kestrin_hub_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::string error;
        if (!broker.start(dir, error)) {
            std::cerr << error << "\n";
            return false;
        }
        std::vector<std::string> args = {KESTRIN_HUB_BIN,
                                         "--mqtt",
                                         broker.url(),
                                         "--http",
                                         "127.0.0.1:0",
                                         "--alarm-log",
                                         (dir / "alarms.csv").string()};
        args.insert(args.end(), hub_args.begin(), hub_args.end());
        if (!hub.start(args, dir / "hub.out", dir / "hub.err")) {
            return false;
        }
        const bool up = wait_until(
            [&] {
                const std::string text = read_text(dir / "hub.out");
                const std::size_t at = text.find("serving ");
                if (at == std::string::npos) {
                    return false;
                }
                url = text.substr(at + 8, text.find('\n', at) - at - 8);
                // The address alone is not enough: frames sent before the hub has subscribed would
                // be lost unless retained, so the wait also asks for the broker connection.
                return read_text(dir / "hub.err").find("connected to the broker") !=
                       std::string::npos;
            },
            20s);
        if (!up || !chromium.start("/usr/bin/chromium", dir / "profile", error)) {
            std::cerr << "hub or chromium did not start: " << error << read_text(dir / "hub.err");
            return false;
        }
        return true;
    }
    ~Rig() {
        // Pages go first, then the hub, then the broker it is connected to. The folder is removed
        // last because the processes have their output files in it.
        chromium.stop();
        hub.stop();
        broker.process.stop();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// kestrin_decode --json of a simulated capture.
std::string decoded(const fs::path& dir, const std::string& capture) {
    // The file names are fixed, so a later call with the same folder uses them again. That works
    // because each call returns its text in memory before the next one begins.
    const fs::path in = dir / "capture.bin", out = dir / "capture.jsonl";
    std::ofstream(in, std::ios::binary) << capture;
    Process p;
    p.start({KESTRIN_DECODE_BIN, "--json", in.string()}, out, dir / "decode.err");
    // The output is complete only once the decoder has exited, so it is not read while the process
    // still runs.
    wait_until([&] { return !p.running(); }, 60s);
    return read_text(out);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        // For a last line without a newline, end is npos and substr clips the count to what is
        // left. A newline at the very end adds no empty line, but an empty line in between is
        // kept.
        out.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

// The processor time is a total since the process started, so a load figure needs the difference
// of two samples. The memory figure is the state at one moment.
struct ProcStat {
    double cpu_s = 0;
    double rss_mb = 0;
};

ProcStat proc_stat(pid_t pid) {
    ProcStat s;
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    // The program's name stands in parentheses and may itself contain spaces or a closing one, so
    // the fields are split only after the last parenthesis. Counting from there, index 0 is the
    // process state, and indexes 11 and 12 are the user and system time in clock ticks: at 100
    // ticks a second, 150 and 50 make 2 seconds.
    const std::size_t close = stat.rfind(')');
    if (close != std::string::npos) {
        std::vector<std::string> f;
        std::size_t at = close + 2;
        while (at < stat.size()) {
            const std::size_t end = stat.find(' ', at);
            f.push_back(stat.substr(at, end - at));
            at = end == std::string::npos ? stat.size() : end + 1;
        }
        if (f.size() > 13) {
            s.cpu_s =
                (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
        }
    }
    const std::string status = read_text("/proc/" + std::to_string(pid) + "/status");
    const std::size_t rss = status.find("VmRSS:");
    if (rss != std::string::npos) {
        // stod skips the blanks before the number and stops at the unit behind it. The value is in
        // kB, so 51200 gives 50 MB.
        s.rss_mb = std::stod(status.substr(rss + 6)) / 1024.0;
    }
    return s;
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) {
        return NAN;
    }
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

int load(int units, double seconds, int pages) {
    Rig rig;
    if (!rig.start({"--alarm", "temperature>60", "--alarm", "offline>10s"})) {
        return 1;
    }
    // The extra 30 seconds cover the warm-up before the measured time. Should publishing last
    // longer still, the thread starts again from the first frame.
    const std::vector<std::string> frames =
        lines_of(decoded(rig.dir, simulated_capture(seconds + 30)));
    std::vector<std::string> status;
    for (const std::string& l : frames) {
        if (l.find("ECEF_POS_VELOCITY_STATUS") != std::string::npos) {
            status.push_back(l);
        }
    }
    // A deep send queue: on a loaded machine the client's thread falls behind
    // for a while, and the frames must wait rather than be refused.
    mqtt::async_client client(rig.broker.url(), "hub-bench-units", 1000000,
                              static_cast<mqtt::iclient_persistence*>(nullptr));
    client.connect()->wait();
    for (int u = 0; u < units; ++u) {
        client.publish("kestrin/unit-" + std::to_string(u) + "/online", "true", 1, true);
    }
    std::vector<std::string> sessions;
    for (int p = 0; p < pages; ++p) {
        sessions.push_back(rig.chromium.open(rig.url));
    }
    for (const std::string& s : sessions) {
        rig.chromium.wait_for(s, "document.documentElement.dataset.hubState==='live'", 30s);
    }
    // Each unit at its real rate, one frame a second, the units spread over
    // the second as independent benches would be.
    std::atomic<bool> run{true};
    std::thread publisher([&] {
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t tick = 0; run; ++tick) {
            for (int u = 0; u < units && run; ++u) {
                // Each deadline is counted from the common start, so small delays do not add up:
                // with 100 units, unit 25 of tick 3 is due at 3.25 s. A thread that has fallen
                // behind finds its deadlines already past and catches up without sleeping.
                std::this_thread::sleep_until(
                    start +
                    std::chrono::microseconds(static_cast<std::int64_t>(
                        (static_cast<double>(tick) + static_cast<double>(u) / units) * 1e6)));
                const std::string& line = status[tick % status.size()];
                const std::string topic = "kestrin/unit-" + std::to_string(u) + "/";
                // Stamped after the sleep and right before sending, since the latency is counted
                // from this time; an earlier stamp would add the waiting to it.
                const std::string payload = with_time(line, now_seconds());
                client.publish(topic + "fix", payload, 0, false);
                client.publish(topic + "health", payload, 0, false);
            }
        }
    });
    std::this_thread::sleep_for(10s);  // warm-up: every tile made, every page settled
    for (const std::string& s : sessions) {
        // Drops what the warm-up has collected. The array is emptied and the counters set to zero
        // in place, so the page goes on using the same objects.
        rig.chromium.eval(s,
                          "window.kestrinLatencies.length=0;"
                          "window.kestrinApplying.ms=0;window.kestrinApplying.tiles=0");
    }
    const ProcStat before = proc_stat(rig.hub.pid());
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // Taken before the pages are asked for their figures, so that the work of reading them does
    // not enter the hub's processor time.
    const ProcStat after = proc_stat(rig.hub.pid());
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::vector<double> latencies;
    double apply_ms = 0, applied_tiles = 0;
    for (const std::string& s : sessions) {
        const json::value a = rig.chromium.eval(s, "window.kestrinApplying");
        if (a.is_object()) {
            apply_ms += a.at("ms").to_number<double>();
            applied_tiles += a.at("tiles").to_number<double>();
        }
        const json::value v = rig.chromium.eval(s, "window.kestrinLatencies");
        if (v.is_array()) {
            for (const json::value& x : v.as_array()) {
                latencies.push_back(x.to_number<double>());
            }
        }
    }
    // The thread looks at this flag between units, so it ends after at most the sleep it is in. It
    // uses the client by reference, which is why it is joined before the client disconnects.
    run = false;
    publisher.join();
    client.disconnect()->wait();
    // Latencies are in seconds and printed in milliseconds. The applying time is summed over the
    // pages and divided by their number: 6000 ms on five pages in 60 s is 100 * 6 / 60 / 5 = 2 %.
    std::printf(
        "units %d, pages %d, %.0f s: frames to pages %zu, latency median %.0f ms, "
        "p95 %.0f ms, max %.0f ms; hub CPU %.1f %% of a core, RSS %.1f MB; pages applying "
        "updates %.1f %% of the time, %.3f ms a tile\n",
        units, pages, wall, latencies.size(), 1000 * quantile(latencies, 0.5),
        1000 * quantile(latencies, 0.95), 1000 * quantile(latencies, 1.0),
        100 * (after.cpu_s - before.cpu_s) / wall, after.rss_mb,
        100 * apply_ms / 1000 / wall / pages, applied_tiles > 0 ? apply_ms / applied_tiles : NAN);
    return 0;
}

// The hub with three units and an hour behind them, one in alarm.
int shots(const fs::path& out) {
    Rig rig;
    fs::create_directories(out);
    // The accounts file must exist before the rig starts, when the rig's folder has not been made
    // yet. It therefore lies outside that folder and is removed separately at the end.
    const fs::path users = fs::temp_directory_path() / "kestrin_hub_bench_users";
    std::ofstream(users) << kestrin::hub::hash_password_line("ann", "demo password", 1000) << "\n";
    if (!rig.start({"--alarm", "temperature>60", "--alarm", "voltage<3.1", "--alarm", "offline>10s",
                    "--http-auth", users.string(), "--http-open-view"})) {
        return 1;
    }
    mqtt::async_client client(rig.broker.url(), "hub-bench-shots");
    client.connect()->wait();
    const double now = now_seconds();
    const char* names[] = {"bench-1 (EM, lab A)", "bench-2 (FM, thermal)", "bench-3 (EM, roof)"};
    for (int u = 0; u < 3; ++u) {
        kestrin::sim::SimConfig config;
        config.seed = static_cast<std::uint32_t>(7 + u);
        config.error_every = 900 + 300 * u;
        const std::vector<std::string> frames =
            lines_of(decoded(rig.dir, simulated_capture(3600, config)));
        const std::string topic = std::string("kestrin/") + names[u] + "/";
        client.publish(topic + "online", "true", 1, true);
        client.publish(topic + "port",
                       std::string(R"({"state":"open","port":"/dev/ttyUSB)") + std::to_string(u) +
                           R"(","cause":null})",
                       1, true);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // Spreads the lines over the past hour, one second apart: the first is stamped 3600 s
            // ago, and with 3600 lines the last one 1 s ago.
            const double t = now - 3600 + static_cast<double>(i);
            std::string line = frames[i];
            // The thermal bench warms over its last minutes.
            if (u == 1 && i + 300 > frames.size() && line.find("\"temp_c\"") != std::string::npos) {
                json::value v = json::parse(line);
                // The ramp covers the last 299 lines, from about 40 to 40 + 22.5 * 299 / 300 =
                // 62.4, which the next line rounds to steps of half a degree, ending at 62.5.
                // About the last 30 lines lie above 60, so this unit is in alarm when the picture
                // is taken.
                const double warm = 40 + 22.5 * (1 - static_cast<double>(frames.size() - i) / 300);
                v.as_object()["temp_c"] = std::round(warm * 2) / 2;
                // The serializer writes no blanks between a key and its value, which leaves_of
                // relies on when it searches for the kind.
                line = json::serialize(v);
            }
            for (const std::string& leaf : leaves_of(line)) {
                // Waits for each message to be acknowledged before sending the next, so thousands
                // of frames do not pile up in the client's queue.
                client.publish(topic + leaf, with_time(line, t), 1, false)->wait();
            }
        }
    }
    const std::string page = rig.chromium.open(rig.url, 1280, 1000);
    // Exactly one alarm is waited for, which the warming unit is to provide. The long limit leaves
    // the hub time to work through three hours' worth of frames.
    rig.chromium.wait_for(page, "document.querySelectorAll('.tile.alarm').length===1", 60s);
    std::ofstream(out / "hub.png", std::ios::binary) << rig.chromium.screenshot(page, true);
    rig.chromium.eval(page, "document.querySelector('.tile.alarm').click()");
    rig.chromium.wait_for(page, "!!document.querySelector('#live.show rect')");
    std::ofstream(out / "hub_live.png", std::ios::binary) << rig.chromium.screenshot(page);
    const std::string phone = rig.chromium.open(rig.url, 390, 844, true);
    rig.chromium.wait_for(phone, "document.querySelectorAll('.tile').length===3", 30s);
    rig.chromium.call("Emulation.setEmulatedMedia",
                      {{"features", json::array{json::object{{"name", "prefers-color-scheme"},
                                                             {"value", "dark"}}}}},
                      phone);
    std::ofstream(out / "hub_phone_dark.png", std::ios::binary) << rig.chromium.screenshot(phone);
    client.disconnect()->wait();
    std::error_code ec;
    fs::remove(users, ec);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // An empty mode matches neither branch, so a call without arguments ends at the usage text
    // with status 2. For load, the time defaults to 60 seconds and the pages to 5.
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "load" && argc > 2) {
        return load(std::atoi(argv[2]), argc > 3 ? std::atof(argv[3]) : 60,
                    argc > 4 ? std::atoi(argv[4]) : 5);
    }
    if (mode == "shots" && argc > 2) {
        return shots(argv[2]);
    }
    std::fputs("usage: hub_bench load UNITS [SECONDS [PAGES]] | hub_bench shots DIR\n", stderr);
    return 2;
}
