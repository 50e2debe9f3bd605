#include "decoder_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <cerrno>
#include <iterator>
#include <system_error>

#include "console.h"
#include "window_icon.h"

namespace kestrin {

namespace {

const char* const banner[] = {
    "-///--------------------------",
    " Kestrin Binary Message Decoder ",
    " Kestrin ground tools, engineering desk ",
    "------------------------------",
};
const char* const window_title = "Kestrin Binary Messages Decoder";
const char* const credit_text = "Kestrin ground tools, engineering desk";

constexpr qint32 link_baud = 9600;
constexpr int link_read_timeout_ms = 200;
constexpr int poll_interval_ms = 1;
constexpr int button_chars = 20;

const QString log_idle_caption = QStringLiteral("Log Data");
const QString log_active_caption = QStringLiteral("Stop");

// The seven frames, top to bottom; a null title makes the untitled plain
// frame. Ch_frame takes its size from the canvas, so its size is not fixed.
// The border width is the ridge's line width of the plain frame; a titled
// frame's border is the style's own group box frame.
struct FrameSpec {
    const char* name;
    const char* title;
    int width;
    int height;
    int border;
    bool fixed;
};
constexpr FrameSpec frame_specs[] = {
    {"Com_frame", "Serial Port", 500, 80, 0, true},
    {"Log_frame", "Data Logger", 500, 80, 0, true},
    {"Rx_settings_frame", "Receiver Settings", 500, 100, 5, true},
    {"Data_frame", "Navigation Data", 500, 170, 5, true},
    {"Ch_frame", "Channel Status", 500, 120, 5, false},
    {"Error_frame", "Error Messages", 500, 80, 5, true},
    {"Logo_frame", nullptr, 500, 40, 0, true},
};

// Labels bound to a display field; the initial text is the field's own.
struct LabelSpec {
    const char* name;
    int x;
    int y;
    std::string DecoderDisplay::*field;
};
const LabelSpec log_labels[] = {
    {"log_lb", 5, 40, &DecoderDisplay::log_msg},
};
const LabelSpec rx_settings_labels[] = {
    {"sn_lb", 5, 5, &DecoderDisplay::sn_status},
    {"antenna_lb", 5, 30, &DecoderDisplay::antenna_status},
    {"message_lb", 5, 55, &DecoderDisplay::message_status},
};
const LabelSpec error_labels[] = {
    {"error1_lb", 5, 5, &DecoderDisplay::error1},
    {"error2_lb", 5, 20, &DecoderDisplay::error2},
    {"error3_lb", 5, 35, &DecoderDisplay::error3},
};
const LabelSpec data_labels[] = {
    {"d_wn_lb", 5, 5, &DecoderDisplay::d_wn},
    {"d_tow_lb", 150, 5, &DecoderDisplay::d_tow},
    {"d_lat_lb", 5, 25, &DecoderDisplay::d_lat},
    {"d_lon_lb", 150, 25, &DecoderDisplay::d_lon},
    {"d_h_lb", 300, 25, &DecoderDisplay::d_h},
    {"d_x_lb", 5, 45, &DecoderDisplay::d_x},
    {"d_y_lb", 150, 45, &DecoderDisplay::d_y},
    {"d_z_lb", 300, 45, &DecoderDisplay::d_z},
    {"d_vx_lb", 5, 65, &DecoderDisplay::d_vx},
    {"d_vy_lb", 150, 65, &DecoderDisplay::d_vy},
    {"d_vz_lb", 300, 65, &DecoderDisplay::d_vz},
    {"d_poss_lb", 5, 85, &DecoderDisplay::d_poss},
    {"d_pvtsat_lb", 150, 85, &DecoderDisplay::d_pvtsat},
    {"d_pdop_lb", 300, 85, &DecoderDisplay::d_pdop},
    {"d_gdop_lb", 400, 85, &DecoderDisplay::d_gdop},
    {"d_apowered_lb", 5, 105, &DecoderDisplay::d_apowered},
    {"d_propagt_lb", 150, 105, &DecoderDisplay::d_propagt},
    {"d_voltage_lb", 5, 125, &DecoderDisplay::d_voltage},
    {"d_current_lb", 150, 125, &DecoderDisplay::d_current},
    {"d_temp_lb", 300, 125, &DecoderDisplay::d_temp},
};

// Chart rows and fixed items, canvas pixels.
constexpr double cn0_text_y = 90;
constexpr double prn_text_y = 110;
constexpr int grid_ys[] = {10, 30, 50, 70};
constexpr int grid_x0 = chart_p - 10;
constexpr int grid_x1 = chart_p + 10 + channel_count * chart_s + chart_w;
struct ChartText {
    double x;
    double y;
    const char* text;
};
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
            return QColor(c.rgb);
        }
    }
    return QColor(QString::fromStdString(name));
}

