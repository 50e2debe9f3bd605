#pragma once
// The real decoder window with a recorded console, a chosen log path and a
// port list the test makes up; frames in real bytes.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crc8.h"
#include "decoder_window.h"
#include "pty_pair.h"

namespace kestrin_test {

inline QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// 0x70, length, payload, CRC-8: a good frame around the payload.
inline QByteArray frame(const QByteArray& payload) {
    QByteArray f;
    f.append(char(0x70));
    f.append(char(payload.size() + 3));
    f.append(payload);
    f.append(char(kestrin::crc8(reinterpret_cast<const std::uint8_t*>(f.constData()),
                                static_cast<std::size_t>(f.size()))));
    return f;
}

// Receiver frames, byte for byte: a settings report, an LLH_POS frame, an
// ECEF_POS_VELOCITY frame and an ECEF_POS_VELOCITY_STATUS frame.
inline const QByteArray settings_a001 = hex("70 0C 41 30 30 31 03 04 01 00 01 73");
inline const QByteArray llh_frame =
    hex("70 17 00 00 00 00 18 55 2C 00 00 00 19 00 00 C0 F8 B1 04 00 06 77 B5");
inline const QByteArray velocity_frame =
    hex("70 23 00 00 00 00 18 55 2C 80 E0 BA 3C C0 BF BD F0 00 70 C6 4B 08 05 00 FD FF 80 "
        "00 00 00 0E 00 0A 78 FC");
inline const QByteArray status_frame =
    hex("70 43 00 00 00 00 18 55 2C 80 E0 BA 3C C0 BF BD F0 00 70 C6 4B 08 05 00 FD FF 80 "
        "00 00 00 0E 00 0A 78 1F 6D 05 C0 0C A8 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
        "00 00 00 00 00 00 00 00 00 00 A5 F9 C8");

inline const std::string llh_record =
    " 345600.000000000, 300,  50.00000000, -14.50000000,  300.2500000,  1.50, 3, 7, 1, 1";
inline const std::string status_record =
    " 345600.000000000, 300,  3980000.500, -1000000.250,  4966000.000,  2.00, 2, 5, 0, 0 ,  "
    "-1.500,    0.250,    7.000,  2.50, 120.0,31, 45.00, 1, 0,  5, 0.00, 1, 1, 12, 40.00, 0, "
    "1,  0, 0.00, 0, 0,  0, 0.00, 0, 0,  0, 0.00, 0, 0,  0, 0.00, 0, 0,  0, 0.00, 0, 0,  0, "
    "0.00, 0, 0,  0, 0.00, 0, 0,  0, 0.00, 0, 0,  0, 0.00, 0, 0,  0, 0.00, 0, 0,  0, 0.00, 0, "
    "0,  0, 0.00, 0, 0, 3.30,  -3";

class DecoderWindowTest : public ::testing::Test {
  protected:
    void make_window(const std::vector<QString>& devices) {
        std::vector<kestrin::PortRecord> ports;
        for (const QString& d : devices) {
            ports.push_back({d, QStringLiteral("test port"), QStringLiteral("n/a")});
        }
        window = std::make_unique<kestrin::DecoderWindow>(
            ports, [this] { return ++chooser_calls, log_path; },
            [this](const std::string& line) {
                console.push_back(line);
                if (on_line) {
                    on_line(line);
                }
            });
    }

    QLabel* label(const char* name) const { return window->findChild<QLabel*>(name); }
    QString text(const char* name) const { return label(name)->text(); }
    QPushButton* button(const char* name) const { return window->findChild<QPushButton*>(name); }
    QComboBox* com_select() const { return window->findChild<QComboBox*>("com_select"); }

    // Chooses the port and presses "Open COM".
    void open(const QString& device) {
        com_select()->setCurrentIndex(com_select()->findText(device));
        button("com_open_bt")->click();
    }

    // Serves the event loop until the label shows the text.
    bool shows(const char* name, const QString& want, int ms = 2000) {
        return QTest::qWaitFor([&] { return text(name) == want; }, ms);
    }

    std::vector<std::string> console_since(std::size_t from) const {
        return {console.begin() + static_cast<std::ptrdiff_t>(from), console.end()};
    }

    std::vector<std::string> console;
    std::function<void(const std::string&)> on_line;  // sees each line as it is printed
    QString log_path;
    int chooser_calls = 0;
    std::unique_ptr<kestrin::DecoderWindow> window;
};

}  // namespace kestrin_test
