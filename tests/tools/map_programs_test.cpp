// kestrin_decode's NMEA, KML and GPX read by the programs that users feed
// them to: gpsd (the daemon on loopback, reading the sentences from a
// pseudo-terminal, its reports read with gpspipe) and GPSBabel (each file
// converted to one common form and compared). The capture is known: its
// fixes are set below, so what the programs report is checked against the
// truth, not against our own decoding. Without the programs the test is
// skipped on a developer's machine and fails in CI.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/pseudo_terminal.h"
#include "decoder/wgs84.h"
#include "tests/tools/decode_fixture.h"
#include "tests/tools/json_reader.h"
#include "tools/kestrin_sim/frame_encoder.h"

extern char** environ;

namespace {

// Whether the folder holds a temporary of the whole-file writer for name
// (".NAME.XXXXXXXX.tmp", beside the file it will replace).
bool has_temporary(const std::filesystem::path& dir, const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string f = entry.path().filename().string();
        if (f.rfind("." + name + ".", 0) == 0 && f.size() > 4 && f.substr(f.size() - 4) == ".tmp") {
            return true;
        }
    }
    return false;
}

using namespace kestrin_test;
using Clock = std::chrono::steady_clock;

bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The full path of a program on PATH (or in the system folders, where gpsd
// lives), or empty.
std::string find_program(const std::string& name) {
    std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin:/usr/bin";
    std::stringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string full = dir + "/" + name;
        if (!dir.empty() && ::access(full.c_str(), X_OK) == 0) {
            return full;
        }
    }
    return {};
}

// A program started in the background, its output going to files; stopped
// (and waited for) at the end of the test whatever happened.
class Background {
  public:
    Background(const std::vector<std::string>& args, const fs::path& out, const fs::path& err) {
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        std::vector<std::string> a = args;
        std::vector<char*> argv;
        for (std::string& s : a) {
            argv.push_back(s.data());
        }
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&files);
    }
    ~Background() { stop(); }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    bool started() const { return pid_ > 0; }
    void stop() {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGTERM);
        int status = 0;
        if (!wait_for([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; },
                      std::chrono::seconds(10))) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

// A TCP port on loopback that nothing listens on right now.
int free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port = ntohs(a.sin_port);
    }
    ::close(s);
    return port;
}

// One fix of the known capture.
struct Truth {
    std::uint8_t kind;  // frame length byte
    double lat, lon, h;
    bool placed;
    const char* utc;  // GPS week 2348, 345600 s + index, less 18 leap seconds
};

// A low orbit across the antimeridian, a frame without a position, LLH
// frames in the south-west, and a point below the ellipsoid with velocity.
const Truth truths[] = {
    {67, 10.0, 179.9, 400000.0, true, "2025-01-08T23:59:42"},
    {67, 10.5, 179.98, 400010.0, true, "2025-01-08T23:59:43"},
    {67, 11.0, -179.94, 400020.0, true, "2025-01-08T23:59:44"},
    {67, 0, 0, 0, false, "2025-01-08T23:59:45"},
    {23, -20.25, -45.125, 120.5, true, "2025-01-08T23:59:46"},
    {23, -20.5, -45.25, 121.0, true, "2025-01-08T23:59:47"},
    {35, 31.5, 35.5, -430.25, true, "2025-01-08T23:59:48"},
    {35, 31.5001, 35.5002, -430.0, true, "2025-01-08T23:59:49"},
};

// PRN and C/N0 of the channels of the status frames; the rest are empty.
const std::pair<int, int> tracked[] = {{3, 41}, {7, 45}, {12, 38}, {19, 50}, {24, 33}};

std::vector<Bytes> known_frames() {
    std::vector<Bytes> out;
    int k = 0;
    for (const Truth& t : truths) {
        kestrin::sim::Fix fix;
        fix.wn = 300;
        fix.tow = 345600 + k++;
        fix.lat = t.lat;
        fix.lon = t.lon;
        fix.h = t.h;
        if (t.placed) {
            const kestrin::EcefPoint e = kestrin::geodetic_to_ecef({t.lat, t.lon, t.h});
            fix.x = e.x;
            fix.y = e.y;
            fix.z = e.z;
            fix.pdop = 1.5;
        }
        fix.vx = 100;
        fix.vy = -7000;
        fix.vz = 2000;
        fix.sats = 5;
        for (std::size_t i = 0; i < std::size(tracked); ++i) {
            fix.channels[i].prn = static_cast<std::uint8_t>(tracked[i].first);
            fix.channels[i].cn0 = tracked[i].second;
            fix.channels[i].pvt = true;
        }
        out.push_back(t.kind == 23   ? kestrin::sim::encode_llh_pos(fix)
                      : t.kind == 35 ? kestrin::sim::encode_ecef_pos_velocity(fix)
                                     : kestrin::sim::encode_ecef_pos_velocity_status(fix));
    }
    return out;
}

Bytes known_capture() {
    Bytes out;
    for (const Bytes& f : known_frames()) {
        out.insert(out.end(), f.begin(), f.end());
    }
    // The capture ends in the middle of a frame.
    out.insert(out.end(), {0x70, 0x43, 0x00, 0x00});
    return out;
}