QString text_of(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// A label that shows its text literally (receiver data is never markup) and
// is as large as its text.
QLabel* make_label(QWidget* parent, const char* name, int x, int y, const QString& text) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->move(x, y);
    label->adjustSize();
    return label;
}

// A button whose width is given in characters (of the digit 0).
QPushButton* make_button(QWidget* parent, const char* name, int x, int y, const QString& text,
                         int chars) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    QStyleOptionButton opt;
    opt.initFrom(button);
    opt.text = text;
    const QFontMetrics fm = button->fontMetrics();
    const QSize content(fm.horizontalAdvance(QString(chars, QLatin1Char('0'))), fm.height());
    const QSize size =
        button->style()->sizeFromContents(QStyle::CT_PushButton, &opt, content, button);
    button->resize(size.width(), button->sizeHint().height());
    button->move(x, y);
    return button;
}

// Puts a text item's centre on the given point, as the chart's texts are
// anchored.
void place_centred(QGraphicsSimpleTextItem* item, const QString& text, QPointF centre) {
    item->setText(text);
    item->setPos(centre - item->boundingRect().center());
}

QPointF channel_text_centre(std::size_t ch, double y) {
    return {chart_p + static_cast<double>(ch) * chart_s + chart_w / 2.0, y};
}

QRectF bar_rect(const ChannelView& v) {
    return QRectF(QPointF(v.x0, v.y0), QPointF(v.x1, v.y1)).normalized();
}

}  // namespace

DecoderWindow::DecoderWindow(std::vector<PortRecord> ports, SaveFileChooser choose_log_file,
                             ConsoleSink console, QWidget* parent)
    : QWidget(parent),
      choose_log_file_(std::move(choose_log_file)),
      console_(console ? std::move(console) : ConsoleSink(console_line)),
      ports_(std::move(ports)) {
    for (const char* line : banner) {
        console_(line);
    }
    if (!choose_log_file_) {
        choose_log_file_ = [this] { return ask_log_file(this); };
    }
    build_frames();
    setWindowTitle(QString::fromLatin1(window_title));
    set_window_icon(*this);

    make_label(logo_frame_, "copytright_lbl", 15, 3, QString::fromLatin1(credit_text));

    sort_port_records(ports_);
    std::string list = "[";
    for (const PortRecord& p : ports_) {
        list += (list.size() > 1 ? ", '" : "'") + p.device.toStdString() + "'";
    }
    console_(list + "]");

    build_widgets();
    build_chart();

    poll_.setSingleShot(true);
    poll_.setInterval(poll_interval_ms);
    connect(&poll_, &QTimer::timeout, this, &DecoderWindow::com_handling);
    com_handling();
}

DecoderWindow::~DecoderWindow() = default;

