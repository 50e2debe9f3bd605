// Both programs against the simulator, offscreen: the decoder window on the
// simulator's binary port, the configurator window on its sentence one, each
// joined to kestrin_sim by the test's serial cables (pseudo-terminals; COM
// ports under Wine), as a null-modem cable joins them on a desk. What the
// decoder shows must be the simulated spacecraft, and a message selection
// sent from the configurator must change what it shows.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <string>
#include <vector>

#include "configurator/configurator_window.h"
#include "decoder/decoder_window.h"
#include "tests/common/pty_pair.h"
#include "tests/sim/sim_process.h"

using kestrin_test::PtyPair;
using kestrin_test::SimProcess;

namespace {

constexpr double orbit_radius = 6378137.0 + 500e3;  // default altitude, circular

// The first number in a label's text.
double number_in(const QString& text) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("-?[0-9]+\\.[0-9]+")).match(text);
    return m.hasMatch() ? m.captured(0).toDouble() : std::nan("");
}

// One UART's line between two programs: kestrin_sim opens one cable, a
// window the other, and the test passes the bytes on both ways.
struct NullModem {
    PtyPair sim_end;
    PtyPair window_end;

    bool ok() const { return sim_end.ok() && window_end.ok(); }
    void pass_on() {
        window_end.send(sim_end.received());
        sim_end.send(window_end.received());
    }
};

class EndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(binary.ok() && nmea.ok());
        ASSERT_TRUE(sim.process().waitForStarted(10000))
            << sim.process().errorString().toStdString();
        binary_path = binary.window_end.path();
        nmea_path = nmea.window_end.path();

        decoder = std::make_unique<kestrin::DecoderWindow>(
            std::vector<kestrin::PortRecord>{{binary_path, "sim", "n/a"}}, [] { return QString(); },
            [this](const std::string& line) { decoder_console.push_back(line); });
        configurator = std::make_unique<kestrin::ConfiguratorWindow>(
            std::vector<kestrin::PortRecord>{{nmea_path, "sim", "n/a"}},
            [this](const std::string& line) { configurator_console.push_back(line); });
        decoder->show();
        configurator->show();
        for (QWidget* w :
             {static_cast<QWidget*>(decoder.get()), static_cast<QWidget*>(configurator.get())}) {
            w->findChild<QComboBox*>("com_select")->setCurrentIndex(0);
            QTest::mouseClick(w->findChild<QPushButton*>("com_open_bt"), Qt::LeftButton);
        }
        ASSERT_TRUE(decoder->ser().is_open());
        ASSERT_TRUE(configurator->link().is_open());
        // What the simulator sent meanwhile waited on its cables, as on a
        // pseudo-terminal nobody reads yet.
        QObject::connect(&relay, &QTimer::timeout, [this] {
            binary.pass_on();
            nmea.pass_on();
        });
        relay.start(5);
    }

    QString shown(const char* label) const { return decoder->findChild<QLabel*>(label)->text(); }
    bool shows(const char* label, const QString& want, int ms = 5000) const {
        return QTest::qWaitFor([&] { return shown(label) == want; }, ms);
    }
    bool shows_prefix(const char* label, const QString& prefix, int ms = 5000) const {
        return QTest::qWaitFor([&] { return shown(label).startsWith(prefix); }, ms);
    }
    QString status_area() const {
        return configurator->findChild<QPlainTextEdit*>("status_txt")->toPlainText();
    }

    NullModem binary;  // UART 2
    NullModem nmea;    // UART 1
    // A fix from the first frame, on the orbit exactly (no fix errors).
    SimProcess sim{{"--binary", binary.sim_end.path(), "--nmea", nmea.sim_end.path(),
                    "--start-fixed", "--pos-sigma", "0", "--duration", "60", "--serial", "E2E1",
                    "--antenna", "3"}};
    QTimer relay;
    QString binary_path;
    QString nmea_path;
    std::vector<std::string> decoder_console;
    std::vector<std::string> configurator_console;
    std::unique_ptr<kestrin::DecoderWindow> decoder;
    std::unique_ptr<kestrin::ConfiguratorWindow> configurator;
};

