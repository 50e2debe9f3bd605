// kestrin_ttff run as its own process, the way a test bench runs it: here
// against kestrin_sim's receiver, whose drawn times to first fix it must
// measure, and against a receiver the test plays by hand on both UARTs (a
// rejecting, a silent, an unplugged receiver, Ctrl-C). The test owns the
// serial cables: pseudo-terminals on Linux, COM ports under Wine
// (pty_pair.h).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>

#include "common/nmea_checksum.h"
#include "kestrin_version.h"
#include "tests/common/build_paths.h"
#include "tests/common/full_line.h"
#include "tests/common/program_process.h"
#include "tests/common/pty_pair.h"
#include "tests/decoder/example_frames.h"
#include "tests/sim/sim_on_cables.h"
#include "tests/ttff/frame_time.h"
#include "tools/kestrin_sim/gps_time.h"

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
// Program output in a failure message.
inline std::ostream& operator<<(std::ostream& os, const QString& s) {
    return os << s.toStdString();
}

namespace {

using kestrin_test::PtyPair;

// A port name that names no device.
#ifdef _WIN32
const QString no_such_port = QStringLiteral("COM252");
#else
const QString no_such_port = QStringLiteral("/dev/kestrin-no-such-port");
#endif

QByteArray bytes(const kestrin_test::Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

class TtffRun : public kestrin_test::ProgramProcess {
  public:
    explicit TtffRun(const QStringList& args)
        : ProgramProcess(QString::fromUtf8(KESTRIN_TTFF_PATH), args) {}
};

// A text file the program wrote (on Windows with CR LF line ends, as its
// standard output).
QString read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? kestrin_test::ProgramProcess::text_lines(f.readAll())
                                       : QString("NO FILE");
}

QStringList rows_of(const QString& csv) {
    return csv.split('\n', Qt::SkipEmptyParts);
}

const QByteArray fix_frame = bytes(kestrin_test::llh_pos);  // Verif GPS pos

// A position frame with another time of week, or week and time of week.
QByteArray at(const QByteArray& frame, double tow) {
    return bytes(kestrin_test::at_tow(kestrin_test::Bytes(frame.begin(), frame.end()), tow));
}
QByteArray at(const QByteArray& frame, int week, double tow) {
    return bytes(
        kestrin_test::at_week_tow(kestrin_test::Bytes(frame.begin(), frame.end()), week, tow));
}

// The receiver played by the test: UART 1 answers each reset with reply
// (nothing when empty), UART 2 sends frame every 100 ms (nothing when
// empty). Keeps what the program wrote on UART 1.
struct PlayedReceiver {
    // A receiver that answers every reset with the sentence of body ("$GPRXI,
    // ...*") and sends fix frames.
    explicit PlayedReceiver(const std::string& body) : PlayedReceiver() {
        reply = kestrin::add_nmea_chacksum(body).c_str();
        frame = fix_frame;
    }
    // The program does not inherit the device ends (pty_pair.h), so that
    // unplugging closes the last copy.
    PlayedReceiver() { clock.start(); }

    PtyPair nmea;
    PtyPair binary;
    QByteArray received;
    QByteArray reply;
    QByteArray frame;
    QByteArray sent_frames;  // every byte sent on UART 2
    QElapsedTimer clock;
    qint64 last_frame_ms = -1000;
    int answered = 0;

    bool ok() const { return nmea.ok() && binary.ok(); }
    QStringList args() const { return {"--nmea", nmea.path(), "--binary", binary.path()}; }

    void serve() {
        received += nmea.received();
        if (!reply.isEmpty() && received.count('\n') > answered) {
            ++answered;
            nmea.send(reply);
        }
        serve_binary();
    }
    // UART 2 alone: UART 1 is not read. A position frame carries the
    // receiver's time: time of week 345600 s when the receiver was made,
    // running with the clock.
    void serve_binary() {
        if (!frame.isEmpty() && binary.ok() && clock.elapsed() - last_frame_ms >= 100) {
            last_frame_ms = clock.elapsed();
            const QByteArray sent = frame.size() == fix_frame.size() ? at(frame, now_tow()) : frame;
            if (binary.send(sent)) {
                sent_frames += sent;
            }
        }
    }
    double now_tow() const { return tow_at_start + static_cast<double>(clock.elapsed()) / 1000; }
    static constexpr double tow_at_start = 345600;
};

const QByteArray no_pos_frame =
    bytes(kestrin_test::patched(kestrin_test::llh_pos, 9, kestrin_test::Bytes(11, 0x00)));

// A receiver of the tests' own, with a way of taking each reset: how late
// it answers, what one frame it sends straight after the answer, and how
// long it takes to fix again. Until then it sends "No pos" frames; every
// frame carries its own time, one every 100 ms. Each reset it reads is
// answered once, in order.
//
// It is served from the test's loop, which a loaded host holds back at
// times: a reset may lie unread for a while, and the receiver cannot tell
// when it came, only that it came after its last read that found none. So
// each frame carries the moment before UART 1 was read (a frame sent after
// a read that found no reset is older than the reset), the frame of the old
// fix repeats the last fix sent before the reset was read, and it keeps for
// each reset when it last read nothing before it and when it sent the answer
// and the first new fix: what the program measures is checked against these.
struct ModelReceiver : PlayedReceiver {
    enum class After { nothing, old_fix, junk };
    double answer_after_s = 0;
    double fix_after_s = 1;
    After after = After::nothing;

    // One reset as this receiver took it (ms on its clock).
    struct Reset {
        qint64 quiet_ms = -1;     // its last read of UART 1 before, which found none
        qint64 read_ms = -1;      // the read that found it
        qint64 answered_ms = -1;  // the answer sent
        qint64 new_fix_ms = -1;   // the first frame of the new fix sent
        double new_fix_tow = -1;  // and its time of week
        double old_fix_tow = -1;  // the last fix frame sent before it was read
    };

