// Kestrin_Configurator: sends the receiver its command sentences and shows
// its status sentences. No arguments, no settings.
#include <QApplication>

#include "common/console_close.h"
#include "common/unicode_io.h"
#include "configurator/configurator_window.h"

int main(int argc, char* argv[]) {
    const kestrin::Utf8Arguments utf8_arguments(argc, argv);
    QApplication app(argc, argv);
    kestrin::ConfiguratorWindow root(kestrin::list_serial_ports());
    root.show();
    kestrin::close_with_console(&root);
    const int status = QApplication::exec();
    kestrin::close_with_console(nullptr);
    return status;
}
