// Both windows filled with the widest values the receiver can send, for a
// look and a screenshot: the decoder on a pseudo-terminal fed the widest
// frames with a log running, the configurator on another with the widest
// command sent and its status area filled with lines as wide as it holds. Saves each window's
// picture to decoder_window.png and configurator_window.png in the working directory after a
// second, then stays up for the given seconds (default 5) so that the whole screen can be taken
// too.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>

#include "common/nmea_checksum.h"
#include "configurator/configurator_window.h"
#include "decoder/decoder_window.h"
#include "tests/common/pty_pair.h"  // the receivers' ends of two pseudo-terminals (test helper)
#include "tests/fault/widest_frames.h"

namespace {

QByteArray bytes_of(const kestrin_test::Bytes& frame) {
    return QByteArray(reinterpret_cast<const char*>(frame.data()),
                      static_cast<qsizetype>(frame.size()));
}

void open_port(QWidget& window, const QString& device) {
    auto* list = window.findChild<QComboBox*>("com_select");
    list->setCurrentIndex(list->findText(device));
    window.findChild<QPushButton*>("com_open_bt")->click();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
    kestrin_test::PtyPair binary;
    kestrin_test::PtyPair nmea;

    kestrin::DecoderWindow decoder(
        {{binary.path(), "pty", "n/a"}},
        [] { return QStringLiteral("/tmp/bench session of the flight model, night run 3.csv"); },
        {});
    decoder.move(0, 0);
    decoder.show();
    open_port(decoder, binary.path());
    decoder.findChild<QPushButton*>("log_bt")->click();
    const auto& error = kestrin_test::widest_error;
    binary.send(bytes_of(kestrin_test::widest_settings) + bytes_of(error) + bytes_of(error) +
                bytes_of(error) + bytes_of(kestrin_test::widest_llh) +
                bytes_of(kestrin_test::make_widest_status()));

    kestrin::ConfiguratorWindow configurator({{nmea.path(), "pty", "n/a"}});
    configurator.move(560, 0);
    configurator.show();
    open_port(configurator, nmea.path());
    configurator.findChild<QComboBox*>("com2_msg_select")
        ->setCurrentText("ECEF_POS_VELOCITY_STATUS");
    configurator.findChild<QLineEdit*>("com2_period_entry")->setText("600");
    configurator.findChild<QPushButton*>("send_message_bt")->click();
    nmea.send(
        "$GPRXI,Receiver started, firmware 2.4.1, channels 15*00\r\n"
        "$GPRXL,*7D\r\n$GPRXI,abc*18\r\n$GPRXE,abc*14\r\n$GPRXL,*7D\r\n");
    // Then more lines than the area shows at once, each as wide as it holds
    // (58 characters, "Error: " included), so that it scrolls.
    const std::string wide =
        "W0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < 16; ++i) {
        const bool error_line = i % 3 == 2;
        const std::string sentence =
            error_line ? "$GPRXE," + wide.substr(0, 51) : "$GPRXI," + wide.substr(0, 58);
        nmea.send(QByteArray::fromStdString(kestrin::add_nmea_chacksum(sentence + "*")));
    }

    QTimer::singleShot(1000, &app, [&] {
        decoder.grab().save(QStringLiteral("decoder_window.png"));
        configurator.grab().save(QStringLiteral("configurator_window.png"));
    });
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    return QApplication::exec();
}
