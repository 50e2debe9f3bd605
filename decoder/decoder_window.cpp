/*
 * Builds the decoder's window from layout tables and keeps it up to date from a timer. Each run of
 * com_handling reads the waiting bytes from ser_, feeds them to the frame reader state cs_ and
 * passes each finished frame to msg_dec, which updates display_ and the log. show_display then
 * compares display_ with shown_, the copy of what is on screen, and touches just the widgets that
 * differ. The constructor must build the widgets and the chart before the first run. on_closing
 * ends the polling and closes the link and the log.
 */
#include "decoder/decoder_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStandardPaths>
#include <iterator>

#include "common/console.h"
#include "common/window_icon.h"

namespace kestrin {

namespace {

const char* const window_title = "Kestrin Binary Messages Decoder";

constexpr int link_read_timeout_ms = 200;
// This is the pause between the end of one run and the start of the next, since the timer is
// single-shot and re-armed by com_handling.
constexpr int poll_interval_ms = 1;
// Used both to make the buttons and to measure whether their captions fit, so the two cannot drift
// apart.
constexpr int button_chars = 20;

// These captions are also the logging state: log_measurement compares the button's text with the
// idle one to decide between start and stop.
const QString log_idle_caption = QStringLiteral("Log Data");
const QString log_active_caption = QStringLiteral("Stop");

// The seven frames, top to bottom, from grid row 1 (row 0 stays empty).
// Ch_frame follows its canvas.
constexpr FrameSpec<DecoderFrames> frame_specs[] = {
    {{"Com_frame", "Serial Port", 500, 80, 0}, &DecoderFrames::com},
    {{"Log_frame", "Data Logger", 500, 80, 0}, &DecoderFrames::log},
    {{"Rx_settings_frame", "Receiver Settings", 500, 100, 5}, &DecoderFrames::rx_settings},
    {{"Data_frame", "Navigation Data", 500, 170, 5}, &DecoderFrames::data},
    {{"Ch_frame", "Channel Status", 500, 0, 5}, &DecoderFrames::ch},
    {{"Error_frame", "Error Messages", 500, 80, 5}, &DecoderFrames::error},
    {{"Logo_frame", nullptr, 500, 40, 0}, &DecoderFrames::logo},
};
// Labels bound to a display field; the initial text is the field's own. A
// label reaches to the next column (`next_x`) or, at 0, to the frame's edge;
// `widest` is the longest text decoding can put there, which the window
// font must fit (none: a longer text is shown cut, whole in its tooltip).
struct LabelSpec {
    const char* name;
    int x;
    int y;
    // A member pointer rather than a text, so the same entry can address the field in display_ and
    // in shown_.
    std::string DecoderDisplay::*field;
    int next_x;
    const char* widest;
};
struct LabelGroup {
    QWidget* DecoderFrames::*frame;
    // The tables differ in length, so a group holds a range; end is one past the last label.
    const LabelSpec* begin;
    const LabelSpec* end;
    int row_pitch;  // the distance from one row of labels to the next
};
const LabelSpec log_labels[] = {
    {"log_lb", 5, 40, &DecoderDisplay::log_msg, 0, nullptr},
};
// The doubled backslashes put the four characters \x9F into the text as they stand, so the serial
// number is measured at 4 * 4 = 16 characters.
const LabelSpec rx_settings_labels[] = {
    {"sn_lb", 5, 5, &DecoderDisplay::sn_status, 0,
     "Serial Number:      SN\\x9F\\x9F\\x9F\\x9F,  Model: 2 - Orbital Simulation"},
    {"antenna_lb", 5, 30, &DecoderDisplay::antenna_status, 0, "Antenna Voltage: OFF, LNA 2"},
    {"message_lb", 5, 55, &DecoderDisplay::message_status, 0,
     "Uart2 Message:    4 - ECEF Position & Velocity & Status, Period: 65535 s"},
};
const LabelSpec error_labels[] = {
    {"error1_lb", 5, 5, &DecoderDisplay::error1, 0, "4: FPGA_COMM_ERROR"},
    {"error2_lb", 5, 20, &DecoderDisplay::error2, 0, "4: FPGA_COMM_ERROR"},
    {"error3_lb", 5, 35, &DecoderDisplay::error3, 0, "4: FPGA_COMM_ERROR"},
};
// next_x repeats the x of the label to the right: d_lat_lb starts at 5 and ends at 150, where
// d_lon_lb starts. Moving a label therefore means changing its left neighbour too.
const LabelSpec data_labels[] = {
    {"d_wn_lb", 5, 5, &DecoderDisplay::d_wn, 150, "Week Numbe: 1023"},
    {"d_tow_lb", 150, 5, &DecoderDisplay::d_tow, 0, "Time of Week: 1048575.999999985 s"},
    {"d_lat_lb", 5, 25, &DecoderDisplay::d_lat, 150, "lat:   -255.99999988 deg"},
    {"d_lon_lb", 150, 25, &DecoderDisplay::d_lon, 300, "lon:   -255.99999988 deg"},
    {"d_h_lb", 300, 25, &DecoderDisplay::d_h, 0, "h:   4194303.7500000 m"},
    {"d_x_lb", 5, 45, &DecoderDisplay::d_x, 150, "x:   -8388608.000 m"},
    {"d_y_lb", 150, 45, &DecoderDisplay::d_y, 300, "y:   -8388608.000 m"},
    {"d_z_lb", 300, 45, &DecoderDisplay::d_z, 0, "z:   -8388608.000 m"},
    {"d_vx_lb", 5, 65, &DecoderDisplay::d_vx, 150, "vx:   -16384.000 m/s"},
    {"d_vy_lb", 150, 65, &DecoderDisplay::d_vy, 300, "vy:   -16384.000 m/s"},
    {"d_vz_lb", 300, 65, &DecoderDisplay::d_vz, 0, "vz:   -16384.000 m/s"},
    {"d_poss_lb", 5, 85, &DecoderDisplay::d_poss, 150, "PVT Stat: Verif GPS pos"},
    {"d_pvtsat_lb", 150, 85, &DecoderDisplay::d_pvtsat, 300, "PVT Sat: 15"},
    {"d_pdop_lb", 300, 85, &DecoderDisplay::d_pdop, 400, "PDOP: 63.75"},
    {"d_gdop_lb", 400, 85, &DecoderDisplay::d_gdop, 0, "GDOP: 63.75"},
    {"d_apowered_lb", 5, 105, &DecoderDisplay::d_apowered, 150, "Ant current:  Yes"},
    {"d_propagt_lb", 150, 105, &DecoderDisplay::d_propagt, 0, "Propag. time: >=600"},
    {"d_voltage_lb", 5, 125, &DecoderDisplay::d_voltage, 150, "Supply Voltage: 5.08 V"},
    {"d_current_lb", 150, 125, &DecoderDisplay::d_current, 300, "Supply Current: 255 mA"},
    {"d_temp_lb", 300, 125, &DecoderDisplay::d_temp, 0, "Temperature: -63.5 C"},
};
// The last number repeats the y step of the group's table (5, 25, 45 gives 20) and must change
// with it. The log group has a single row, hence 0.
const LabelGroup label_groups[] = {
    {&DecoderFrames::log, std::begin(log_labels), std::end(log_labels), 0},
    {&DecoderFrames::rx_settings, std::begin(rx_settings_labels), std::end(rx_settings_labels), 25},
    {&DecoderFrames::error, std::begin(error_labels), std::end(error_labels), 15},
    {&DecoderFrames::data, std::begin(data_labels), std::end(data_labels), 20},
};

// Serves both the font fitting and the creation of the labels, so a text is measured against the
// same room its label is given.
int room_of(const LabelSpec& spec, QWidget* DecoderFrames::*frame) {
    return room_in(frame_specs, frame, spec.x, spec.next_x);
}

// The buttons, which must fit before the widget to their right or the
// frame's edge with their widest caption.
struct ButtonSpec {
    const char* name;
    int x;
    int y;
    QWidget* DecoderFrames::*frame;
    int next_x;
};
constexpr ButtonSpec com_open_spec = {"com_open_bt", 350, 5, &DecoderFrames::com, 0};
// The 150 is where the log file's name begins, in the same row.
constexpr ButtonSpec log_spec = {"log_bt", 5, 5, &DecoderFrames::log, 150};

TextRoom button_room(const ButtonSpec& spec, const QString& caption) {
    return {TextRoom::button, caption, room_in(frame_specs, spec.frame, spec.x, spec.next_x),
            button_chars};
}

// The widest texts of the window, each with the room it has.
std::vector<TextRoom> widest_texts() {
    // The log button is measured with its idle caption, the longer of its two.
    std::vector<TextRoom> texts = {
        button_room(com_open_spec, QStringLiteral("Open COM")),
        button_room(log_spec, log_idle_caption),
    };
    for (const LabelGroup& group : label_groups) {
        for (const LabelSpec* spec = group.begin; spec != group.end; ++spec) {
            // Labels without a widest text are left out, so they put no limit on the font size.
            if (spec->widest != nullptr) {
                texts.push_back({TextRoom::label, QString::fromUtf8(spec->widest),
                                 room_of(*spec, group.frame), 0, group.row_pitch});
            }
        }
    }
    return texts;
}

// Chart rows and fixed items, canvas pixels.
constexpr double cn0_text_y = 90;
constexpr double prn_text_y = 110;
constexpr int grid_ys[] = {10, 30, 50, 70};
constexpr int grid_x0 = chart_p - 10;
// The grid starts 10 pixels left of the first bar and ends 40 pixels right of the last one,
// whatever channel_count is.
constexpr int grid_x1 = chart_p + 10 + channel_count * chart_s + chart_w;
struct ChartText {
    double x;
    double y;
    const char* text;
};
// The points are text centres. The scale numbers use the y values of grid_ys, and the two captions
// use those of the text rows, so a change there must be repeated here.
constexpr ChartText chart_texts[] = {
    {10, 70, "0"},  {10, 50, "20"},   {10, 30, "40"},
    {10, 10, "60"}, {15, 90, "C/N0"}, {15, 110, "PRN"},
};

// Bar colours by X11 name: Qt's own "green" is the SVG #008000, not the
// full green the chart means.
struct NamedColour {
    const char* name;
    QRgb rgb;
};
constexpr NamedColour bar_colours[] = {
    {"blue", 0x0000ff},
    {"yellow", 0xffff00},
    {"cyan", 0x00ffff},
    {"green", 0x00ff00},
};

QColor bar_colour(const std::string& name) {
    for (const NamedColour& c : bar_colours) {
        if (name == c.name) {
            // QColor ignores the alpha part of a QRgb and makes the colour opaque, so the table
            // can leave it at zero.
            return QColor(c.rgb);
        }
    }
    // A name outside the table is left to Qt's own colour names.
    return QColor(QString::fromStdString(name));
}

QString text_of(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// Puts a text item's centre on the given point, as the chart's texts are
// anchored.
void place_centred(QGraphicsSimpleTextItem* item, const QString& text, QPointF centre) {
    // The text must be set before the position, because the bounding box depends on it. A box 12
    // wide and 10 high centred on (62.5, 90) is placed at (56.5, 85).
    item->setText(text);
    item->setPos(centre - item->boundingRect().center());
}

QPointF channel_text_centre(std::size_t ch, double y) {
    // The middle of the bar: channel 2 gives 50 + 60 + 12.5 = 122.5, halfway between 110 and 135.
    // Dividing by 2.0 keeps the half pixel.
    return {chart_p + static_cast<double>(ch) * chart_s + chart_w / 2.0, y};
}

QRectF bar_rect(const ChannelView& v) {
    // normalized() keeps width and height from being negative, whichever corner comes first.
    return QRectF(QPointF(v.x0, v.y0), QPointF(v.x1, v.y1)).normalized();
}

}  // namespace

DecoderWindow::DecoderWindow(std::vector<PortRecord> ports, SaveFileChooser choose_log_file,
                             ConsoleSink console, QWidget* parent)
    : QWidget(parent),
      choose_log_file_(std::move(choose_log_file)),
      console_(console ? std::move(console) : ConsoleSink(console_line)),
      ports_(std::move(ports)) {
    // From here on the member console_ must be used; the parameter may already have been moved
    // from.
    print_banner(console_, "-///--------------------------", " Kestrin Binary Message Decoder ",
                 "------------------------------");
    // A caller that passes no chooser gets the file dialog, with this window as its parent.
    if (!choose_log_file_) {
        choose_log_file_ = [this] { return ask_log_file(this); };
    }
    // Set before any child exists, because widgets such as com_select_ are sized from their font
    // as they are created.
    setFont(fitted_font(QApplication::font(), widest_texts()));
    build_frames(*this, frame_specs, frames_, 1);
    setWindowTitle(QString::fromLatin1(window_title));
    set_window_icon(*this);

    make_label(frames_.logo, "copytright_lbl", 15, 3, QString::fromStdString(credit_text()));

    // Sorted before both uses, so the console list and the combo box show the ports in the same
    // order.
    sort_port_records(ports_);
    console_(port_list_line(device_names(ports_)));

    build_widgets();
    build_chart();

    // Single-shot, so a slow run delays the next one instead of having timeouts fall due during
    // it.
    poll_.setSingleShot(true);
    poll_.setInterval(poll_interval_ms);
    connect(&poll_, &QTimer::timeout, this, &DecoderWindow::com_handling);
    // The first run finds the link closed and reads nothing; it is there to start the timer.
    com_handling();
}

DecoderWindow::~DecoderWindow() = default;

void DecoderWindow::build_widgets() {
    com_select_ = new QComboBox(frames_.com);
    com_select_->setObjectName(QStringLiteral("com_select"));
    com_select_->setEditable(false);
    com_select_->addItems(device_names(ports_));
    // Filling an empty combo box selects its first entry. Clearing that leaves the choice to the
    // user, and currentText() is empty until one is made.
    com_select_->setCurrentIndex(-1);
    com_select_->adjustSize();
    com_select_->move(10, 5);
    com_status_lb_ = make_label(frames_.com, "com_status_lb", 10, 35, QStringLiteral("---"));
    com_open_bt_ = make_button(frames_.*com_open_spec.frame, com_open_spec.name, com_open_spec.x,
                               com_open_spec.y, QStringLiteral("Open COM"), button_chars);
    connect(com_open_bt_, &QPushButton::clicked, this, &DecoderWindow::open_com);

    log_bt_ = make_button(frames_.*log_spec.frame, log_spec.name, log_spec.x, log_spec.y,
                          log_idle_caption, button_chars);
    connect(log_bt_, &QPushButton::clicked, this, &DecoderWindow::log_measurement);
    log_fname_lb_ = new FieldLabel(frames_.log, "log_fname_lb", 150, 8,
                                   room_in(frame_specs, &DecoderFrames::log, 150, 0), QString());

    for (const LabelGroup& group : label_groups) {
        for (const LabelSpec* spec = group.begin; spec != group.end; ++spec) {
            auto* label =
                new FieldLabel(frames_.*group.frame, spec->name, spec->x, spec->y,
                               room_of(*spec, group.frame), text_of(display_.*spec->field));
            field_labels_.push_back({spec->field, label});
        }
    }
    // The labels were just created from display_ and build_chart draws from it next, so this copy
    // matches the screen. Without it show_display would take unchanged fields for changed ones.
    shown_ = display_;
}

void DecoderWindow::build_chart() {
    chart_ = new QGraphicsScene(0, 0, c_width, c_height, this);
    chart_->setFont(font());
    auto* c = new QGraphicsView(chart_, frames_.ch);
    c->setObjectName(QStringLiteral("c"));
    // View and scene have the same size, and with no frame or scroll bars one scene unit is one
    // pixel of the view.
    c->setFixedSize(c_width, c_height);
    c->setFrameShape(QFrame::NoFrame);
    c->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    c->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    c->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    frames_.ch->layout()->addWidget(c);

    // Creation order is stacking order: bars and their texts, then the grid
    // over the bars, then the axis texts and captions.
    for (std::size_t ch = 0; ch < rxch_.size(); ++ch) {
        const ChannelView& v = display_.channels[ch];
        // The scene owns the items. rxch_, cn0_ and prn_ keep pointers to them so that
        // show_channel can change them in place.
        rxch_[ch] = chart_->addRect(bar_rect(v), QPen(Qt::black), QBrush(bar_colour(v.colour)));
        // Created empty, because place_centred sets the text and the position together.
        cn0_[ch] = chart_->addSimpleText(QString());
        place_centred(cn0_[ch], text_of(v.cn0), channel_text_centre(ch, cn0_text_y));
        prn_[ch] = chart_->addSimpleText(QString());
        place_centred(prn_[ch], text_of(v.prn), channel_text_centre(ch, prn_text_y));
    }
    for (const int y : grid_ys) {
        chart_->addLine(grid_x0, y, grid_x1, y, QPen(Qt::black));
    }
    for (const ChartText& t : chart_texts) {
        place_centred(chart_->addSimpleText(QString()), QString::fromLatin1(t.text),
                      QPointF(t.x, t.y));
    }
}

// Returns the chosen path, or an empty text when the dialog is cancelled, which log_measurement
// takes as "do not log".
QString DecoderWindow::ask_log_file(QWidget* parent) {
    // The dialog opens where the last log went, at first in Documents: the
    // working folder is the program's own, which under Program Files cannot
    // be written.
    static QString last_folder;
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets one: "run" becomes "run.csv".
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.setNameFilters({QStringLiteral("CSV file (*.csv)"), QStringLiteral("All Files (*.*)")});
    dialog.setDirectory(!last_folder.isEmpty()
                            ? last_folder
                            : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    // value(0) gives an empty text for an empty list, where indexing would be out of range.
    const QString chosen = dialog.selectedFiles().value(0);
    if (!chosen.isEmpty()) {
        // Remembered until the program ends and shared by all callers, as the variable is static.
        // A cancelled dialog leaves it unchanged.
        last_folder = QFileInfo(chosen).absolutePath();
    }
    return chosen;
}

void DecoderWindow::open_com() {
    // The qualification is needed: a plain open_com here would name this method, not the shared
    // function.
    kestrin::open_com(ser_, com_select_->currentText(), link_read_timeout_ms, console_);
    show_com_status();
}

void DecoderWindow::show_com_status() {
    // Read from the link itself, so the label is right whether the attempt before it succeeded or
    // not.
    com_status_lb_->setText(ser_.is_open() ? QStringLiteral("Open") : QStringLiteral("---"));
    com_status_lb_->adjustSize();
}

// One button both starts and stops a log. Each way out without an open file goes through stop_log,
// so the caption returns to idle.
void DecoderWindow::log_measurement() {
    if (log_bt_->text() != log_idle_caption) {
        stop_log();
        return;
    }
    // Set before the chooser runs. The dialog has its own event loop, so polling and decoding go
    // on meanwhile, with no log file open yet.
    log_bt_->setText(log_active_caption);
    const QString path = choose_log_file_();
    if (path.isEmpty()) {
        stop_log();  // cancelled: nothing to log to
        return;
    }
    // The name as the user's system writes it: backslashes on Windows.
    const QString shown = QDir::toNativeSeparators(path);
    log_fname_lb_->show_text(shown);
    if (!logf_.open(path.toStdString())) {
        // The reason is put into the message before stop_log closes the holder.
        console_("Log not started: " + printable(shown.toStdString()) + ": " + logf_.error());
        stop_log();
    }
}

// Back to idle: no file, no name, the caption that starts a log.
void DecoderWindow::stop_log() {
    log_fname_lb_->show_text(QString());
    log_bt_->setText(log_idle_caption);
    logf_.close();
}

// Can be called directly or through closeEvent, and does its work once.
void DecoderWindow::on_closing() {
    if (closed_) {
        return;
    }
    // Must be set before close() below, whose close event leads back here; the second pass then
    // returns at once.
    closed_ = true;
    if (ser_.is_open()) {
        ser_.close();
        console_("COM closed");
    }
    logf_.close();
    // com_handling also tests closed_, so a run that comes after this does not start the timer
    // again.
    poll_.stop();
    close();
}

void DecoderWindow::closeEvent(QCloseEvent* event) {
    on_closing();
    event->accept();
}

void DecoderWindow::com_handling() {
    // Returning without re-arming the timer is what ends the polling for good.
    if (closed_) {
        return;
    }
    if (ser_.is_open() && !ser_.failed()) {
        // Everything that has arrived since the last run: at 9600 baud up
        // to ~1 byte per millisecond, more after any timer slip, so taking
        // one byte per run would let a backlog build up.
        const QByteArray bytes = ser_.read_all();
        // A frame may be spread over several runs, as cs_ keeps the partial one between them, and
        // one read may hold several frames.
        for (const char c : bytes) {
            // char may be signed, so the cast restores the byte value: 0x9F must arrive as 159,
            // not as -97.
            if (frame_reader_step(cs_, static_cast<std::uint8_t>(c)) != FrameStep::frame_ready) {
                continue;
            }
            const bool made_record =
                msg_dec(cs_.message.data(), cs_.message.size(), display_, logf_);
            // The holder keeps its failure flag after closing; only an open
            // file's failure is news.
            if (made_record && logf_.f() && logf_.write_failed()) {
                console_("Log write failed: " + printable(logf_.fname()) + ": " + logf_.error());
                // This ends the log but not the loop: the remaining bytes are still decoded and
                // shown.
                stop_log();
            }
        }
        bytes_fed_ += static_cast<std::uint64_t>(bytes.size());
        // The screen is refreshed once per read, not per frame. Of three position frames in one
        // read, all three records go to msg_dec's log, but the labels show the state after the
        // last.
        if (!bytes.isEmpty()) {
            show_display();
        }
    }
    // Tested after the read, so a failure during it is handled in this run, once the bytes it did
    // return have been decoded.
    if (ser_.is_open() && ser_.failed()) {
        link_failed();
    }
    // Re-armed even with no link open, so a port opened later is picked up by the next run.
    poll_.start();
}

void DecoderWindow::show_display() {
    bool changed = false;
    for (const ShownField& f : field_labels_) {
        const std::string& text = display_.*f.field;
        // The reference goes through the same member pointer into shown_, so updating it below
        // records what the label now holds.
        std::string& on_screen = shown_.*f.field;
        if (text != on_screen) {
            f.label->show_text(text_of(text));
            on_screen = text;
            changed = true;
        }
    }
    for (std::size_t ch = 0; ch < rxch_.size(); ++ch) {
        const ChannelView& v = display_.channels[ch];
        ChannelView& on_screen = shown_.channels[ch];
        // Compares each field of ChannelView. A field added there must be added here too, or a
        // change in it alone would not reach the chart.
        if (v.x0 == on_screen.x0 && v.y0 == on_screen.y0 && v.x1 == on_screen.x1 &&
            v.y1 == on_screen.y1 && v.colour == on_screen.colour && v.prn == on_screen.prn &&
            v.cn0 == on_screen.cn0) {
            continue;
        }
        show_channel(ch);
        on_screen = v;
        changed = true;
    }
    // At most one signal per call, however many fields changed, and none when the screen was
    // already up to date.
    if (changed) {
        emit shown();
    }
}

void DecoderWindow::show_channel(std::size_t ch) {
    const ChannelView& v = display_.channels[ch];
    rxch_[ch]->setRect(bar_rect(v));
    // The texts are placed anew, not just replaced, because a text of another width needs another
    // position to stay centred under its bar.
    place_centred(prn_[ch], text_of(v.prn), channel_text_centre(ch, prn_text_y));
    place_centred(cn0_[ch], text_of(v.cn0), channel_text_centre(ch, cn0_text_y));
    rxch_[ch]->setBrush(bar_colour(v.colour));
}

void DecoderWindow::link_failed() {
    drop_failed_link(ser_, console_);
    // Comes second, so the label shows the state in which drop_failed_link left the link.
    show_com_status();
}

}  // namespace kestrin