class MapPrograms : public KestrinDecode {
  protected:
    // The path of each program, or the test skips (fails in CI).
    bool need(const std::vector<std::string>& names) {
        for (const std::string& n : names) {
            paths_[n] = find_program(n);
            if (paths_[n].empty()) {
                if (std::getenv("CI") != nullptr) {
                    ADD_FAILURE() << n << " is not installed (Debian test packages: gpsd, "
                                  << "gpsd-clients, gpsbabel)";
                } else {
                    missing_ = n;
                }
                return false;
            }
        }
        return true;
    }

    // gpsd on loopback reading device, and gpspipe connected to it, its
    // JSON reports and the NMEA it passes on going to gpspipe.json.
    // Without a device, one is added later through the control socket
    // (gpsdctl).
    void start_gpsd(const std::string& device) {
        const int port = free_port();
        ASSERT_NE(port, 0);
        // -N foreground, -n poll the device without clients, -b never write
        // to it, -S our port, -F a control socket of our own.
        std::vector<std::string> args{
            paths_["gpsd"],           "-N", "-n", "-b", "-S", std::to_string(port), "-F",
            control_socket().string()};
        if (!device.empty()) {
            args.push_back(device);
        }
        gpsd_ = std::make_unique<Background>(args, dir_ / "gpsd.out", dir_ / "gpsd.err");
        ASSERT_TRUE(gpsd_->started());
        // gpspipe ends by itself after a minute at the most; it is started
        // again until gpsd listens.
        ASSERT_TRUE(wait_for(
            [&] {
                pipe_ = std::make_unique<Background>(
                    std::vector<std::string>{paths_["gpspipe"], "-w", "-r", "-x", "60",
                                             "127.0.0.1:" + std::to_string(port)},
                    json(), dir_ / "gpspipe.err");
                return wait_for(
                    [&] { return reports().find("\"class\":\"DEVICES\"") != std::string::npos; },
                    std::chrono::seconds(2));
            },
            std::chrono::seconds(30)))
            << "gpspipe never reached gpsd: " << slurp(dir_ / "gpsd.err");
    }
    // Waits until gpsd has reported the last fix of the capture, then stops
    // both programs.
    void stop_gpsd_after_last_fix() {
        const std::string last_time = std::string(truths[std::size(truths) - 1].utc) + ".000Z";
        EXPECT_TRUE(wait_for([&] { return reports().find(last_time) != std::string::npos; },
                             std::chrono::seconds(30)))
            << reports();
        pipe_->stop();
        gpsd_->stop();
    }
    fs::path json() const { return dir_ / "gpspipe.json"; }
    fs::path control_socket() const { return dir_ / "gpsd.sock"; }
    std::string reports() const { return slurp(json()); }

    std::map<std::string, std::string> paths_;
    std::string missing_;
    std::unique_ptr<Background> gpsd_, pipe_;
};