TEST_F(EndToEnd, DecoderShowsTheSimulatedReceiverAndFollowsTheConfigurator) {
    // Settings report sent at start.
    ASSERT_TRUE(shows("sn_lb", "Serial Number:      SNE2E1,  Model: 3 - Flight Model", 10000))
        << shown("sn_lb").toStdString() << sim.err().toStdString();
    EXPECT_EQ(shown("message_lb"),
              "Uart2 Message:    4 - ECEF Position & Velocity & Status, Period: 1 s");
    EXPECT_EQ(shown("antenna_lb"), "Antenna Voltage: ON,  LNA 2");

    // Position, velocity and status of a spacecraft on the 500 km orbit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("d_temp_lb") != "Temperature: "; }, 5000));
    const double x = number_in(shown("d_x_lb"));
    const double y = number_in(shown("d_y_lb"));
    const double z = number_in(shown("d_z_lb"));
    EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), orbit_radius, 1.0)
        << shown("d_x_lb").toStdString() << shown("d_y_lb").toStdString()
        << shown("d_z_lb").toStdString();
    const double vx = number_in(shown("d_vx_lb"));
    const double vy = number_in(shown("d_vy_lb"));
    const double vz = number_in(shown("d_vz_lb"));
    const double speed = std::sqrt(vx * vx + vy * vy + vz * vz);
    EXPECT_GT(speed, 7000.0) << "orbital speed, m/s";
    EXPECT_LT(speed, 8000.0);
    EXPECT_EQ(shown("d_apowered_lb"), "Ant current:  Yes") << "the antenna is fed";
    EXPECT_TRUE(shown("d_poss_lb").startsWith("PVT Stat: ")) << shown("d_poss_lb").toStdString();
    EXPECT_NE(shown("d_poss_lb"), "PVT Stat: No pos");
    const double volts = number_in(shown("d_voltage_lb"));
    EXPECT_GE(volts, 3.2);
    EXPECT_LE(volts, 3.4);

    // The chart: fifteen bars, each a tracked satellite's C/N0.
    for (std::size_t k = 0; k < decoder->rxch().size(); ++k) {
        const double height = decoder->rxch()[k]->rect().height();
        EXPECT_GE(height, 25.0) << "channel " << k;
        EXPECT_LE(height, 50.0) << "channel " << k;
        const int prn = decoder->prn()[k]->text().toInt();
        EXPECT_GE(prn, 1) << "channel " << k;
        EXPECT_LE(prn, 32) << "channel " << k;
        EXPECT_EQ(decoder->cn0()[k]->text().toInt(), static_cast<int>(height)) << "channel " << k;
    }
    EXPECT_EQ(shown("d_lat_lb"), "Lat: ") << "no LLH_POS frame yet";

    // The configurator selects LLH_POS; the simulator confirms and switches.
    configurator->findChild<QComboBox*>("com2_msg_select")->setCurrentText("LLH_POS");
    QTest::mouseClick(configurator->findChild<QPushButton*>("send_message_bt"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return status_area().contains("UART1 masks: 3F3F, UART2 message: 1, period: 1 s"); },
        5000))
        << status_area().toStdString();
    EXPECT_TRUE(status_area().contains("Serial number: E2E1, Model: 3 Flight Model"))
        << "the settings sent at start were waiting for the configurator";
    ASSERT_TRUE(shows("message_lb", "Uart2 Message:    1 - LLH Position, Period: 1 s"));
    ASSERT_TRUE(shows_prefix("d_lat_lb", "lat: "));
    const double lat = number_in(shown("d_lat_lb"));
    const double lon = number_in(shown("d_lon_lb"));
    const double h = number_in(shown("d_h_lb"));
    EXPECT_LE(std::fabs(lat), 82.7) << "within the inclination's reach";
    EXPECT_LE(std::fabs(lon), 180.0);
    EXPECT_GT(h, 490e3);
    EXPECT_LT(h, 525e3);

    // A bad command is answered as an error in the status area.
    configurator->findChild<QComboBox*>("com2_msg_select")->setCurrentText("ECEF_POS");
    auto* period = configurator->findChild<QLineEdit*>("com2_period_entry");
    period->setText("abc");
    QTest::mouseClick(configurator->findChild<QPushButton*>("send_message_bt"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return status_area().contains("Error: Out of range: period \"abc\""); }, 5000))
        << status_area().toStdString();
    // A command accepted after it (LNA 2 off) makes the receiver report its
    // settings, the message selection among them: that report comes after
    // any the rejected command could have caused, and shows what the
    // receiver holds then, whether a change was reported or not.
    configurator->findChild<QCheckBox*>("antenna_lna2_cb")->setChecked(false);
    QTest::mouseClick(configurator->findChild<QPushButton*>("send_antenna_bt"), Qt::LeftButton);
    ASSERT_TRUE(shows("antenna_lb", "Antenna Voltage: ON,  LNA 1"))
        << shown("antenna_lb").toStdString() << status_area().toStdString();
    EXPECT_EQ(shown("message_lb").toStdString(), "Uart2 Message:    1 - LLH Position, Period: 1 s")
        << "a rejected command changes nothing";
}

}  // namespace