    QByteArray answer = kestrin::add_nmea_chacksum("$GPRXI,Factory reset*").c_str();
    QList<int> answers_owed;  // the resets not answered yet
    qint64 after_due = -1;    // ms: the frame after the answer, 30 ms after it
    int resets = 0;
    QList<Reset> taken;
    qint64 quiet_ms = -1;
    double last_fix_tow = -1;

    void serve_model() {
        const qint64 now = clock.elapsed();
        const double tow = tow_at_start + static_cast<double>(now) / 1000;
        received += nmea.received();
        if (received.count('\n') == resets) {
            quiet_ms = now;
        }
        while (received.count('\n') > resets) {
            ++resets;
            Reset r;
            r.quiet_ms = quiet_ms;
            r.read_ms = now;
            r.old_fix_tow = last_fix_tow;
            taken.append(r);
            answers_owed.append(resets - 1);
        }
        if (!answers_owed.isEmpty() && now >= taken[answers_owed.first()].read_ms +
                                                  static_cast<qint64>(answer_after_s * 1000)) {
            taken[answers_owed.takeFirst()].answered_ms = now;
            nmea.send(answer);
            after_due = now + 30;
        }
        if (after_due >= 0 && now >= after_due) {
            after_due = -1;
            if (after == After::old_fix) {
                // The fix from before the reset once more.
                binary.send(at(fix_frame, taken.last().old_fix_tow));
            } else if (after == After::junk) {
                // Noise that passed the CRC: week 84, time of week 854288 s.
                binary.send(at(fix_frame, 84, 854288));
            }
        }
        if (now - last_frame_ms >= 100) {
            last_frame_ms = now;
            const bool fixed = taken.isEmpty() || now - taken.last().read_ms >=
                                                      static_cast<qint64>(fix_after_s * 1000);
            binary.send(at(fixed ? fix_frame : no_pos_frame, tow));
            if (fixed) {
                last_fix_tow = tow;
                if (!taken.isEmpty() && taken.last().new_fix_ms < 0) {
                    taken.last().new_fix_ms = now;
                    taken.last().new_fix_tow = tow;
                }
            }
        }
    }
};

struct Scratch {
    QTemporaryDir dir;
    QString csv() const { return dir.filePath("runs.csv"); }
    QString raw() const { return dir.filePath("uart2.bin"); }
};

const QString header =
    "reset_utc,run,start,ttff_s,outcome,sats,pdop,week,tow_s,settled,receiver_text,"
    "answer_s,stale_frames,implausible_frames,late_answers,serial,model,temperature_c,"
    "supply_v,current_ma";
constexpr int columns = 20;
constexpr int appended_columns = 9;

// A row without the columns appended after receiver_text.
QString classic(const QString& row) {
    return row.section(',', 0, -1 - appended_columns);
}
// The appended columns.
QStringList appended(const QString& row) {
    return row.section(',', -appended_columns).split(',');
}

// The fields of a CSV row after its time, up to receiver_text.
QString after_time(const QString& row) {
    return classic(row).section(',', 1);
}

// A fixed run's columns from outcome to receiver_text, the time of week
// any the played receiver sent.
bool fixed_as_played(const QString& row, const QString& answer) {
    return QRegularExpression(",fixed,7,1\\.5,300,3456\\d\\d\\.\\d+,1," +
                              QRegularExpression::escape(answer) + "$")
        .match(classic(row))
        .hasMatch();
}

struct FailureCase {
    const char* name;
    QByteArray reply;
    QByteArray frame;
    QStringList extra;
    QString row;  // what follows the time, the same for both runs
};

// One start of the simulator, as kestrin_sim reports it: its GPS time split
// into the full week and the time of week.
struct SimStart {
    kestrin::sim::StartKind kind = kestrin::sim::StartKind::cold;
    int week = 0;     // full GPS week
    double tow = 0;   // GPS s of the reset
    double ttff = 0;  // simulated s
};

QList<SimStart> sim_starts(const std::vector<kestrin::sim::StartEvent>& events) {
    QList<SimStart> starts;
    for (const kestrin::sim::StartEvent& e : events) {
        const kestrin::sim::GpsTime t = kestrin::sim::split_gps_time(e.at);
        starts.append({e.kind, static_cast<int>(t.full_week), t.tow, e.ttff});
    }
    return starts;
}

constexpr double sim_speed = 10;
// What the program's own reading may add to a time it measures, beyond the
// moments the test's receiver read the reset and sent the frame (by the
// test's clock): its poll (2 ms) and the host holding it back on a loaded
// machine. Under Wine the ports go through wineserver and Qt's timers run
// about 160 times a second instead of 1000.
#ifdef _WIN32
constexpr double load_allowance_s = 0.250;
#else
constexpr double load_allowance_s = 0.100;
#endif
// The printed TTFF's millisecond.
constexpr double printed_s = 0.0005;

// The simulator served from the test's loop, with what the loop saw of it
// by its own clock: for each reset, the last serve that found none (its
// start), the serve that read it, and the serve that sent the first fix
// frame of the simulator's drawn time (its end).
struct TimedSim {
    struct Taken {
        qint64 quiet_ms = -1;
        qint64 read_ms = -1;
        qint64 fix_sent_ms = -1;
        double ttff_s = 0;  // drawn, in the host's seconds
    };
    kestrin_test::SimOnCables& sim;
    QElapsedTimer clock;
    qint64 quiet_ms = -1;
    QList<Taken> taken;  // one per reset, in order

