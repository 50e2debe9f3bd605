// Kestrin_Bdecoder: shows what the receiver's binary output on UART 2 says.
#include <QApplication>

#include "decoder_window.h"
#include "serial_link.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The window deletes itself when closed; the event loop then returns.
    auto* root = new kestrin::DecoderWindow(kestrin::list_serial_ports(), {}, {});
    root->setAttribute(Qt::WA_DeleteOnClose);
    root->show();
    return app.exec();
}
