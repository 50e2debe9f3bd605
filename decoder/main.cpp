// Kestrin_Bdecoder: shows what the receiver's binary output on UART 2 says.
#include <QApplication>

#include "common/console_close.h"
#include "common/serial_link.h"
#include "common/unicode_io.h"
#include "decoder/decoder_window.h"

int main(int argc, char** argv) {
    const kestrin::Utf8Arguments utf8_arguments(argc, argv);
    QApplication app(argc, argv);
    // The window deletes itself when closed; the event loop then returns.
    auto* root = new kestrin::DecoderWindow(kestrin::list_serial_ports(), {}, {});
    root->setAttribute(Qt::WA_DeleteOnClose);
    root->show();
    // Closing the console beside the window closes the window, and its log.
    kestrin::close_with_console(root);
    const int status = app.exec();
    kestrin::close_with_console(nullptr);
    return status;
}