    explicit TimedSim(kestrin_test::SimOnCables& s) : sim(s) { clock.start(); }
    void serve() {
        const qint64 start = clock.elapsed();
        const std::size_t before = sim.starts.size();
        sim.serve();
        const qint64 end = clock.elapsed();
        for (Taken& t : taken) {
            if (t.fix_sent_ms < 0 &&
                start >= t.read_ms + static_cast<qint64>(std::ceil(t.ttff_s * 1000))) {
                t.fix_sent_ms = end;
            }
        }
        // The power-up is the first start, before any reset.
        if (sim.starts.size() > before && before > 0) {
            for (std::size_t i = before; i < sim.starts.size(); ++i) {
                taken.append({quiet_ms, start, -1, sim.starts[i].ttff / sim_speed});
            }
        } else {
            quiet_ms = start;
        }
    }
};

struct SimCampaign {
    const char* start;
    kestrin::sim::StartKind expected_kind;
};

TEST(KestrinTtff, CampaignsAgainstTheSimulatorMeasureItsDrawnTimes) {
    using kestrin::sim::StartKind;
    const SimCampaign campaigns[] = {{"warm", StartKind::warm}, {"cold", StartKind::cold}};
    for (const SimCampaign& campaign : campaigns) {
        // The simulator starts cold, as at power-up: the campaign waits for its
        // first fix before the first reset.
        kestrin_test::SimOnCables sim({"--speed", "10", "--seed", "7", "--ttff-cold", "10:25",
                                       "--ttff-warm", "3:12", "--mask2", "08"});
        ASSERT_TRUE(sim.ok()) << sim.error();
        Scratch s;
        const int runs = 3;
        TtffRun run({"--nmea", sim.nmea_port(), "--binary", sim.binary_port(), "--start",
                     campaign.start, "--runs", QString::number(runs), "--settle", "0.3",
                     "--timeout", "10", "-o", s.csv(), "--raw", s.raw()});
        TimedSim timed(sim);
        EXPECT_EQ(run.wait_exit(120000, [&] { timed.serve(); }), 0) << campaign.start << run.err();

        const QStringList rows = rows_of(read_file(s.csv()));
        ASSERT_EQ(rows.size(), runs + 1) << read_file(s.csv());
        // The first start is the simulator's power-up; each reset is one more.
        const QList<SimStart> starts = sim_starts(sim.starts);
        ASSERT_EQ(starts.size(), runs + 1);
        ASSERT_EQ(timed.taken.size(), runs);
        EXPECT_EQ(starts[0].kind, StartKind::cold);
        for (int i = 1; i <= runs; ++i) {
            const SimStart& drawn = starts[i];
            const QStringList f = rows[i].split(',');
            ASSERT_EQ(f.size(), columns) << rows[i];
            EXPECT_EQ(drawn.kind, campaign.expected_kind) << rows[i];
            EXPECT_EQ(f[2], campaign.start);
            EXPECT_EQ(f[4], "fixed") << rows[i];
            // The time the simulator drew, at least, as the reset went out
            // before the simulator read it (less the program learning the
            // reset instant once its write has returned: 2 ms were seen); at most from the loop's
            // last read that found no reset to the frame's sending, and the program's own reading.
            // The test's loop (which a loaded host holds back too) may read and send late: that is
            // not the program's.
            const TimedSim::Taken& t = timed.taken[i - 1];
            const QString loop =
                QString(" (drawn %1 s; loop: quiet %2 ms, read %3 ms, fix sent %4 ms)")
                    .arg(drawn.ttff / sim_speed)
                    .arg(t.quiet_ms)
                    .arg(t.read_ms)
                    .arg(t.fix_sent_ms);
            ASSERT_GE(t.fix_sent_ms, 0) << rows[i] << loop;
            EXPECT_GE(f[3].toDouble(), drawn.ttff / sim_speed - printed_s - load_allowance_s)
                << rows[i] << loop;
            EXPECT_LE(f[3].toDouble(),
                      static_cast<double>(t.fix_sent_ms - t.quiet_ms) / 1000 + load_allowance_s)
                << rows[i] << loop;
            // The frame that ended the run is the simulator's first fix: its
            // GPS time is the reset's plus the drawn time, its week the
            // frame's ten bits of the full week.
            EXPECT_NEAR(f[8].toDouble(), drawn.tow + drawn.ttff, 0.0011) << rows[i];
            EXPECT_EQ(f[7].toInt(), drawn.week % 1024) << rows[i];
            EXPECT_EQ(f[9], "1");
            // The receiver as its settings report and status frames show it:
            // the simulator's serial number and model, its temperature,
            // supply voltage and current at the reset.
            // No implausible frame and no late answer. Frames of the old fix
            // are not counted here: the answer and the frames come on two
            // ports, so a frame the simulator sent just before it read the
            // reset may be read after the answer and is rightly passed over
            // as stale (OnlyANewFixEndsARun requires the one sent after the
            // answer to be counted); which frame
            // ended the run is checked exactly above.
            EXPECT_EQ(f.mid(13, 2).join(','), "0,0") << rows[i];
            EXPECT_EQ(f[15], "A001") << rows[i];
            EXPECT_EQ(f[16], "Flight Model") << rows[i];
            EXPECT_TRUE(QRegularExpression("^-?\\d+\\.\\d\\d$").match(f[17]).hasMatch()) << rows[i];
            EXPECT_GT(f[18].toDouble(), 0.0) << rows[i];
            EXPECT_GT(f[19].toInt(), 0) << rows[i];
        }
        EXPECT_TRUE(run.out().contains(QString("runs: %1\nfixed: %1\nfailures: 0\n").arg(runs)))
            << run.out();
        QFile raw(s.raw());
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        EXPECT_GT(raw.size(), 0);
    }
}

struct ModelCase {
    const char* name;
    ModelReceiver::After after;
    double answer_after_s;
    double fix_after_s;
    int stale, implausible;
};

// Receivers that once ended a run with a figure far too short and
// "passed": each run must end at the receiver's first new fix, timed from the
// reset instant, with the frames passed over counted in its row.
TEST(KestrinTtff, OnlyANewFixEndsARun) {
    const ModelCase cases[] = {
        {"one more frame of the old fix after the answer", ModelReceiver::After::old_fix, 0, 1, 1,
         0},
        {"the answer 2 s late while new fixes arrive", ModelReceiver::After::nothing, 2, 0.5, 0, 0},
        {"junk that passed the CRC after the answer", ModelReceiver::After::junk, 0, 1, 0, 1},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(c.name);
        ModelReceiver rx;
        ASSERT_TRUE(rx.ok());
        rx.after = c.after;
        rx.answer_after_s = c.answer_after_s;
        rx.fix_after_s = c.fix_after_s;
        Scratch s;
        TtffRun run(rx.args() + QStringList{"--start", "cold", "--runs", "2", "--settle", "0.5",
                                            "--timeout", "10", "-o", s.csv()});
        EXPECT_EQ(run.wait_exit(30000, [&] { rx.serve_model(); }), 0) << run.err();
        const QStringList rows = rows_of(read_file(s.csv()));
        ASSERT_EQ(rows.size(), 3) << read_file(s.csv());
        ASSERT_EQ(rx.taken.size(), 2);
        for (int i = 1; i <= 2; ++i) {
            const QStringList f = rows[i].split(',');
            ASSERT_EQ(f.size(), columns) << rows[i];
            const ModelReceiver::Reset& r = rx.taken[i - 1];
            // The reset came after the receiver's last read that found none:
            // from then to what it sent is the most the program may measure,
            // and for the delivery (both ways) and the program's own polling
            // the allowance of a loaded host.
            const QString model = QString(
                                      " (receiver: last quiet read %1 ms, read %2 ms, "
                                      "answered %3 ms, new fix sent %4 ms)")
                                      .arg(r.quiet_ms)
                                      .arg(r.read_ms)
                                      .arg(r.answered_ms)
                                      .arg(r.new_fix_ms);
            ASSERT_GE(r.answered_ms, 0) << model;
            ASSERT_GE(r.new_fix_ms, 0) << model;
            const double answer_sent_s = static_cast<double>(r.answered_ms - r.quiet_ms) / 1000;
            const double fix_sent_s = static_cast<double>(r.new_fix_ms - r.quiet_ms) / 1000;
            EXPECT_EQ(f[4], "fixed") << rows[i];
            // The fix comes fix_after_s after the receiver read the reset (so
            // at least that long after the reset went out), at the next of
            // its frames (every 100 ms). A frame of the old fix taken for the
            // new one ends the run well before. The program learns the reset
            // instant once its write has returned: a loaded host may hold it
            // back in between and make both times that much shorter.
            EXPECT_GE(f[3].toDouble(), c.fix_after_s - load_allowance_s) << rows[i] << model;
            EXPECT_LT(f[3].toDouble(), fix_sent_s + load_allowance_s) << rows[i] << model;
            EXPECT_EQ(f[7], "300") << rows[i];
            // The frame that ended the run is that first new fix, whatever
            // the host's delays: its time of week to the millisecond it has.
            EXPECT_NEAR(f[8].toDouble(), r.new_fix_tow, 0.0005) << rows[i] << model;
            EXPECT_GE(f[11].toDouble(), c.answer_after_s - load_allowance_s) << rows[i] << model;
            EXPECT_LT(f[11].toDouble(), answer_sent_s + load_allowance_s) << rows[i] << model;
            // Frames passed over as stale: at least the old fix the receiver
            // sent after its answer; a frame it sent before it read the reset
            // may still be on its way then (the frames and the answer come on
            // two ports), and under Wine on a busy host one was, so the count
            // is bounded below, while the frame that ended the run stays
            // checked exactly above.
            EXPECT_GE(f[12].toInt(), c.stale) << rows[i] << model;
            EXPECT_EQ(f[13].toInt(), c.implausible) << rows[i] << model;
        }
    }
}

// The receiver answers each reset 1.5 s late; the answer time-out is 1 s and
// there is no settle time. The late answer to the first reset must not be
// taken for the second's (once it started the second run's clock, and the
// next frame of the receiver's fix ended it).
TEST(KestrinTtff, ALateAnswerToAnEarlierResetDoesNotStartTheNextRun) {
    ModelReceiver rx;
    ASSERT_TRUE(rx.ok());
    rx.answer_after_s = 1.5;
    rx.fix_after_s = 0.2;
    Scratch s;
    TtffRun run(rx.args() + QStringList{"--start", "cold", "--runs", "2", "--settle", "0",
                                        "--answer-timeout", "1", "-o", s.csv()});
    EXPECT_EQ(run.wait_exit(30000, [&] { rx.serve_model(); }), 5) << run.err();
    const QStringList rows = rows_of(read_file(s.csv()));
    ASSERT_EQ(rows.size(), 3) << read_file(s.csv());
    EXPECT_EQ(after_time(rows[1]), "1,cold,,no answer,,,,,1,");
    EXPECT_EQ(after_time(rows[2]), "2,cold,,no answer,,,,,1,");
    EXPECT_EQ(appended(rows[1]).mid(0, 4).join(','), ",0,0,0");
    EXPECT_EQ(appended(rows[2]).mid(0, 4).join(','), ",0,0,1");  // run 1's late answer
    EXPECT_EQ(rx.resets, 2);
}

TEST(KestrinTtff, FailedRunsAreCountedAndTheCampaignGoesOn) {
    const FailureCase cases[] = {
        {"rejected",
         kestrin::add_nmea_chacksum("$GPRXE,Busy, try later*").c_str(),
         fix_frame,
         {},
         "1,cold,,rejected,,,,,1,\"Busy, try later\""},
        {"silent", "", "", {"--answer-timeout", "0.3"}, "1,cold,,no answer,,,,,0,"},
        {"answers, never fixes",
         kestrin::add_nmea_chacksum("$GPRXI,Factory reset*").c_str(),
         "",
         {},
         "1,cold,,no fix,,,,,0,Factory reset"},
    };
    for (const FailureCase& c : cases) {
        PlayedReceiver rx;
        ASSERT_TRUE(rx.ok());
        rx.reply = c.reply;
        rx.frame = c.frame;
        Scratch s;
        TtffRun run(rx.args() +
                    QStringList{"--start", "cold", "--runs", "2", "--timeout", "0.5", "--settle",
                                "0", "-o", s.csv()} +
                    c.extra);
        EXPECT_EQ(run.wait_exit(30000, [&] { rx.serve(); }), 5) << c.name << run.err();
        EXPECT_EQ(rx.received, "$PSRXS,FACRES*76\r\n$PSRXS,FACRES*76\r\n") << c.name;
        const QStringList rows = rows_of(read_file(s.csv()));
        ASSERT_EQ(rows.size(), 3) << c.name << read_file(s.csv());
        EXPECT_EQ(rows[0], header);
        EXPECT_EQ(after_time(rows[1]), c.row) << c.name;
        EXPECT_EQ(after_time(rows[2]), QString(c.row).replace(0, 1, "2")) << c.name;
        // An answer's latency when there was one; nothing passed over.
        const QStringList more = appended(rows[1]);
        EXPECT_EQ(more[0].isEmpty(), c.reply.isEmpty()) << rows[1];
        EXPECT_EQ(more.mid(1, 3).join(','), "0,0,0") << rows[1];
        EXPECT_TRUE(run.out().startsWith(
            "start: cold, fix: gps\nruns: 2\nfixed: 0\nfailures: 2\nmean: no fix\n"
            "median: no fix\n95th percentile: no fix\nmaximum: no fix\nresult: failed\n"))
            << c.name << run.out();
        // What a lab's record needs: the tool, its exact command line, the
        // start and the settings.
        const QString record = run.out().section("result: failed\n", 1);
        const QRegularExpression lines(
            "^tool: kestrin_ttff " + QRegularExpression::escape(kestrin::kestrin_version) +
            "\ncommand: \\S*kestrin_ttff(\\.exe)?'? --nmea \\S+ --binary \\S+ --start cold --runs "
            "2 "
            "--timeout 0.5 --settle 0 -o \\S+runs.csv.*\n"
            "started: 20\\d\\d-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z\n"
            "settings: nmea \\S+, binary \\S+, start cold, runs 2, fix gps, timeout 0.5 s, "
            "settle 0 s, answer timeout \\S+ s, criterion none\n$");
        EXPECT_TRUE(lines.match(record).hasMatch()) << record;
    }
}

TEST(KestrinTtff, EveryRunFixedExitsZeroAndTheRawCopyIsUart2) {
    PlayedReceiver rx("$GPRXI,Receiver reset*");
    ASSERT_TRUE(rx.ok());
    Scratch s;
    TtffRun run(rx.args() + QStringList{"--start", "warm", "--runs", "3", "--settle", "0.2",
                                        "--json", "-o", s.csv(), "--raw", s.raw()});
    EXPECT_EQ(run.wait_exit(30000, [&] { rx.serve(); }), 0) << run.err();
    EXPECT_EQ(rx.received, QByteArray("$PSRXS,RXRES*38\r\n").repeated(3));
    const QStringList rows = rows_of(read_file(s.csv()));
    ASSERT_EQ(rows.size(), 4);
    for (int i = 1; i <= 3; ++i) {
        const QStringList f = rows[i].split(',');
        ASSERT_EQ(f.size(), columns) << rows[i];
        EXPECT_EQ(f[1], QString::number(i));
        EXPECT_EQ(f[2], "warm");
        // A frame every 100 ms: the first one begun after the reset, within
        // a second of the answer (a loaded host may hold the played
        // receiver's reading of the reset, and so its answer, for a second
        // and more; under Wine 1.125 s was seen).
        EXPECT_GT(f[3].toDouble(), 0.0) << rows[i];
        EXPECT_LT(f[3].toDouble(), f[11].toDouble() + 1.0) << rows[i];
        EXPECT_TRUE(fixed_as_played(rows[i], "Receiver reset")) << rows[i];
    }
    EXPECT_TRUE(run.out().startsWith("{\"start\":\"warm\",\"fix\":\"gps\",\"runs\":3,\"fixed\":3,"))
        << run.out();
    EXPECT_TRUE(run.out().contains(QString("\"ended_early\":null,\"passed\":true,\"tool\":"
                                           "\"kestrin_ttff\",\"version\":\"") +
                                   kestrin::kestrin_version + "\",\"command_line\":["))
        << run.out();
    EXPECT_TRUE(run.out().contains("\"--start\",\"warm\",\"--runs\",\"3\",\"--settle\",\"0.2\","))
        << run.out();
    EXPECT_TRUE(
        QRegularExpression("\"started_utc\":\"20\\d\\d-[-\\d]+T[:.\\d]+Z\",\"settings\":\"nmea "
                           "[^\"]+, start warm, runs 3, fix gps, timeout 300 s, settle 0.2 "
                           "s, answer timeout 5 s, criterion none\"}\n$")
            .match(run.out())
            .hasMatch())
        << run.out();
    EXPECT_EQ(run.out().count('\n'), 1);
    // Redirected standard error gets no progress line.
    EXPECT_FALSE(run.err().contains('\r'));
    QFile raw(s.raw());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray recorded = raw.readAll();
    EXPECT_FALSE(recorded.isEmpty());
    // What was sent from a frame on (what came before the program opened
    // the port is thrown away), the frames each carrying their own time.
    const qsizetype from = rx.sent_frames.indexOf(recorded);
    EXPECT_GE(from, 0);
    EXPECT_EQ(from % fix_frame.size(), 0);
}

// What comes before the answer on its line (half a sentence, noise) does not
// hide it.
TEST(KestrinTtff, AnAnswerAfterAnythingOnItsLineIsFound) {
    using namespace std::string_literals;
    const std::string answer = kestrin::add_nmea_chacksum("$GPRXI,Factory reset*");
    const std::string lines[] = {"$GPGGA,073006.00,0010.39" + answer,
                                 "\xFF\x00*12$$x*00 "s + answer};
    for (const std::string& line : lines) {
        PlayedReceiver rx;
        ASSERT_TRUE(rx.ok());
        rx.reply = QByteArray::fromStdString(line);
        rx.frame = fix_frame;
        Scratch s;
        TtffRun run(rx.args() +
                    QStringList{"--start", "cold", "--runs", "1", "--settle", "0", "-o", s.csv()});
        EXPECT_EQ(run.wait_exit(30000, [&] { rx.serve(); }), 0) << line << run.err();
        const QStringList rows = rows_of(read_file(s.csv()));
        ASSERT_EQ(rows.size(), 2) << line;
        EXPECT_TRUE(fixed_as_played(rows[1], "Factory reset")) << rows[1];
    }
}

// Standard error on a terminal (a pseudo-terminal the test reads) gets the
// progress line, rewritten in place and wiped at the end; standard output
// stays plain.
TEST(KestrinTtff, AProgressLineOnATerminalOnly) {
#ifdef _WIN32
    GTEST_SKIP() << "needs standard error on a terminal the test reads: a Linux pseudo-terminal";
#endif
    PlayedReceiver rx("$GPRXI,Factory reset*");
    PtyPair terminal;
    ASSERT_TRUE(rx.ok() && terminal.ok());
    Scratch s;
    QProcess run;
    run.setProgram(QString::fromUtf8(KESTRIN_TTFF_PATH));
    run.setArguments(rx.args() + QStringList{"--start", "cold", "--runs", "2", "--settle", "0.6",
                                             "-o", s.csv()});
    run.setStandardErrorFile(terminal.path());
    run.start();
    QByteArray shown;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            rx.serve();
            shown += terminal.received();
            return run.state() == QProcess::NotRunning;
        },
        30000));
    shown += terminal.received();
    EXPECT_EQ(run.exitCode(), 0) << shown.toStdString();
    EXPECT_TRUE(shown.contains("\rrun 1 of 2")) << shown.toStdString();
    EXPECT_TRUE(QString::fromUtf8(shown).contains(QRegularExpression(
        "\\rrun 2 of 2, last TTFF 0\\.\\d{3} s, mean 0\\.\\d{3} s, 0:00:0\\d left")))
        << shown.toStdString();
    // Wiped: the last thing written is blanks back to the line's start.
    EXPECT_TRUE(QRegularExpression("\\r +\\r$").match(QString::fromUtf8(shown)).hasMatch())
        << shown.toStdString();
    EXPECT_FALSE(run.readAllStandardOutput().contains('\r'));
}