void DecoderWindow::build_frames() {
    setObjectName(QStringLiteral("root"));
    auto* root_grid = new QGridLayout(this);
    auto* content = new QFrame(this);
    content->setObjectName(QStringLiteral("content"));
    content->setFrameShape(QFrame::NoFrame);
    root_grid->addWidget(content, 0, 0);
    auto* grid = new QGridLayout(content);

    QWidget* interiors[std::size(frame_specs)] = {};
    int row = 1;  // row 0 of the grid stays empty
    for (const FrameSpec& spec : frame_specs) {
        if (spec.title != nullptr) {
            auto* box = new QGroupBox(QString::fromLatin1(spec.title), content);
            box->setObjectName(QString::fromLatin1(spec.name));
            // The style draws the box's border and title; widgets are placed
            // from the inside of that border, below the title.
            auto* layout = new QVBoxLayout(box);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(0);
            if (spec.fixed) {
                box->setFixedSize(spec.width, spec.height);
                auto* inside = new QWidget(box);
                inside->setObjectName(QString::fromLatin1(spec.name) + QStringLiteral("_inside"));
                layout->addWidget(inside);
                interiors[row - 1] = inside;
            } else {
                interiors[row - 1] = box;
            }
            grid->addWidget(box, row, 0, 1, 1);
        } else {
            auto* frame = new QFrame(content);
            frame->setObjectName(QString::fromLatin1(spec.name));
            frame->setFrameStyle(QFrame::Box | QFrame::Raised);  // ridge
            frame->setLineWidth(spec.border);
            frame->setFixedSize(spec.width, spec.height);
            auto* layout = new QVBoxLayout(frame);
            layout->setContentsMargins(spec.border, spec.border, spec.border, spec.border);
            auto* inside = new QWidget(frame);
            inside->setObjectName(QString::fromLatin1(spec.name) + QStringLiteral("_inside"));
            layout->addWidget(inside);
            interiors[row - 1] = inside;
            grid->addWidget(frame, row, 0, 1, 1);
        }
        ++row;
    }
    com_frame_ = interiors[0];
    log_frame_ = interiors[1];
    rx_settings_frame_ = interiors[2];
    data_frame_ = interiors[3];
    ch_frame_ = interiors[4];
    error_frame_ = interiors[5];
    logo_frame_ = interiors[6];
}

void DecoderWindow::build_widgets() {
    com_select_ = new QComboBox(com_frame_);
    com_select_->setObjectName(QStringLiteral("com_select"));
    com_select_->setEditable(false);
    com_select_->addItems(device_names(ports_));
    com_select_->setCurrentIndex(-1);
    com_select_->adjustSize();
    com_select_->move(10, 5);
    com_status_lb_ = make_label(com_frame_, "com_status_lb", 10, 35, QStringLiteral("---"));
    com_open_bt_ =
        make_button(com_frame_, "com_open_bt", 350, 5, QStringLiteral("Open COM"), button_chars);
    connect(com_open_bt_, &QPushButton::clicked, this, &DecoderWindow::open_com);

    log_bt_ = make_button(log_frame_, "log_bt", 5, 5, log_idle_caption, button_chars);
    connect(log_bt_, &QPushButton::clicked, this, &DecoderWindow::log_measurement);
    log_fname_lb_ = make_label(log_frame_, "log_fname_lb", 150, 8, QString());

    const auto add_labels = [this](QWidget* frame, const auto& specs) {
        for (const LabelSpec& spec : specs) {
            QLabel* label =
                make_label(frame, spec.name, spec.x, spec.y, text_of(display_.*spec.field));
            field_labels_.push_back({spec.field, label});
        }
    };
    add_labels(log_frame_, log_labels);
    add_labels(rx_settings_frame_, rx_settings_labels);
    add_labels(error_frame_, error_labels);
    add_labels(data_frame_, data_labels);
    shown_ = display_;
}

