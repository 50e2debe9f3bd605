// Kestrin_Configurator: sends the receiver its command sentences and shows
// its status sentences. No arguments, no settings.
#include <QApplication>

#include "configurator_window.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    kestrin::ConfiguratorWindow root(kestrin::list_serial_ports());
    root.show();
    return QApplication::exec();
}