TEST(KestrinTtff, ACriterionMissedExitsFive) {
    PlayedReceiver rx("$GPRXI,Factory reset*");
    ASSERT_TRUE(rx.ok());
    Scratch s;
    TtffRun run(rx.args() + QStringList{"--start", "cold", "--runs", "1", "--settle", "0",
                                        "--max-ttff", "0.001", "-o", s.csv()});
    EXPECT_EQ(run.wait_exit(30000, [&] { rx.serve(); }), 5) << run.err();
    EXPECT_TRUE(run.out().contains("criterion: 95th percentile within 0.001 s: missed\n"))
        << run.out();
    EXPECT_EQ(rows_of(read_file(s.csv())).size(), 2);
}

// The reset stays queued while the line to the receiver is full (as flow
// control holds it); meanwhile an answer left from before comes in and the
// receiver goes on sending its old fix. Once the reset lands the receiver
// answers, has no fix for a second, then fixes again: the time to first fix
// is that second, not the moment an old frame came after the old answer.
TEST(KestrinTtff, WhatArrivesWhileTheResetIsQueuedDoesNotStartTheClock) {
#ifdef _WIN32
    GTEST_SKIP() << kestrin_test::full_line_skip;
#else
    PlayedReceiver rx;
    ASSERT_TRUE(rx.ok());
    rx.frame = fix_frame;
    ASSERT_GT(kestrin_test::fill_line_to_device(rx.nmea), 0);
    Scratch s;
    TtffRun run(rx.args() + QStringList{"--start", "cold", "--runs", "1", "--settle", "0",
                                        "--timeout", "20", "-o", s.csv()});
    const QByteArray no_fix_frame = bytes(
        kestrin_test::patched(kestrin_test::llh_pos, 9, kestrin_test::Bytes(11, 0x00)));  // No pos
    const QByteArray reset = "$PSRXS,FACRES*76\r\n";
    const QByteArray answer = kestrin::add_nmea_chacksum("$GPRXI,Factory reset*").c_str();
    // Serves UART 2 only, UART 1 held, until the reset has been queued a
    // while: the old answer goes out meanwhile.
    QElapsedTimer held;
    held.start();
    bool old_answer_sent = false;
    EXPECT_EQ(run.wait_exit(2500,
                            [&] {
                                rx.serve_binary();
                                if (!old_answer_sent && held.elapsed() >= 1000) {
                                    old_answer_sent = rx.nmea.send(answer);
                                }
                            }),
              -1)
        << "ended while the reset could not go out: " << run.err();
    // The line opens; the reset lands and is answered at once. The
    // receiver sends no frame while it takes the reset.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            rx.received += rx.nmea.received();
            return rx.received.endsWith(reset);
        },
        10000));
    ASSERT_TRUE(rx.nmea.send(answer));
    QElapsedTimer since_answer;
    since_answer.start();
    rx.frame = no_fix_frame;
    EXPECT_EQ(run.wait_exit(30000,
                            [&] {
                                if (since_answer.elapsed() >= 1000) {
                                    rx.frame = fix_frame;
                                }
                                rx.serve_binary();
                            }),
              0)
        << run.err();
    EXPECT_EQ(rx.received.count(reset), 1);
    const QStringList rows = rows_of(read_file(s.csv()));
    ASSERT_EQ(rows.size(), 2) << read_file(s.csv());
    const QStringList f = rows[1].split(',');
    ASSERT_EQ(f.size(), columns) << rows[1];
    EXPECT_EQ(f[4], "fixed") << rows[1];
    EXPECT_GE(f[3].toDouble(), 0.9) << rows[1];