void DecoderWindow::build_chart() {
    chart_ = new QGraphicsScene(0, 0, c_width, c_height, this);
    auto* c = new QGraphicsView(chart_, ch_frame_);
    c->setObjectName(QStringLiteral("c"));
    c->setFixedSize(c_width, c_height);
    c->setFrameShape(QFrame::NoFrame);
    c->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    c->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    c->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ch_frame_->layout()->addWidget(c);

    // Creation order is stacking order: bars and their texts, then the grid
    // over the bars, then the axis texts and captions.
    for (std::size_t ch = 0; ch < rxch_.size(); ++ch) {
        const ChannelView& v = display_.channels[ch];
        rxch_[ch] = chart_->addRect(bar_rect(v), QPen(Qt::black), QBrush(bar_colour(v.colour)));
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

QString DecoderWindow::ask_log_file(QWidget* parent) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.setNameFilters({QStringLiteral("CSV file (*.csv)"), QStringLiteral("All Files (*.*)")});
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    return dialog.selectedFiles().value(0);
}

void DecoderWindow::open_com() {
    const QString chosen = com_select_->currentText();
    console_("open COM");
    console_(chosen.toStdString());
    if (!ser_.close()) {
        console_("");
    }
    ser_.set_speed(link_baud);
    ser_.set_port(chosen);
    ser_.set_read_timeout(link_read_timeout_ms);
    if (!ser_.open()) {
        console_("COM not select");
    }
    com_status_lb_->setText(ser_.is_open() ? QStringLiteral("Open") : QStringLiteral("---"));
    com_status_lb_->adjustSize();
}

void DecoderWindow::log_measurement() {
    if (log_bt_->text() == log_idle_caption) {
        log_bt_->setText(log_active_caption);
        const QString path = choose_log_file_();
        set_log_fname(path);
        logf_.open(path.toStdString());
    } else {
        set_log_fname(QString());
        log_bt_->setText(log_idle_caption);
        logf_.close();
    }
}

void DecoderWindow::on_closing() {
    if (closed_) {
        return;
    }
    closed_ = true;
    if (ser_.is_open()) {
        ser_.close();
        console_("COM closed");
    }
    logf_.close();
    poll_.stop();
    close();
}

void DecoderWindow::closeEvent(QCloseEvent* event) {
    on_closing();
    event->accept();
}

void DecoderWindow::com_handling() {
    if (closed_) {
        return;
    }
    if (ser_.is_open() && !ser_.failed()) {
        // Everything that has arrived since the last run: at 9600 baud up
        // to ~1 byte per millisecond, more after any timer slip, so taking
        // one byte per run would let a backlog build up.
        const QByteArray bytes = ser_.read_all();
        for (const char c : bytes) {
            if (frame_reader_step(cs_, static_cast<std::uint8_t>(c)) != FrameStep::frame_ready) {
                continue;
            }
            const bool made_record =
                msg_dec(cs_.message.data(), cs_.message.size(), display_, logf_);
            // The holder keeps its failure flag after closing; only an open
            // file's failure is news.
            if (made_record && logf_.f() && logf_.write_failed()) {
                log_failed();
            }
        }
        bytes_fed_ += static_cast<std::uint64_t>(bytes.size());
        if (!bytes.isEmpty()) {
            show_display();
        }
    }
    if (ser_.is_open() && ser_.failed()) {
        link_failed();
    }
    poll_.start();
}

void DecoderWindow::show_display() {
    bool changed = false;
    for (const FieldLabel& f : field_labels_) {
        const std::string& text = display_.*f.field;
        std::string& on_screen = shown_.*f.field;
        if (text != on_screen) {
            f.label->setText(text_of(text));
            f.label->adjustSize();
            on_screen = text;
            changed = true;
        }
    }
    for (std::size_t ch = 0; ch < rxch_.size(); ++ch) {
        const ChannelView& v = display_.channels[ch];
        ChannelView& on_screen = shown_.channels[ch];
        if (v.x0 == on_screen.x0 && v.y0 == on_screen.y0 && v.x1 == on_screen.x1 &&
            v.y1 == on_screen.y1 && v.colour == on_screen.colour && v.prn == on_screen.prn &&
            v.cn0 == on_screen.cn0) {
            continue;
        }
        show_channel(ch);
        on_screen = v;
        changed = true;
    }
    if (changed) {
        emit shown();
    }
}

void DecoderWindow::show_channel(std::size_t ch) {
    const ChannelView& v = display_.channels[ch];
    rxch_[ch]->setRect(bar_rect(v));
    place_centred(prn_[ch], text_of(v.prn), channel_text_centre(ch, prn_text_y));
    place_centred(cn0_[ch], text_of(v.cn0), channel_text_centre(ch, cn0_text_y));
    rxch_[ch]->setBrush(bar_colour(v.colour));
}

void DecoderWindow::link_failed() {
    const std::string port = ser_.port_name().toStdString();
    const std::string error = ser_.error_string().toStdString();
    ser_.close();
    console_("COM failed: " + port + ": " + error);
    com_status_lb_->setText(QStringLiteral("---"));
    com_status_lb_->adjustSize();
}

void DecoderWindow::log_failed() {
    const int err = errno;
    const std::string reason =
        err != 0 ? std::generic_category().message(err) : std::string("write failed");
    console_("Log write failed: " + logf_.fname() + ": " + reason);
    logf_.close();
    set_log_fname(QString());
    log_bt_->setText(log_idle_caption);
}

void DecoderWindow::set_log_fname(const QString& path) {
    log_fname_lb_->setText(path);
    log_fname_lb_->adjustSize();
}

}  // namespace kestrin
