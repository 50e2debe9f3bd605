// The Windows half of the end-to-end run under Wine (end_to_end.py): both
// windows on the real Windows platform, on the COM ports that carry
// kestrin_sim's two UARTs. The decoder window shows the frames and logs
// them; the configurator window sends a command and shows the answer. The
// script compares the log with kestrin_decode's records afterwards.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "configurator/configurator_window.h"
#include "decoder/decoder_window.h"

namespace {

TEST(WindowsOnComPorts, DecoderLogsAndConfiguratorIsAnswered) {
    const QString binary = qEnvironmentVariable("KESTRIN_E2E_BINARY");
    const QString nmea = qEnvironmentVariable("KESTRIN_E2E_NMEA");
    const QString log = qEnvironmentVariable("KESTRIN_E2E_LOG");
    const QString ready = qEnvironmentVariable("KESTRIN_E2E_READY");
    const QString done = qEnvironmentVariable("KESTRIN_E2E_DONE");
    if (binary.isEmpty()) {
        GTEST_SKIP() << "run by tests/wine/end_to_end.py, which provides the ports";
    }
    std::vector<std::string> console;
    const auto print = [&](const std::string& line) { console.push_back(line); };
    kestrin::DecoderWindow decoder(
        {{binary, "sim", "n/a"}}, [&] { return log; }, print);
    kestrin::ConfiguratorWindow configurator({{nmea, "sim", "n/a"}}, print);
    decoder.show();
    configurator.show();
    for (QWidget* w : {static_cast<QWidget*>(&decoder), static_cast<QWidget*>(&configurator)}) {
        w->findChild<QComboBox*>("com_select")->setCurrentIndex(0);
        QTest::mouseClick(w->findChild<QPushButton*>("com_open_bt"), Qt::LeftButton);
    }
    ASSERT_TRUE(decoder.ser().is_open());
    ASSERT_TRUE(configurator.link().is_open());
    auto* log_bt = decoder.findChild<QPushButton*>("log_bt");
    QTest::mouseClick(log_bt, Qt::LeftButton);
    ASSERT_EQ(log_bt->text(), "Stop");
    ASSERT_TRUE(QFile(ready).open(QIODevice::WriteOnly));

    // The simulator's own message selection, so that the answer changes
    // nothing on UART 2 while the others record it.
    configurator.findChild<QComboBox*>("com2_msg_select")
        ->setCurrentText("ECEF_POS_VELOCITY_STATUS");
    QTest::mouseClick(configurator.findChild<QPushButton*>("send_message_bt"), Qt::LeftButton);
    const auto status = [&] {
        return configurator.findChild<QPlainTextEdit*>("status_txt")->toPlainText();
    };
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return status().contains("UART1 masks: 3F3F, UART2 message: 4, period: 1 s"); },
        30000))
        << status().toStdString();

    const auto shown = [&](const char* name) { return decoder.findChild<QLabel*>(name)->text(); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("d_temp_lb") != "Temperature: "; }, 60000))
        << "no frame shown";
    EXPECT_TRUE(shown("d_x_lb").contains(QLatin1Char('.'))) << shown("d_x_lb").toStdString();

    // The script stops the stream, then says so with the number of bytes it
    // passed on to the window's port; the window logs to the end, every one
    // of them fed to its frame reader.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(done); }, 180000));
    QFile passed_file(done);
    ASSERT_TRUE(passed_file.open(QIODevice::ReadOnly));
    bool is_number = false;
    const qulonglong passed = passed_file.readAll().trimmed().toULongLong(&is_number);
    ASSERT_TRUE(is_number);
    EXPECT_TRUE(QTest::qWaitFor([&] { return decoder.bytes_fed() == passed; }, 60000))
        << decoder.bytes_fed() << " of the " << passed << " bytes passed on";
    QTest::mouseClick(log_bt, Qt::LeftButton);
    EXPECT_EQ(log_bt->text(), "Log Data");
    for (const std::string& line : console) {
        EXPECT_EQ(line.find("failed"), std::string::npos) << line;
    }
}

}  // namespace