#endif
}

TEST(KestrinTtff, ALostBinaryPortExitsOneAndKeepsTheRows) {
    PlayedReceiver rx("$GPRXI,Factory reset*");
    ASSERT_TRUE(rx.ok());
    Scratch s;
    TtffRun run(rx.args() + QStringList{"--start", "cold", "--runs", "50", "--settle", "0.3", "-o",
                                        s.csv(), "--raw", s.raw()});
    // Unplugged once two runs are on the disk.
    EXPECT_EQ(run.wait_exit(30000,
                            [&] {
                                rx.serve();
                                if (rx.binary.ok() && rows_of(read_file(s.csv())).size() >= 3) {
                                    rx.binary.unplug();
                                }
                            }),
              1)
        << run.err();
    EXPECT_TRUE(run.err().contains(rx.binary.path() + ": port lost")) << run.err();
    // Its cause from the port's error kind, not the system's stale text.
    QString causes = "(read failed \\()?device disconnected or not responding\\)?";
#ifdef _WIN32
    // Wine gives no error kind for a COM port whose pseudo-terminal has gone.
    if (kestrin_test::under_wine()) {
        causes = "(" + causes + "|unknown failure of the port)";
    }
#endif
    EXPECT_TRUE(run.err().contains(QRegularExpression(": port lost: " + causes + "\n")))
        << run.err();
    const QStringList rows = rows_of(read_file(s.csv()));
    ASSERT_GE(rows.size(), 3);
    for (const QString& row : rows.mid(1)) {
        EXPECT_TRUE(row.contains(",cold,") && fixed_as_played(row, "Factory reset")) << row;
    }
    EXPECT_TRUE(run.out().startsWith("start: cold, fix: gps, ended early: port lost\n"))
        << run.out();
    EXPECT_TRUE(run.out().contains(QString("runs: %1\n").arg(rows.size() - 1))) << run.out();
    QFile raw(s.raw());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().isEmpty());
}

