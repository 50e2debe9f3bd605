#pragma once
// The configurator's one window: the serial port, antenna and message
// controls, the last command sent and the receiver's status sentences.
//
// Widgets carry their names as object names ("com_select", "status_txt",
// "Message_frame", ...). The handlers are public so the buttons, the timer
// and tests drive the same code; what a command or a received line means is
// decided by the plain C++ core (command_set.h, status_listener.h).
#include <QTextCharFormat>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/console.h"
#include "common/serial_link.h"
#include "common/window_scaffold.h"
#include "configurator/command_set.h"
#include "configurator/status_listener.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace kestrin {

// The areas of the six frames that widgets are placed in.
struct ConfiguratorFrames {
    QWidget* com = nullptr;
    QWidget* antenna = nullptr;
    QWidget* message = nullptr;
    QWidget* last_cmd = nullptr;
    QWidget* status = nullptr;
    QWidget* logo = nullptr;
};

class ConfiguratorWindow : public QWidget {
    Q_OBJECT
  public:
    // Prints the banner and the port list through `console`, builds the
    // window and starts polling. `ports` is what the product gets from
    // list_serial_ports(); it is sorted here again.
    explicit ConfiguratorWindow(std::vector<PortRecord> ports, ConsoleSink console = &console_line,
                                QWidget* parent = nullptr);

    // "Open COM": opens the chosen port. With the link open on another port
    // (or failed) that one is closed first; on the port in use it stays open.
    void open_com();
    void on_closing();
    void reset_receiver();
    void factory_reset();
    void send_antenna();
    void send_message();
    // Handles every line the link has ready, then re-arms itself 5 ms later.
    void com_handling();
    // Focus-out check of the period entry; always accepts.
    bool com2_period_validate();

    // The command values as the widgets hold them now.
    CommandValues command_values() const;
    // Appends one status text at the end of the area in its style and
    // scrolls it into view.
    void show_status(const std::string& text, StatusStyle style);

    SerialLink& link() { return ser_; }
    const QTimer& poll_timer() const { return poll_timer_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build_port_row(const QStringList& com_list);
    // The check boxes of one frame, in table order.
    void add_check_boxes(QWidget* ConfiguratorFrames::*frame);
    void build_message_frame();
    void build_status_area();
    void show_com_status();
    void send(const std::string& sentence);
    void handle_line(const QByteArray& line);
    // A read or write on the open link failed: close it and say so once.
    void drop_failed_link();

    ConsoleSink console_;
    SerialLink ser_;
    ConfiguratorFrames frames_;
    QTimer poll_timer_;
    QTextCharFormat normal_format_;
    QTextCharFormat error_format_;

    QComboBox* com_select_ = nullptr;
    QLabel* com_status_lb_ = nullptr;
    // Each check box with the command value it sets.
    std::vector<std::pair<int CommandValues::*, QCheckBox*>> check_boxes_;
    QLineEdit* com2_period_entry_ = nullptr;
    QComboBox* com2_msg_select_ = nullptr;
    QLineEdit* last_cmd_entry_ = nullptr;
    QPlainTextEdit* status_txt_ = nullptr;
};

}  // namespace kestrin