// Writes bytes to the device end of a pseudo-terminal, then waits a fifth
// of a second: frames paced like a receiver's, only faster.
void send_paced(kestrin::PseudoTerminal& pty, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size() && pty.is_open()) {
        done += pty.write_some(bytes.data() + done, bytes.size() - done);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

// The sentences of each frame: a GGA starts each frame's group.
std::vector<std::string> frame_groups(const std::string& nmea) {
    std::vector<std::string> groups;
    for (std::size_t at = nmea.find("$GPGGA"); at != std::string::npos;) {
        const std::size_t next = nmea.find("$GPGGA", at + 1);
        groups.push_back(nmea.substr(at, next == std::string::npos ? next : next - at));
        at = next;
    }
    return groups;
}

std::vector<JsonValue> reports_of(const std::string& text, const std::string& cls) {
    std::vector<JsonValue> out;
    for (const std::string& line : lines_of(text)) {
        const auto v = JsonReader::parse(line);
        if (v && v->find("class") != nullptr && v->find("class")->string == cls) {
            out.push_back(*v);
        }
    }
    return out;
}

double number(const JsonValue& v, const std::string& key) {
    const JsonValue* n = v.find(key);
    return n != nullptr ? n->number : std::nan("");
}

// gpsd's reports against the truth of the known capture.
void check_gpsd_reports(const std::string& reports) {
    const std::vector<JsonValue> tpv = reports_of(reports, "TPV");
    for (const Truth& t : truths) {
        const std::string time = std::string(t.utc) + ".000Z";
        int seen = 0;
        for (const JsonValue& r : tpv) {
            if (r.find("time") == nullptr || r.find("time")->string != time) {
                continue;
            }
            ++seen;
            if (!t.placed) {
                // gpsd may report the moment or not, but never as a fix.
                EXPECT_LE(number(r, "mode"), 1) << time;
                EXPECT_EQ(r.find("lat"), nullptr) << time;
                --seen;
                continue;
            }
            EXPECT_EQ(number(r, "mode"), 3) << time;
            // 0.00001 minute is 1.7e-7 degree; the frames hold the position
            // to 4 mm (ECEF) or 1.2e-7 degree and 0.25 m (LLH).
            EXPECT_NEAR(number(r, "lat"), t.lat, 3e-7) << time;
            EXPECT_NEAR(number(r, "lon"), t.lon, 3e-7) << time;
            EXPECT_NEAR(number(r, "alt"), t.h, 0.26) << time;
        }
        EXPECT_TRUE(seen > 0 || !t.placed) << "no TPV report of " << time;
    }

    // The satellites: gpsd 3.22 throws away a GSV set in which no satellite
    // has an azimuth ("Satellite data no good", a guard against receivers
    // that send zeros), and the receiver sends none, so its SKY reports may
    // hold no satellites. What gpsd reports must still be right, and the GSV
    // sentences it passed on (gpspipe -r) carry every PRN and C/N0.
    for (const JsonValue& r : reports_of(reports, "SKY")) {
        const JsonValue* sats = r.find("satellites");
        for (std::size_t i = 0; sats != nullptr && i < sats->array.size(); ++i) {
            const int prn = static_cast<int>(number(sats->array[i], "PRN"));
            bool known = false;
            for (const auto& [p, cn0] : tracked) {
                if (p == prn) {
                    known = true;
                    EXPECT_EQ(number(sats->array[i], "ss"), cn0) << prn;
                }
            }
            EXPECT_TRUE(known) << "gpsd reports satellite " << prn;
        }
    }
    std::string relayed_sky;
    for (const std::string& line : lines_of(reports)) {
        if (line.rfind("$GPGSV,", 0) == 0) {
            relayed_sky = line;
            break;
        }
    }
    // The first four of the tracked channels, without elevation or azimuth.
    const std::string expected_gsv = "$GPGSV,2,1,05,03,,,41,07,,,45,12,,,38,19,,,50";
    EXPECT_EQ(relayed_sky.substr(0, relayed_sky.find('*')), expected_gsv)
        << "gpsd did not pass on the satellites:\n"
        << reports;
}

TEST_F(MapPrograms, GpsdReportsTheCapturesFixesAndSatellites) {
    if (!need({"gpsd", "gpspipe"})) {
        GTEST_SKIP() << missing_ << " is not installed";
    }
    const Outcome decoded = run({"--nmea", capture(known_capture()).string()});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    const std::vector<std::string> groups = frame_groups(decoded.out);
    ASSERT_EQ(groups.size(), std::size(truths));

    kestrin::PseudoTerminal pty;
    std::string why;
    ASSERT_TRUE(pty.create(why)) << why;
    start_gpsd(pty.slave_path());
    // The first frame a few times while gpsd recognises NMEA, then every one.
    for (int i = 0; i < 3; ++i) {
        send_paced(pty, groups[0]);
    }
    for (const std::string& g : groups) {
        send_paced(pty, g);
    }
    stop_gpsd_after_last_fix();
    check_gpsd_reports(reports());
}

// The live pipeline the documentation gives: the receiver on a serial port,
// kestrin_decode --port --nmea --nmea-pty, gpsd on the pseudo-terminal it
// names. Each frame's sentences must reach gpsd as the frame arrives.
TEST_F(MapPrograms, GpsdFollowsALiveRunThroughTheNmeaPseudoTerminal) {
#ifndef KESTRIN_DECODE_PORT
    GTEST_SKIP() << "kestrin_decode is built without serial ports";
#endif
    if (!need({"gpsd", "gpspipe"})) {
        GTEST_SKIP() << missing_ << " is not installed";
    }
    kestrin::PseudoTerminal receiver;
    std::string why;
    ASSERT_TRUE(receiver.create(why)) << why;
    // Yesterday's track is replaced: a live track is a whole document on the
    // disk from its first fix on, so a run killed at any moment leaves one.
    const fs::path track = dir_ / "live.kml";
    spill(track,
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<kml "
          "xmlns=\"http://www.opengis.net/kml/2.2\"><Document><name>old</name></Document></kml>\n");
    Background decode({KESTRIN_DECODE_BIN, "--port", receiver.slave_path(), "--nmea", "--nmea-pty",
                       "--kml", track.string()},
                      dir_ / "decode.out", dir_ / "decode.err");
    ASSERT_TRUE(decode.started());
    const std::string said = "kestrin_decode: NMEA sentences on ";
    std::string device;
    ASSERT_TRUE(wait_for(
        [&] {
            const std::string err = slurp(dir_ / "decode.err");
            const std::size_t at = err.find(said);
            const std::size_t end = err.find('\n', at);
            if (at == std::string::npos || end == std::string::npos) {
                return false;
            }
            device = err.substr(at + said.size(), end - at - said.size());
            return true;
        },
        std::chrono::seconds(20)))
        << slurp(dir_ / "decode.err");
    start_gpsd(device);

    const std::vector<Bytes> frames = known_frames();
    for (int i = 0; i < 3; ++i) {
        send_paced(receiver, std::string(frames[0].begin(), frames[0].end()));
    }
    for (const Bytes& f : frames) {
        send_paced(receiver, std::string(f.begin(), f.end()));
    }
    stop_gpsd_after_last_fix();
    const std::string growing = slurp(track);
    EXPECT_EQ(growing.find("<name>old</name>"), std::string::npos) << growing;
    EXPECT_EQ(growing.substr(growing.size() - 7), "</kml>\n") << "a whole document while it grows";
    EXPECT_FALSE(has_temporary(dir_, "live.kml"));
    decode.stop();  // SIGTERM, as Ctrl-C: the track is ended and put in place
    EXPECT_EQ(slurp(dir_ / "decode.out"), "") << "the sentences go to the pseudo-terminal only";
    const std::string kml = slurp(track);
    EXPECT_EQ(kml.rfind("<?xml", 0), 0u) << kml;
    EXPECT_EQ(kml.substr(kml.size() - 7), "</kml>\n") << kml;
    EXPECT_FALSE(has_temporary(dir_, "live.kml"));
    // Three pieces: the antimeridian splits the track a quarter of the way
    // from 179.98 E to 179.94 W, and so does the frame without a position.
    EXPECT_EQ(kml.find("Segment 4"), std::string::npos) << kml;
    EXPECT_NE(kml.find("<name>Segment 2 from 2025-01-08T23:59:43.25Z</name>"), std::string::npos)
        << kml;
    EXPECT_NE(kml.find("<name>Segment 3 from 2025-01-08T23:59:46.00Z</name>"), std::string::npos)
        << kml;
    check_gpsd_reports(reports());
}

// An ECEF_POS_VELOCITY_STATUS frame k seconds after the known capture's
// first (tow 345600 + k), placed near its first fix or without a position.
Bytes epoch_frame(int k, bool placed) {
    kestrin::sim::Fix fix;
    fix.wn = 300;
    fix.tow = 345600 + k;
    if (placed) {
        const kestrin::EcefPoint e = kestrin::geodetic_to_ecef({10.0 + k * 0.01, 179.9, 400000.0});
        fix.x = e.x;
        fix.y = e.y;
        fix.z = e.z;
        fix.pdop = 1.5;
        fix.vx = 100;
        fix.vy = -7000;
        fix.vz = 2000;
    }
    fix.sats = placed ? 5 : 0;
    for (std::size_t i = 0; i < std::size(tracked); ++i) {
        fix.channels[i].prn = static_cast<std::uint8_t>(tracked[i].first);
        fix.channels[i].cn0 = tracked[i].second;
        fix.channels[i].pvt = placed;
    }
    return kestrin::sim::encode_ecef_pos_velocity_status(fix);
}

// Its UTC time as gpsd reports it.
std::string epoch_time(int k) {
    int s = (23 * 60 + 59) * 60 + 42 + k;
    const char* day = "2025-01-08";
    if (s >= 86400) {
        s -= 86400;
        day = "2025-01-09";
    }
    char text[40];
    std::snprintf(text, sizeof text, "%sT%02d:%02d:%02d.000Z", day, s / 3600, s / 60 % 60, s % 60);
    return text;
}

// gpsd's TPV reports at a time.
std::vector<JsonValue> tpv_at(const std::string& reports, const std::string& time) {
    std::vector<JsonValue> out;
    for (const JsonValue& r : reports_of(reports, "TPV")) {
        if (r.find("time") != nullptr && r.find("time")->string == time) {
            out.push_back(r);
        }
    }
    return out;
}

// Waits until a line of the file starts with said; the rest of that line.
std::string said_after(const fs::path& file, const std::string& said) {
    std::string rest;
    wait_for(
        [&] {
            const std::string text = slurp(file);
            const std::size_t at = text.find(said);
            const std::size_t end = text.find('\n', at);
            if (at == std::string::npos || end == std::string::npos) {
                return false;
            }
            rest = text.substr(at + said.size(), end - at - said.size());
            return true;
        },
        std::chrono::seconds(20));
    return rest;
}

// A receiver's end of a serial cable the test can unplug: the program must
// not inherit it, or unplugging would not close its last copy.
std::unique_ptr<kestrin::PseudoTerminal> new_cable() {
    auto pty = std::make_unique<kestrin::PseudoTerminal>();
    std::string why;
    if (pty->create(why)) {
        ::fcntl(pty->master_fd(), F_SETFD, FD_CLOEXEC);
    }
    return pty;
}

void send_frame(kestrin::PseudoTerminal& pty, const Bytes& frame) {
    send_paced(pty, std::string(frame.begin(), frame.end()));
}

// gpsd makes one report of each epoch of a live feed, also after the fix
// was lost and found again, and has the time while the receiver acquires.
// gpsd learns where its cycle ends from the sentences; in the old order (GGA
// first) the first loss of fix taught it a second end, and every epoch after
// gave two TPV reports, one without speed; and before the first fix it had
// no time.
TEST_F(MapPrograms, GpsdReportsEachEpochOnceAcrossALossOfFixWithTheTimeWhileAcquiring) {
#ifndef KESTRIN_DECODE_PORT
    GTEST_SKIP() << "kestrin_decode is built without serial ports";
#endif
    if (!need({"gpsd", "gpspipe"})) {
        GTEST_SKIP() << missing_ << " is not installed";
    }
    std::unique_ptr<kestrin::PseudoTerminal> receiver = new_cable();
    ASSERT_TRUE(receiver->is_open());
    Background decode(
        {KESTRIN_DECODE_BIN, "--port", receiver->slave_path(), "--nmea", "--nmea-pty"},
        dir_ / "decode.out", dir_ / "decode.err");
    ASSERT_TRUE(decode.started());
    const std::string device =
        said_after(dir_ / "decode.err", "kestrin_decode: NMEA sentences on ");
    ASSERT_FALSE(device.empty()) << slurp(dir_ / "decode.err");
    start_gpsd(device);

    // Acquiring, fix, lost, fix again.
    const bool pattern[] = {false, false, false, false, true, true, true, true,
                            false, false, false, true,  true, true, true};
    for (std::size_t k = 0; k < std::size(pattern); ++k) {
        send_frame(*receiver, epoch_frame(static_cast<int>(k), pattern[k]));
    }
    const int last = static_cast<int>(std::size(pattern)) - 1;
    EXPECT_TRUE(wait_for([&] { return !tpv_at(reports(), epoch_time(last)).empty(); },
                         std::chrono::seconds(30)))
        << reports();
    pipe_->stop();
    gpsd_->stop();
    decode.stop();
    const std::string r = reports();
    // gpsd reports its first epochs more than once while it learns the
    // cycle, whatever the order: the count starts at the third.
    for (int k = 2; k <= last; ++k) {
        const std::vector<JsonValue> tpv = tpv_at(r, epoch_time(k));
        ASSERT_EQ(tpv.size(), 1u) << epoch_time(k) << ":\n" << r;
        if (pattern[k]) {
            EXPECT_EQ(number(tpv[0], "mode"), 3) << epoch_time(k);
            EXPECT_GT(number(tpv[0], "speed"), 0) << epoch_time(k);
        } else {
            EXPECT_LE(number(tpv[0], "mode"), 1) << epoch_time(k);
            EXPECT_EQ(tpv[0].find("lat"), nullptr) << epoch_time(k);
        }
    }
}

// --reopen with --nmea-pty: the pseudo-terminal stays while the receiver's
// cable is out, and gpsd hears "no fix" at the receiver's period, its time
// going on, instead of keeping the last 3D fix; once the cable is back the
// fixes come again, and no frame was made of bytes from both sides.
TEST_F(MapPrograms, GpsdSeesNoFixWhileThePortIsAwayAndTheFixOnceItIsBack) {
#ifndef KESTRIN_DECODE_PORT
    GTEST_SKIP() << "kestrin_decode is built without serial ports";
#endif
    if (!need({"gpsd", "gpspipe"})) {
        GTEST_SKIP() << missing_ << " is not installed";
    }
    std::unique_ptr<kestrin::PseudoTerminal> receiver = new_cable();
    ASSERT_TRUE(receiver->is_open());
    // The port is named by a link the test points at each new cable, as a
    // udev name follows a USB adapter that is plugged in again.
    const fs::path cable = dir_ / "ttyKESTRIN";
    fs::create_symlink(receiver->slave_path(), cable);
    Background decode({KESTRIN_DECODE_BIN, "--port", cable.string(), "--reopen", "--nmea",
                       "--nmea-pty", "--stats"},
                      dir_ / "decode.out", dir_ / "decode.err");
    ASSERT_TRUE(decode.started());
    const std::string device =
        said_after(dir_ / "decode.err", "kestrin_decode: NMEA sentences on ");
    ASSERT_FALSE(device.empty()) << slurp(dir_ / "decode.err");
    start_gpsd(device);

    for (int i = 0; i < 3; ++i) {
        send_frame(*receiver, epoch_frame(0, true));
    }
    for (int k = 0; k <= 5; ++k) {
        send_frame(*receiver, epoch_frame(k, true));
    }
    ASSERT_TRUE(wait_for([&] { return !tpv_at(reports(), epoch_time(5)).empty(); },
                         std::chrono::seconds(30)))
        << reports();
    // Half a frame, then the cable is pulled.
    const Bytes cut = epoch_frame(6, true);
    send_paced(*receiver, std::string(cut.begin(), cut.begin() + 40));
    receiver->hang_up();
    const std::string lost = said_after(dir_ / "decode.err", ": port lost at ");
    EXPECT_EQ(lost.rfind("20", 0), 0u) << "the host's UTC time: " << lost;
    EXPECT_NE(lost.find(" bytes received): "), std::string::npos) << lost;
    EXPECT_NE(lost.find("; trying to reopen it every second"), std::string::npos) << lost;

    // "No fix" at the times that follow the last fix.
    EXPECT_TRUE(wait_for(
        [&] {
            const auto a = tpv_at(reports(), epoch_time(7));
            const auto b = tpv_at(reports(), epoch_time(8));
            return !a.empty() && !b.empty();
        },
        std::chrono::seconds(20)))
        << reports();

    // The cable is back, on a new device of the same name.
    receiver = new_cable();
    ASSERT_TRUE(receiver->is_open());
    fs::remove(cable);
    fs::create_symlink(receiver->slave_path(), cable);
    const std::string back = said_after(dir_ / "decode.err", ": port reopened at ");
    EXPECT_NE(back.find(" s away (it was lost: "), std::string::npos) << back;
    // The rest of the cut frame comes first: it must not complete the half
    // sent before the loss.
    send_paced(*receiver, std::string(cut.begin() + 40, cut.end()));
    for (int k = 30; k <= 33; ++k) {
        send_frame(*receiver, epoch_frame(k, true));
    }
    EXPECT_TRUE(wait_for([&] { return !tpv_at(reports(), epoch_time(33)).empty(); },
                         std::chrono::seconds(30)))
        << reports();
    pipe_->stop();
    gpsd_->stop();
    decode.stop();

    const std::string r = reports();
    // "No fix" from the epoch of the cut frame on, which was never made whole.
    for (int k = 6; k < 30; ++k) {
        for (const JsonValue& tpv : tpv_at(r, epoch_time(k))) {
            EXPECT_LE(number(tpv, "mode"), 1) << epoch_time(k);
            EXPECT_EQ(tpv.find("lat"), nullptr) << epoch_time(k);
        }
    }
    for (const int k : {31, 32, 33}) {
        const std::vector<JsonValue> tpv = tpv_at(r, epoch_time(k));
        ASSERT_EQ(tpv.size(), 1u) << epoch_time(k) << ":\n" << r;
        EXPECT_EQ(number(tpv[0], "mode"), 3) << epoch_time(k);
    }
    const std::string err = slurp(dir_ / "decode.err");
    EXPECT_NE(err.find("\nport losses: 1, bytes of frames cut off by them: 40\n"),
              std::string::npos)
        << err;
}

// --nmea-pty PATH: gpsd, which drops root for a user of group dialout, takes
// the pseudo-terminal through gpsdctl by its stable name. A pseudo-terminal
// as it is made (mode 0620, group tty) it cannot open ("Permission
// denied").
TEST_F(MapPrograms, GpsdctlAddsTheNamedPseudoTerminalForGpsdsOwnUser) {
#ifndef KESTRIN_DECODE_PORT
    GTEST_SKIP() << "kestrin_decode is built without serial ports";
#endif
    if (!need({"gpsd", "gpspipe", "gpsdctl"})) {
        GTEST_SKIP() << missing_ << " is not installed";
    }
    std::unique_ptr<kestrin::PseudoTerminal> receiver = new_cable();
    ASSERT_TRUE(receiver->is_open());
    // gpsd's user must reach the link.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    const fs::path link = dir_ / "gps0";
    Background decode({KESTRIN_DECODE_BIN, "--port", receiver->slave_path(), "--nmea", "--nmea-pty",
                       link.string()},
                      dir_ / "decode.out", dir_ / "decode.err");
    ASSERT_TRUE(decode.started());
    const std::string device =
        said_after(dir_ / "decode.err", "kestrin_decode: " + link.string() + ": a link to ");
    ASSERT_FALSE(device.empty()) << slurp(dir_ / "decode.err");
    EXPECT_EQ(fs::read_symlink(link).string(), device);
    struct stat st {};
    ASSERT_EQ(::stat(device.c_str(), &st), 0);
    const group* dialout = ::getgrnam("dialout");
    if (::geteuid() == 0 && dialout != nullptr) {
        EXPECT_EQ(st.st_gid, dialout->gr_gid);
        EXPECT_EQ(st.st_mode & 07777, 0660u);
    }

    start_gpsd("");
    const RunResult added = ScratchFolder::run(
        "/usr/bin/env",
        {"GPSD_SOCKET=" + control_socket().string(), paths_["gpsdctl"], "add", link.string()});
    EXPECT_EQ(added.status, 0) << added.out << added.err;
    for (int i = 0; i < 3; ++i) {
        send_frame(*receiver, epoch_frame(0, true));
    }
    for (int k = 0; k <= 4; ++k) {
        send_frame(*receiver, epoch_frame(k, true));
    }
    EXPECT_TRUE(wait_for(
        [&] {
            const std::vector<JsonValue> tpv = tpv_at(reports(), epoch_time(4));
            return !tpv.empty() && number(tpv[0], "mode") == 3;
        },
        std::chrono::seconds(30)))
        << reports() << slurp(dir_ / "gpsd.err");
    EXPECT_NE(reports().find("\"path\":\"" + link.string() + "\""), std::string::npos) << reports();
    pipe_->stop();
    gpsd_->stop();
    decode.stop();
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "the link goes at a clean end";
}

// The name is ours only when it is free or a link to a pseudo-terminal (one
// a killed run left); a file or another link there is never replaced.
TEST_F(MapPrograms, TheNmeaPtyLinkReplacesOnlyALinkToAPseudoTerminal) {
#ifndef KESTRIN_DECODE_PORT
    GTEST_SKIP() << "kestrin_decode is built without serial ports";
#endif
    std::unique_ptr<kestrin::PseudoTerminal> receiver = new_cable();
    ASSERT_TRUE(receiver->is_open());
    const fs::path link = dir_ / "gps0";
    const auto args = [&] {
        return std::vector<std::string>{"--port",     receiver->slave_path(), "--nmea",
                                        "--nmea-pty", link.string(),          "--duration",
                                        "20"};
    };
    const std::string refused =
        "kestrin_decode: " + link.string() +
        ": exists and is not a link to a pseudo-terminal; refusing to replace it\n";

    spill(link, "keep");
    Outcome r = run(args());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(refused), std::string::npos) << r.err;
    EXPECT_EQ(slurp(link), "keep");
    fs::remove(link);

    spill(dir_ / "notes.txt", "keep");
    fs::create_symlink(dir_ / "notes.txt", link);
    r = run(args());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(refused), std::string::npos) << r.err;
    EXPECT_EQ(fs::read_symlink(link), dir_ / "notes.txt");
    EXPECT_EQ(slurp(dir_ / "notes.txt"), "keep");
    fs::remove(link);

    // The port's own name (a link to a pseudo-terminal too) or another
    // output's: refused before anything is opened.
    const fs::path cable = dir_ / "ttyKESTRIN";
    fs::create_symlink(receiver->slave_path(), cable);
    for (const auto& [option, path] :
         {std::pair<std::string, fs::path>{"--port", cable}, {"--raw", dir_ / "raw.bin"}}) {
        std::vector<std::string> a = args();
        a[4] = path.string();
        if (option == "--raw") {
            a.insert(a.end(), {"--raw", (dir_ / "sub" / ".." / "raw.bin").string()});
        } else {
            a[1] = cable.string();
        }
        const Outcome same = run(a);
        EXPECT_EQ(same.status, 2) << option;
        EXPECT_EQ(same.err, "kestrin_decode: " + path.string() + ": named by both --nmea-pty and " +
                                option + "\n");
    }
    EXPECT_EQ(fs::read_symlink(cable).string(), receiver->slave_path());
    EXPECT_FALSE(fs::exists(dir_ / "raw.bin"));

    // Left by a run that was killed: taken over.
    fs::create_symlink("/dev/pts/999999", link);
    Background decode(
        [&] {
            std::vector<std::string> a{KESTRIN_DECODE_BIN};
            const std::vector<std::string> rest = args();
            a.insert(a.end(), rest.begin(), rest.end());
            return a;
        }(),
        dir_ / "decode.out", dir_ / "decode.err");
    const std::string device =
        said_after(dir_ / "decode.err", "kestrin_decode: " + link.string() + ": a link to ");
    ASSERT_FALSE(device.empty()) << slurp(dir_ / "decode.err");
    EXPECT_EQ(fs::read_symlink(link).string(), device);
    decode.stop();
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