TEST(KestrinTtff, CtrlCWritesWhatItHasAndExits130) {
#ifdef _WIN32
    GTEST_SKIP()
        << "needs Ctrl-C sent to the program: SIGINT; under Wine a test cannot press "
           "Ctrl+C or Ctrl+Break for a program it started (GenerateConsoleCtrlEvent fails)";
#else
    PlayedReceiver rx("$GPRXE,Busy*");
    ASSERT_TRUE(rx.ok());
    Scratch s;
    TtffRun run(rx.args() +
                QStringList{"--start", "cold", "--runs", "1000", "--settle", "0.2", "-o", s.csv()});
    bool sent = false;
    EXPECT_EQ(run.wait_exit(30000,
                            [&] {
                                rx.serve();
                                if (!sent && rows_of(read_file(s.csv())).size() >= 2) {
                                    sent = run.interrupt();
                                }
                            }),
              130)
        << run.err();
    const QStringList rows = rows_of(read_file(s.csv()));
    ASSERT_GE(rows.size(), 2);
    EXPECT_EQ(rows[0], header);
    EXPECT_EQ(after_time(rows[1]), "1,cold,,rejected,,,,,1,Busy");
    EXPECT_TRUE(run.out().startsWith("start: cold, fix: gps, ended early: stopped by Ctrl-C\n"))
        << run.out();
    EXPECT_TRUE(run.out().contains(QString("runs: %1\n").arg(rows.size() - 1))) << run.out();
#endif
}

