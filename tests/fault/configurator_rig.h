#pragma once
// The real configurator window with a recorded console and a port list the
// test makes up.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <string>
#include <vector>

#include "configurator/configurator_window.h"

namespace kestrin_test {

struct ConfiguratorRig {
    explicit ConfiguratorRig(const std::vector<QString>& devices)
        : window(records(devices), [this](const std::string& line) { console.push_back(line); }) {}

    static std::vector<kestrin::PortRecord> records(const std::vector<QString>& devices) {
        std::vector<kestrin::PortRecord> ports;
        for (const QString& d : devices) {
            ports.push_back({d, QStringLiteral("test port"), QStringLiteral("n/a")});
        }
        return ports;
    }

    template <typename W>
    W* get(const char* name) {
        return window.findChild<W*>(QString::fromLatin1(name));
    }
    // Chooses the port and presses "Open COM".
    void open(const QString& device) {
        auto* list = get<QComboBox>("com_select");
        list->setCurrentIndex(list->findText(device));
        get<QPushButton>("com_open_bt")->click();
    }
    QString status_text() { return get<QPlainTextEdit>("status_txt")->toPlainText(); }
    QString com_status() { return get<QLabel>("com_status_lb")->text(); }

    std::vector<std::string> console;  // before the window: it prints while being built
    kestrin::ConfiguratorWindow window;
};

}  // namespace kestrin_test