// One point of GPSBabel's unicsv: latitude, longitude, altitude and, where
// the format keeps it, the UTC time.
struct Point {
    double lat = 0, lon = 0, alt = 0;
    std::string time;
};

std::vector<Point> unicsv_points(const std::string& text) {
    const std::vector<std::string> lines = lines_of(text);
    std::vector<Point> out;
    if (lines.empty()) {
        return out;
    }
    const auto cells = [](const std::string& line) {
        std::vector<std::string> c;
        std::stringstream in(line);
        for (std::string cell; std::getline(in, cell, ',');) {
            if (!cell.empty() && cell.back() == '\r') {
                cell.pop_back();
            }
            c.push_back(cell);
        }
        return c;
    };
    const std::vector<std::string> head = cells(lines[0]);
    const auto column = [&head](const std::string& name) {
        for (std::size_t i = 0; i < head.size(); ++i) {
            if (head[i] == name) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    const int lat = column("Latitude"), lon = column("Longitude"), alt = column("Altitude");
    const int date = column("Date"), time = column("Time");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> c = cells(lines[i]);
        Point p;
        p.lat = std::stod(c.at(static_cast<std::size_t>(lat)));
        p.lon = std::stod(c.at(static_cast<std::size_t>(lon)));
        p.alt = alt >= 0 ? std::stod(c.at(static_cast<std::size_t>(alt))) : std::nan("");
        if (date >= 0 && time >= 0) {
            p.time =
                c.at(static_cast<std::size_t>(date)) + "T" + c.at(static_cast<std::size_t>(time));
        }
        out.push_back(p);
    }
    return out;
}

TEST_F(MapPrograms, GpsbabelReadsTheSentencesAndTracksAsTheSamePoints) {
    if (!need({"gpsbabel"})) {
        GTEST_SKIP() << missing_ << " is not installed";
    }
    const fs::path bin = capture(known_capture());
    const Outcome decoded =
        run({"--nmea", "-o", "out.nmea", "--kml", "out.kml", "--gpx", "out.gpx", bin.string()});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_FALSE(has_temporary(dir_, "out.kml") || has_temporary(dir_, "out.gpx"))
        << "the temporaries are renamed over the tracks";
    const std::string nmea = slurp(dir_ / "out.nmea");
    std::size_t lf = 0, crlf = 0;
    for (std::size_t i = 0; i < nmea.size(); ++i) {
        lf += nmea[i] == '\n' ? 1u : 0u;
        crlf += nmea[i] == '\n' && i > 0 && nmea[i - 1] == '\r' ? 1u : 0u;
    }
    EXPECT_GT(lf, 0u);
    EXPECT_EQ(crlf, lf) << "every sentence ends in CR LF";

    std::vector<const Truth*> placed;
    for (const Truth& t : truths) {
        if (t.placed) {
            placed.push_back(&t);
        }
    }
    // The tracks have two points more: where they meet the antimeridian, a
    // quarter of the way from the second fix to the third, on either side.
    const Truth east_edge{67, 10.625, 180.0, 400012.5, true, "2025-01-08T23:59:43"};
    const Truth west_edge{67, 10.625, -180.0, 400012.5, true, "2025-01-08T23:59:43"};
    std::vector<const Truth*> on_track = placed;
    on_track.insert(on_track.begin() + 2, {&east_edge, &west_edge});
    struct Source {
        const char* format;
        const char* file;
        bool has_time;
    };
    for (const Source& s : {Source{"nmea", "out.nmea", true}, Source{"kml", "out.kml", false},
                            Source{"gpx", "out.gpx", true}}) {
        const std::string csv = std::string(s.format) + ".csv";
        const RunResult r = ScratchFolder::run(
            paths_["gpsbabel"],
            {"-t", "-i", s.format, "-f", s.file, "-o", "unicsv,utc=0", "-F", csv});
        EXPECT_EQ(r.status, 0) << s.format << ": " << r.err;
        EXPECT_EQ(r.out + r.err, "") << s.format << ": GPSBabel complains";
        const std::vector<Point> points = unicsv_points(slurp(dir_ / csv));
        const std::vector<const Truth*>& expected =
            std::string(s.format) == "nmea" ? placed : on_track;
        ASSERT_EQ(points.size(), expected.size()) << s.format << ":\n" << slurp(dir_ / csv);
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Truth& t = *expected[i];
            // unicsv writes six decimals of a degree and one of a metre.
            EXPECT_NEAR(points[i].lat, t.lat, 8e-7) << s.format << " " << t.utc;
            EXPECT_NEAR(points[i].lon, t.lon, 8e-7) << s.format << " " << t.utc;
            EXPECT_NEAR(points[i].alt, t.h, 0.26) << s.format << " " << t.utc;
            if (s.has_time) {
                EXPECT_EQ(points[i].time.substr(0, 19),
                          std::string(t.utc).replace(4, 1, "/").replace(7, 1, "/"))
                    << s.format;
            }
        }
    }
}