TEST(KestrinTtff, NothingIsWrittenBeforeBothPortsAreOpen) {
    PlayedReceiver rx;
    ASSERT_TRUE(rx.ok());
    Scratch s;
    {
        QFile old(s.csv());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an earlier campaign\n");
    }
    const QStringList common{"--start", "cold", "--runs", "1", "-o", s.csv()};
    for (const QStringList& ports :
         {QStringList{"--nmea", rx.nmea.path(), "--binary", no_such_port},
          QStringList{"--nmea", no_such_port, "--binary", rx.binary.path()}}) {
        TtffRun run(ports + common);
        EXPECT_EQ(run.wait_exit(), 1);
        EXPECT_TRUE(run.err().startsWith("kestrin_ttff: " + no_such_port + ": cannot open"))
            << run.err();
        EXPECT_EQ(run.out(), "");
        QFile kept(s.csv());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), "an earlier campaign\n");
    }
}

// A campaign's CSV is kept when the same -o is given again: the run is
// refused unless --overwrite replaces it or --append goes on with it, its
// numbering and figures taking in the runs made before.
TEST(KestrinTtff, AFinishedCampaignsCsvIsKeptUnlessAppendOrOverwrite) {
    PlayedReceiver rx("$GPRXI,Factory reset*");
    ASSERT_TRUE(rx.ok());
    Scratch s;
    const QStringList base = rx.args() + QStringList{"--start", "cold",  "--settle", "0.2",
                                                     "-o",      s.csv(), "--raw",    s.raw()};
    TtffRun first(base + QStringList{"--runs", "2"});
    ASSERT_EQ(first.wait_exit(30000, [&] { rx.serve(); }), 0) << first.err();
    const QString finished = read_file(s.csv());
    ASSERT_EQ(rows_of(finished).size(), 3) << finished;
    const auto raw_bytes = [&s] {
        QFile f(s.raw());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray recorded = raw_bytes();
    ASSERT_FALSE(recorded.isEmpty());

    TtffRun again(base + QStringList{"--runs", "2"});
    EXPECT_EQ(again.wait_exit(30000, [&] { rx.serve(); }), 2);
    EXPECT_EQ(again.err(), "kestrin_ttff: " + s.csv() +
                               ": holds the rows of an earlier campaign; kept. --append goes on "
                               "with them, --overwrite replaces them\n");
    EXPECT_EQ(again.out(), "");
    EXPECT_EQ(read_file(s.csv()), finished);
    EXPECT_EQ(raw_bytes(), recorded);
    EXPECT_EQ(rx.received.count('\n'), 2);  // no reset went out

    // Resumed: runs 3 and 4 of 4, the header not repeated.
    TtffRun resumed(base + QStringList{"--runs", "4", "--append"});
    EXPECT_EQ(resumed.wait_exit(30000, [&] { rx.serve(); }), 0) << resumed.err();
    const QStringList rows = rows_of(read_file(s.csv()));
    ASSERT_EQ(rows.size(), 5) << read_file(s.csv());
    EXPECT_TRUE(read_file(s.csv()).startsWith(finished));
    EXPECT_EQ(rows[3].section(',', 1, 1), "3");
    EXPECT_EQ(rows[4].section(',', 1, 1), "4");
    EXPECT_EQ(rows.filter(QRegularExpression("^reset_utc,")).size(), 1);
    EXPECT_TRUE(resumed.out().contains("runs: 4\nfixed: 4\n")) << resumed.out();
    // The recording goes on too.
    EXPECT_TRUE(raw_bytes().startsWith(recorded));
    EXPECT_GT(raw_bytes().size(), recorded.size());

    TtffRun replaced(base + QStringList{"--runs", "1", "--overwrite"});
    EXPECT_EQ(replaced.wait_exit(30000, [&] { rx.serve(); }), 0) << replaced.err();
    const QStringList fresh = rows_of(read_file(s.csv()));
    ASSERT_EQ(fresh.size(), 2);
    EXPECT_EQ(fresh[0], header);
    EXPECT_EQ(fresh[1].section(',', 1, 1), "1");

    // Not this program's CSV: nothing to go on with.
    {
        QFile other(s.csv());
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("time,ttff\n1,2\n");
    }
    TtffRun foreign(base + QStringList{"--runs", "3", "--append"});
    EXPECT_EQ(foreign.wait_exit(30000, [&] { rx.serve(); }), 2);
    EXPECT_EQ(foreign.err(), "kestrin_ttff: " + s.csv() +
                                 ": cannot go on with it: its first line is not this program's "
                                 "CSV header\n");
    // The bytes as the test wrote them (read_file marks a bare LF on Windows).
    QFile kept(s.csv());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("time,ttff\n1,2\n"));
}

