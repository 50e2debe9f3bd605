#pragma once
// The one window of Kestrin_Bdecoder: the port controls, the log toggle, the
// receiver's settings, navigation data, the channel chart and the error list.
// It owns the program-wide objects (serial link, frame reader state, display
// fields, log holder) and the polling routine that feeds received bytes to
// the decoder core.
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/serial_link.h"
#include "common/window_scaffold.h"
#include "decoder/decoder_display.h"
#include "decoder/frame_reader.h"
#include "decoder/measurement_log.h"

class QComboBox;
class QGraphicsRectItem;
class QGraphicsScene;
class QGraphicsSimpleTextItem;
class QLabel;
class QPushButton;

namespace kestrin {

// The areas of the seven frames that widgets are placed in.
struct DecoderFrames {
    QWidget* com = nullptr;
    QWidget* log = nullptr;
    QWidget* rx_settings = nullptr;
    QWidget* data = nullptr;
    QWidget* ch = nullptr;
    QWidget* error = nullptr;
    QWidget* logo = nullptr;
};

class DecoderWindow : public QWidget {
    Q_OBJECT
  public:
    // Returns the path chosen for the log file, empty when cancelled.
    using SaveFileChooser = std::function<QString()>;

    // The product passes list_serial_ports(), the save dialog and the console;
    // tests pass their own (a pseudo-terminal, a fixed path, a recorder).
    DecoderWindow(std::vector<PortRecord> ports, SaveFileChooser choose_log_file,
                  ConsoleSink console, QWidget* parent = nullptr);
    ~DecoderWindow() override;

    // The save dialog of the product: default suffix ".csv", CSV then all files.
    static QString ask_log_file(QWidget* parent);

    // "Open COM" (serial_link.h's open_com): the port in use stays open;
    // any other link is closed, then the chosen port opened.
    void open_com();
    // The log button: starts logging to a chosen file, or stops. A cancelled
    // choice, or a file that cannot be opened, leaves the log idle.
    void log_measurement();
    // The close request: closes the link, then the log, then the window.
    void on_closing();
    // One poll: feeds every byte that has arrived to the frame reader, shows
    // what the frames changed, and re-arms itself 1 ms later.
    void com_handling();

    // For tests and measurements.
    const SerialLink& ser() const { return ser_; }
    const ComState& cs() const { return cs_; }
    const Logging& logf() const { return logf_; }
    const DecoderDisplay& display() const { return display_; }
    QGraphicsScene* chart() const { return chart_; }
    const std::array<QGraphicsRectItem*, channel_count>& rxch() const { return rxch_; }
    const std::array<QGraphicsSimpleTextItem*, channel_count>& cn0() const { return cn0_; }
    const std::array<QGraphicsSimpleTextItem*, channel_count>& prn() const { return prn_; }
    std::uint64_t bytes_fed() const { return bytes_fed_; }
    const QTimer& poll_timer() const { return poll_; }

    // Chart geometry, canvas pixels.
    static constexpr int c_width = 500;
    static constexpr int c_height = 120;

  signals:
    // Emitted after a poll has put new texts on the labels or the chart.
    void shown();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    struct ShownField {
        std::string DecoderDisplay::*field;
        FieldLabel* label;
    };

    void build_widgets();
    void build_chart();
    void show_display();
    void show_channel(std::size_t ch);
    void show_com_status();
    void link_failed();
    void stop_log();

    SaveFileChooser choose_log_file_;
    ConsoleSink console_;
    std::vector<PortRecord> ports_;

    SerialLink ser_;
    ComState cs_;
    Logging logf_;
    DecoderDisplay display_;  // what decoding wrote
    DecoderDisplay shown_;    // what the labels and the chart show
    QTimer poll_;
    bool closed_ = false;
    std::uint64_t bytes_fed_ = 0;

    DecoderFrames frames_;
    QComboBox* com_select_ = nullptr;
    QLabel* com_status_lb_ = nullptr;
    QPushButton* com_open_bt_ = nullptr;
    QPushButton* log_bt_ = nullptr;
    FieldLabel* log_fname_lb_ = nullptr;
    std::vector<ShownField> field_labels_;

    QGraphicsScene* chart_ = nullptr;
    std::array<QGraphicsRectItem*, channel_count> rxch_{};
    std::array<QGraphicsSimpleTextItem*, channel_count> cn0_{};
    std::array<QGraphicsSimpleTextItem*, channel_count> prn_{};
};

}  // namespace kestrin