// The pieces of GPSBabel's GPX (trkseg, each trk has one or more): the
// longitude and latitude of each point.
std::vector<std::vector<std::pair<double, double>>> gpx_pieces(const std::string& gpx) {
    std::vector<std::vector<std::pair<double, double>>> out;
    for (std::size_t at = gpx.find("<trkseg>"); at != std::string::npos;) {
        const std::size_t next = gpx.find("<trkseg>", at + 1);
        const std::string seg = gpx.substr(at, next == std::string::npos ? next : next - at);
        out.emplace_back();
        for (std::size_t p = seg.find("<trkpt "); p != std::string::npos;
             p = seg.find("<trkpt ", p + 1)) {
            const auto attribute = [&](const std::string& name) {
                const std::size_t v = seg.find(name + "=\"", p) + name.size() + 2;
                return std::stod(seg.substr(v, seg.find('"', v) - v));
            };
            out.back().emplace_back(attribute("lon"), attribute("lat"));
        }
        at = next;
    }
    return out;
}

// Tracks that cross the antimeridian eastward, westward, there and back, or
// touch it: GPSBabel reads pieces that each keep to one side, meet on the
// meridian and have two points at least (a piece of one point would be a
// KML Point, which it drops from a track), in KML and GPX alike.
TEST_F(MapPrograms, GpsbabelReadsTracksAcrossTheAntimeridianAsPiecesOnEitherSide) {
    if (!need({"gpsbabel"})) {
        GTEST_SKIP() << missing_ << " is not installed";
    }
    using Piece = std::vector<std::pair<double, double>>;  // longitude, latitude
    struct Case {
        const char* name;
        std::vector<double> lons;  // fix i at latitude 10 + i
        std::vector<Piece> pieces;
    };
    const Case cases[] = {
        {"eastward",
         {179.9, 179.98, -179.94, -179.9},
         {{{179.9, 10}, {179.98, 11}, {180, 11.25}}, {{-180, 11.25}, {-179.94, 12}, {-179.9, 13}}}},
        {"westward",
         {-179.9, -179.98, 179.94, 179.9},
         {{{-179.9, 10}, {-179.98, 11}, {-180, 11.25}}, {{180, 11.25}, {179.94, 12}, {179.9, 13}}}},
        {"there and back",
         {179.9, -179.9, 179.9},
         {{{179.9, 10}, {180, 10.5}},
          {{-180, 10.5}, {-179.9, 11}, {-180, 11.5}},
          {{180, 11.5}, {179.9, 12}}}},
        {"touching 180 and back", {179.9, 180, 179.9}, {{{179.9, 10}, {180, 11}, {179.9, 12}}}},
        {"touching -180 from the east",
         {179.9, -180, 179.8},
         {{{179.9, 10}, {180, 11}, {179.8, 12}}}},
        {"through a fix on the meridian",
         {179.9, 180, -179.9},
         {{{179.9, 10}, {180, 11}}, {{-180, 11}, {-179.9, 12}}}},
        {"starting on the meridian",
         {180, -179.9, -179.8},
         {{{-180, 10}, {-179.9, 11}, {-179.8, 12}}}},
    };
    for (const Case& c : cases) {
        Bytes bin;
        for (std::size_t i = 0; i < c.lons.size(); ++i) {
            kestrin::sim::Fix fix;
            fix.wn = 300;
            fix.tow = 345600 + static_cast<double>(i);
            fix.lat = 10 + static_cast<double>(i);
            fix.lon = c.lons[i];
            fix.h = 1000;
            fix.pdop = 1.5;
            fix.sats = 5;
            const Bytes f = kestrin::sim::encode_llh_pos(fix);
            bin.insert(bin.end(), f.begin(), f.end());
        }
        const Outcome decoded =
            run({"--kml", "out.kml", "--gpx", "out.gpx", capture(bin).string()});
        ASSERT_EQ(decoded.status, 0) << c.name << ": " << decoded.err;
        for (const char* format : {"kml", "gpx"}) {
            const RunResult r = ScratchFolder::run(
                paths_["gpsbabel"], {"-t", "-i", format, "-f", std::string("out.") + format, "-o",
                                     "gpx", "-F", "back.gpx"});
            EXPECT_EQ(r.status, 0) << c.name << " " << format << ": " << r.err;
            EXPECT_EQ(r.out + r.err, "") << c.name << " " << format << ": GPSBabel complains";
            const std::string back = slurp(dir_ / "back.gpx");
            const auto pieces = gpx_pieces(back);
            ASSERT_EQ(pieces.size(), c.pieces.size())
                << c.name << " " << format << ":\n"
                << slurp(dir_ / (std::string("out.") + format));
            for (std::size_t k = 0; k < pieces.size(); ++k) {
                ASSERT_EQ(pieces[k].size(), c.pieces[k].size())
                    << c.name << " " << format << " piece " << k << ":\n"
                    << back;
                for (std::size_t i = 0; i < pieces[k].size(); ++i) {
                    // The frame holds a longitude to 1.2e-7 degree.
                    EXPECT_NEAR(pieces[k][i].first, c.pieces[k][i].first, 3e-7)
                        << c.name << " " << format << " piece " << k << " point " << i;
                    EXPECT_NEAR(pieces[k][i].second, c.pieces[k][i].second, 3e-7)
                        << c.name << " " << format << " piece " << k << " point " << i;
                }
            }
        }
    }
}

}  // namespace