TEST(KestrinTtff, BadUsageExitsTwoBeforeTouchingAPort) {
    PlayedReceiver rx;
    ASSERT_TRUE(rx.ok());
    Scratch s;
    const QStringList base = rx.args() + QStringList{"--start", "cold", "--runs", "1"};
    const QStringList cases[] = {
        base + QStringList{"-o", s.csv(), "--runs", "2"},
        base + QStringList{"-o", s.csv(), "--output", s.raw()},
        base,
        base + QStringList{"-o", rx.binary.path()},
        base + QStringList{"-o", s.csv(), "--raw", rx.nmea.path()},
        base + QStringList{"-o", s.csv(), "--raw", s.csv()},
        QStringList{"--nmea", rx.nmea.path(), "--binary", rx.nmea.path(), "--start", "cold",
                    "--runs", "1", "-o", s.csv()},
        base + QStringList{"-o", s.csv(), "--fix", "3d"},
        base + QStringList{"-o", s.csv(), "--append", "--overwrite"},
    };
    for (const QStringList& args : cases) {
        TtffRun run(args);
        EXPECT_EQ(run.wait_exit(), 2) << args.join(' ');
        EXPECT_EQ(run.out(), "");
        const QStringList lines = run.err().split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << run.err();
        EXPECT_TRUE(lines[0].startsWith("kestrin_ttff: "));
        EXPECT_TRUE(lines[1].startsWith("usage: kestrin_ttff"));
    }
    rx.serve();
    EXPECT_EQ(rx.received, "");
    EXPECT_FALSE(QFile::exists(s.csv()));
}

TEST(KestrinTtff, HelpAndVersion) {
    TtffRun help({"--help"});
    EXPECT_EQ(help.wait_exit(), 0);
    EXPECT_TRUE(help.out().startsWith("usage: kestrin_ttff"));
    EXPECT_TRUE(help.out().contains("130 stopped by Ctrl-C"));
    TtffRun version({"--version"});
    EXPECT_EQ(version.wait_exit(), 0);
    EXPECT_EQ(version.out(), QStringLiteral("kestrin_ttff ") + kestrin::kestrin_version + "\n");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
