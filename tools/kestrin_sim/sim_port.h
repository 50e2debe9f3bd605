#pragma once
// One UART of the simulated receiver: a serial port through Qt SerialPort at
// 9600 baud, or the master side of a pseudo-terminal. Neither ever blocks;
// the simulator's timer calls service() on every tick.
#include <QByteArray>
#include <QString>
#include <memory>
#include <string>

namespace kestrin::sim {

class SimPort {
  public:
    virtual ~SimPort() = default;
    // What has arrived since the last call; possibly nothing.
    virtual QByteArray read() = 0;
    // Queues bytes to send.
    virtual void write(const QByteArray& bytes) = 0;
    // Moves queued bytes on; called on every tick.
    virtual void service() {}
    // True once the port has failed (device gone); error() says why.
    virtual bool failed() const = 0;
    virtual QString error() const = 0;
};

// nullptr and a one-line reason when the port cannot be opened.
std::unique_ptr<SimPort> open_serial_port(const QString& name, QString& error);
// A new pseudo-terminal; slave_path is what a program opens.
std::unique_ptr<SimPort> open_pty_port(std::string& slave_path, QString& error);

}  // namespace kestrin::sim
