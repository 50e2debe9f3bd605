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

#include "decoder/crc8.h"
#include "decoder/decoder_window.h"
#include "tests/common/pty_pair.h"
#include "tests/decoder/example_frames.h"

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

inline QByteArray bytes_of(const Bytes& frame) {
    return QByteArray(reinterpret_cast<const char*>(frame.data()),
                      static_cast<qsizetype>(frame.size()));
}

// The worked receiver frames, byte for byte: a settings report, an LLH_POS
// frame, an ECEF_POS_VELOCITY frame and an ECEF_POS_VELOCITY_STATUS frame.
inline const QByteArray settings_a001 = bytes_of(settings_report);
inline const QByteArray llh_frame = bytes_of(llh_pos);
inline const QByteArray velocity_frame = bytes_of(ecef_pos_velocity);
inline const QByteArray status_frame = bytes_of(ecef_pos_velocity_status);

inline const std::string& llh_record = llh_pos_record;
// The log is written as text: each record ends in the platform's line end.
#ifdef _WIN32
inline const std::string eol = "\r\n";
#else
inline const std::string eol = "\n";
#endif
inline const std::string& status_record = ecef_pos_velocity_status_record;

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

    // Serves the event loop until the label shows the text. The limit only
    // ends a failing wait: on a loaded machine, and under Wine, the bytes
    // reach the window seconds late (2 s was seen to be too short).
    bool shows(const char* name, const QString& want, int ms = 10000) {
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
