// kestrin_sim --capture: a campaign's UART 2 written as fast as the machine
// goes, resets and power cycles at the times asked for, the chamber in the
// frames and in the truth log, and nothing left behind when it fails.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <string>

#include "decoder/message_set.h"
#include "tests/sim/sim_process.h"
#include "tests/sim/wire_frames.h"

using kestrin_test::SimProcess;

namespace {

QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(SimCapture, ACampaignWithResetsPowerCyclesAndAChamber) {
    QTemporaryDir dir;
    const QString capture = dir.filePath("FM1.bin");
    const QString truth = dir.filePath("FM1.csv");
    SimProcess sim({"--capture", capture, "--truth", truth, "--span", "6h", "--thermal",
                    "cycle:-40:80:1:1h:30m", "--unit", "FM1", "--resets-every", "2h",
                    "--power-cycles", "3h,5h"});
    ASSERT_EQ(sim.wait_exit(60000), 0) << sim.err().toStdString();
    const QString err = sim.err();
    // One cold start at power-up and at each power cycle; the resets at 2 h
    // and 4 h come after a fix, so they are warm (the one at 6 h is the
    // span's end and does not happen).
    EXPECT_EQ(err.count(QRegularExpression("cold start at GPS week \\d+ tow")), 3)
        << err.toStdString();
    EXPECT_EQ(err.count(QRegularExpression("warm start at GPS week \\d+ tow")), 2)
        << err.toStdString();
    EXPECT_TRUE(err.contains(QRegularExpression("capture: \\d+ bytes from GPS week")))
        << err.toStdString();

    const QByteArray bytes = read_all(capture);
    const auto wire = kestrin_test::cut(bytes);
    EXPECT_EQ(wire.crc_failures, 0);
    EXPECT_EQ(wire.junk, 0);
    int status_frames = 0;
    int settings_reports = 0;
    double hottest_frame = -100;
    for (const auto& f : wire.frames) {
        if (auto p = kestrin::decode_position(f.data(), f.size())) {
            ++status_frames;
            hottest_frame = std::max(hottest_frame, p->rx_temp);
        } else if (kestrin::decode_settings_report(f.data(), f.size())) {
            ++settings_reports;
        }
    }
    EXPECT_EQ(status_frames, 6 * 3600);      // one a second
    EXPECT_EQ(settings_reports, 1 + 2 + 2);  // power-up, two power cycles, two resets
    EXPECT_EQ(hottest_frame, 63.5) << "the board at 85 C saturates the frame's byte";

    // The truth log: one line an epoch with the chamber's columns; its board
    // temperature goes beyond what the frame can carry.
    const QList<QByteArray> lines = read_all(truth).split('\n');
    ASSERT_GT(lines.size(), 2);
    EXPECT_EQ(lines[0], "week,tow,x,y,z,vx,vy,vz,chamber_c,board_c,current_ma");
    EXPECT_EQ(lines.size(), 1 + 6 * 3600 + 1);  // header, epochs, the empty tail
    double hottest_board = -100;
    for (int i = 1; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> cells = lines[i].split(',');
        ASSERT_EQ(cells.size(), 11) << i;
        hottest_board = std::max(hottest_board, cells[9].toDouble());
    }
    EXPECT_GT(hottest_board, 80.0);

    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2)
        << "no temporary file left: "
        << QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
}

TEST(SimCapture, RefusalsAndFailuresLeaveNothingBehind) {
    QTemporaryDir dir;
    const QString capture = dir.filePath("c.bin");
    const QString profile = dir.filePath("profile.csv");
    {
        QFile f(profile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("time,setpoint\n0,20\n600,x\n");
    }
    const struct {
        QStringList args;
        int status;
        QString stderr_has;
    } cases[] = {
        {{"--capture", capture}, 2, "--capture needs --span DURATION"},
        {{"--capture", capture, "--span", "1h", "--pty"}, 2, "--capture runs without ports"},
        {{"--capture", capture, "--span", "0"}, 2, "--span 0: expected a duration above 0"},
        {{"--span", "1h", "--pty"},
         2,
         "--span, --resets-every and --power-cycles need --capture FILE"},
        {{"--capture", capture, "--span", "1h", "--power-cycles", "2h,1h"},
         2,
         "--power-cycles 2h,1h: expected rising times"},
        {{"--capture", capture, "--span", "1h", "--lose-lock-above", "45"},
         2,
         "--current-step and --lose-lock-above need --thermal PROFILE"},
        {{"--capture", capture, "--span", "1h", "--thermal", "cycle:50:-40:1"},
         2,
         "--thermal cycle:50:-40:1: expected cycle:LO:HI:N"},
        {{"--capture", capture, "--span", "1h", "--truth", capture},
         2,
         "--truth and --capture name the same file"},
        {{"--capture", capture, "--span", "1h", "--thermal", profile},
         1,
         profile + ": line 3: expected time,setpoint"},
        {{"--capture", capture, "--span", "1h", "--thermal", dir.filePath("none.csv")},
         1,
         "cannot read " + dir.filePath("none.csv")},
        {{"--capture", dir.filePath("no/such/folder/c.bin"), "--span", "1h"},
         1,
         "cannot create " + dir.filePath("no/such/folder/c.bin")},
    };
    for (const auto& c : cases) {
        SimProcess sim(c.args);
        EXPECT_EQ(sim.wait_exit(), c.status) << c.args.join(' ').toStdString();
        EXPECT_TRUE(sim.err().contains(c.stderr_has)) << sim.err().toStdString();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"profile.csv"});
}

}  // namespace
