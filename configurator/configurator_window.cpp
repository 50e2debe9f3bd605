#include "configurator_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <string_view>

#include "window_icon.h"

namespace kestrin {

namespace {

constexpr int frame_width = 500;
constexpr int poll_interval_ms = 5;
constexpr qint32 link_speed = 9600;
constexpr int read_timeout_ms = 200;
constexpr int status_lines = 14;
constexpr int status_chars = 58;

const char* const credit_text = "Kestrin ground tools, engineering desk";

struct FrameSpec {
    const char* name;
    const char* title;  // nullptr: a plain frame
    int height;
    int border;
};

// Grid rows 0 to 5 of `content`, top down.
constexpr std::array<FrameSpec, 6> frame_specs = {{
    {"Com_frame", "Serial Port", 80, 0},
    {"Antenna_frame", "Antenna", 60, 5},
    {"Message_frame", "Receiver Messages", 180, 5},
    {"Last_Cmd_frame", "Last Command", 50, 5},
    {"Status_frame", "Receiver Status", 255, 5},
    {"Logo_frame", nullptr, 25, 0},
}};
enum FrameRow { com_row, antenna_row, message_row, last_cmd_row, status_row, logo_row };

// The UART 2 messages in the order of their codes.
constexpr std::array<const char*, 5> message_choices = {
    "Non", "LLH_POS", "ECEF_POS", "ECEF_POS_VELOCITY", "ECEF_POS_VELOCITY_STATUS"};

// The area inside a frame that widgets are placed in, pixel by pixel: the
// frame's own inner area less its border width.
QWidget* make_frame(QWidget* content, const FrameSpec& spec) {
    QWidget* frame = nullptr;
    int top = spec.border;
    if (spec.title != nullptr) {
        // The title sits in the top border, which is as high as the title:
        // the inner area starts right below it.
        auto* box = new QGroupBox(QString::fromLatin1(spec.title), content);
        const int half = box->fontMetrics().height() / 2;
        box->setStyleSheet(QStringLiteral("QGroupBox { border: 2px ridge palette(mid);"
                                          " margin-top: %1px; padding-top: %2px; }"
                                          "QGroupBox::title { subcontrol-origin: margin;"
                                          " left: 8px; padding: 0px 2px; }")
                               .arg(half)
                               .arg(half - 2));
        top = 0;
        frame = box;
    } else {
        auto* plain = new QFrame(content);
        plain->setFrameShape(spec.border > 0 ? QFrame::Panel : QFrame::NoFrame);
        plain->setFrameShadow(QFrame::Raised);
        frame = plain;
    }
    frame->setObjectName(QString::fromLatin1(spec.name));
    frame->setFixedSize(frame_width, spec.height);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(spec.border, top, spec.border, spec.border);
    auto* inner = new QWidget(frame);
    layout->addWidget(inner);
    // Sized now, so that widgets placed later know the room they have.
    frame->ensurePolished();
    layout->activate();
    return inner;
}

template <typename W>
W* place(W* widget, const char* name, int x, int y) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->move(x, y);
    return widget;
}

QLabel* make_label(QWidget* parent, const char* name, const QString& text, int x, int y) {
    auto* label = place(new QLabel(text, parent), name, x, y);
    label->setTextFormat(Qt::PlainText);
    label->adjustSize();
    return label;
}

QCheckBox* make_check_box(QWidget* parent, const char* name, const char* text, int x, int y) {
    auto* box = place(new QCheckBox(QString::fromLatin1(text), parent), name, x, y);
    box->setChecked(true);
    box->setFocusPolicy(Qt::TabFocus);
    box->adjustSize();
    return box;
}

// Widths given in characters: that many average characters of the widget's
// font, plus what the style adds around the text.
QSize text_size(const QWidget* w, int chars) {
    const QFontMetrics fm = w->fontMetrics();
    return {chars * fm.averageCharWidth(), fm.height()};
}

void set_chars_wide(QPushButton* w, int chars) {
    QStyleOptionButton opt;
    opt.initFrom(w);
    // With a font wider than the one the widths were chosen for, the caption
    // gets what room is left up to the frame's edge rather than being cut.
    const int wide =
        w->style()->sizeFromContents(QStyle::CT_PushButton, &opt, text_size(w, chars), w).width();
    const int room = w->parentWidget()->width() - w->x();
    w->resize(std::max(wide, std::min(w->sizeHint().width(), room)), w->sizeHint().height());
}

void set_chars_wide(QLineEdit* w, int chars) {
    QStyleOptionFrame opt;
    opt.initFrom(w);
    opt.lineWidth = w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, w);
    const QMargins m = w->textMargins();
    QSize text = text_size(w, chars);
    // QLineEdit keeps a 2 pixel margin each side of its text.
    text.rwidth() += m.left() + m.right() + 4;
    const QSize size = w->style()->sizeFromContents(QStyle::CT_LineEdit, &opt, text, w);
    w->resize(size.width(), w->sizeHint().height());
}

void set_chars_wide(QComboBox* w, int chars) {
    QStyleOptionComboBox opt;
    opt.initFrom(w);
    opt.editable = false;
    const QSize size =
        w->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, text_size(w, chars), w);
    w->resize(size.width(), w->sizeHint().height());
}

QPushButton* make_button(QWidget* parent, const char* name, const char* text, int x, int y) {
    auto* button = place(new QPushButton(QString::fromLatin1(text), parent), name, x, y);
    // Reached by Tab only: a click must not pull the focus off the period
    // entry, whose check runs when it loses the focus, not when sending.
    button->setFocusPolicy(Qt::TabFocus);
    set_chars_wide(button, 20);
    return button;
}

int ticked(const QCheckBox* box) {
    return box->isChecked() ? 1 : 0;
}

}  // namespace

ConfiguratorWindow::ConfiguratorWindow(std::vector<PortRecord> ports, ConsoleSink console,
                                       QWidget* parent)
    : QWidget(parent), console_(std::move(console)) {
    console_("---------------------------");
    console_(" Kestrin Configurator        ");
    console_(std::string(" ") + credit_text);
    console_("---------------------------");

    ser_ = new SerialLink(this);

    sort_port_records(ports);
    build(device_names(ports));

    error_format_.setBackground(QColor(Qt::yellow));
    error_format_.setForeground(QColor(Qt::red));

    poll_timer_.setSingleShot(true);
    poll_timer_.setInterval(poll_interval_ms);
    connect(&poll_timer_, &QTimer::timeout, this, &ConfiguratorWindow::com_handling);
    com_handling();
}

void ConfiguratorWindow::build(const QStringList& com_list) {
    auto* content = new QFrame(this);
    content->setObjectName(QStringLiteral("content"));
    std::array<QWidget*, frame_specs.size()> inner{};
    auto* content_grid = new QGridLayout(content);
    content_grid->setContentsMargins(0, 0, 0, 0);
    content_grid->setSpacing(0);
    for (std::size_t row = 0; row < frame_specs.size(); ++row) {
        inner[row] = make_frame(content, frame_specs[row]);
        content_grid->addWidget(inner[row]->parentWidget(), static_cast<int>(row), 0);
    }

    setWindowTitle(QStringLiteral("Kestrin Configurator"));
    auto* root_grid = new QGridLayout(this);
    root_grid->setContentsMargins(0, 0, 0, 0);
    root_grid->addWidget(content, 0, 0);

    set_window_icon(*this);

    make_label(inner[logo_row], "copytright_lbl", QString::fromLatin1(credit_text), 15, 3);

    QString listed;
    for (const QString& name : com_list) {
        listed += (listed.isEmpty() ? QString() : QStringLiteral(", ")) + '\'' + name + '\'';
    }
    console_(('[' + listed + ']').toStdString());

    // Serial Port
    QWidget* f = inner[com_row];
    com_select_ = place(new QComboBox(f), "com_select", 10, 5);
    com_select_->addItems(com_list);
    com_select_->setCurrentIndex(-1);
    set_chars_wide(com_select_, 20);
    com_status_lb_ = make_label(f, "com_status_lb", QStringLiteral("---"), 10, 35);
    com_status_lb_->setMinimumWidth(80);  // placed, not laid out: room for "Open" too
    connect(make_button(f, "com_open_bt", "Open COM", 350, 5), &QPushButton::clicked, this,
            &ConfiguratorWindow::open_com);
    connect(make_button(f, "rx_factory_reset_bt", "Factory Reset", 200, 35), &QPushButton::clicked,
            this, &ConfiguratorWindow::factory_reset);
    connect(make_button(f, "rx_reset_bt", "Receiver Reset", 350, 35), &QPushButton::clicked, this,
            &ConfiguratorWindow::reset_receiver);

    // Antenna
    f = inner[antenna_row];
    antenna_feeding_cb_ = make_check_box(f, "antenna_feeding_cb", "Antenna Feeding", 10, 5);
    antenna_lna2_cb_ = make_check_box(f, "antenna_lna2_cb", "Lna2", 150, 5);
    connect(make_button(f, "send_antenna_bt", "Send Antenna Settings", 350, 5),
            &QPushButton::clicked, this, &ConfiguratorWindow::send_antenna);

    // Last Command
    last_cmd_entry_ = place(new QLineEdit(inner[last_cmd_row]), "last_cmd_entry", 10, 0);
    set_chars_wide(last_cmd_entry_, 60);

    // Receiver Messages: the UART 1 columns are the two sentence masks, bit 0
    // at the top; the labels are the bits that are always on.
    f = inner[message_row];
    make_label(f, "msg1_lbl", QStringLiteral("   Kestrin UART 1"), 10, 5);
    gplsp_cb_ = make_check_box(f, "gplsp_cb", "$GPLSP", 10, 30);
    gplsv_cb_ = make_check_box(f, "gplsv_cb", "$GPLSV", 10, 50);
    gplss_cb_ = make_check_box(f, "gplss_cb", "$GPLSS", 10, 70);
    make_label(f, "psrxi_lbl", QStringLiteral("On $GPRXI"), 10, 90);
    make_label(f, "psrxl_lbl", QStringLiteral("On $GPRXL"), 10, 110);
    make_label(f, "psrxe_lbl", QStringLiteral("On $GPRXE"), 10, 130);
    gpgga_cb_ = make_check_box(f, "gpgga_cb", "$GPGGA", 100, 30);
    gpgsa_cb_ = make_check_box(f, "gpgsa_cb", "$GPGSS", 100, 50);
    gpgll_cb_ = make_check_box(f, "gpgll_cb", "$GPGLL", 100, 70);
    make_label(f, "gprmc_lbl", QStringLiteral("On $GPRMC"), 100, 90);
    gpvtg_cb_ = make_check_box(f, "gpvtg_cb", "$GPVTG", 100, 110);
    gpgsv_cb_ = make_check_box(f, "gpgsv_cb", "$GPGSV", 100, 130);
    make_label(f, "msg2_lbl", QStringLiteral("   Kestrin UART 2"), 200, 5);
    make_label(f, "msg3_lbl", QStringLiteral("Period [s]"), 200, 30);
    com2_period_entry_ = place(new QLineEdit(QStringLiteral("1"), f), "com2_period_entry", 200, 50);
    set_chars_wide(com2_period_entry_, 5);
    com2_period_entry_->installEventFilter(this);
    make_label(f, "msg4_lbl", QStringLiteral("Message"), 200, 80);
    com2_msg_select_ = place(new QComboBox(f), "com2_msg_select", 200, 100);
    for (const char* choice : message_choices) {
        com2_msg_select_->addItem(QString::fromLatin1(choice));
    }
    com2_msg_select_->setCurrentIndex(0);
    set_chars_wide(com2_msg_select_, 30);
    connect(make_button(f, "send_message_bt", "Send Message Settings", 350, 30),
            &QPushButton::clicked, this, &ConfiguratorWindow::send_message);

    // Receiver Status
    status_txt_ = place(new QPlainTextEdit(inner[status_row]), "status_txt", 1, 1);
    QPalette palette = status_txt_->palette();
    palette.setColor(QPalette::Base, QColor(0xE0, 0xFF, 0xFF));
    status_txt_->setPalette(palette);
    status_txt_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The area grows for the whole run: an undo history of every append
    // would double what it holds.
    status_txt_->setUndoRedoEnabled(false);
    status_txt_->setReadOnly(true);
    {
        const QFontMetrics fm(status_txt_->font());
        const int frame = 2 * status_txt_->frameWidth();
        const int margin = 2 * static_cast<int>(status_txt_->document()->documentMargin());
        const int bar = status_txt_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        status_txt_->resize(status_chars * fm.averageCharWidth() + frame + margin + bar,
                            status_lines * fm.lineSpacing() + frame + margin);
    }
}

void ConfiguratorWindow::open_com() {
    const QString port = com_select_->currentText();
    console_("open COM");
    console_(port.toStdString());
    ser_->set_speed(link_speed);
    ser_->set_port(port);
    ser_->set_read_timeout(read_timeout_ms);
    if (!ser_->open()) {
        console_("COM not select");
    }
    com_status_lb_->setText(ser_->is_open() ? QStringLiteral("Open") : QStringLiteral("---"));
}

void ConfiguratorWindow::on_closing() {
    if (ser_->is_open()) {
        ser_->close();
        console_("COM closed");
    }
    poll_timer_.stop();
}

void ConfiguratorWindow::closeEvent(QCloseEvent* event) {
    on_closing();
    event->accept();
}

bool ConfiguratorWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == com2_period_entry_ && event->type() == QEvent::FocusOut) {
        com2_period_validate();
    }
    return QWidget::eventFilter(watched, event);
}

bool ConfiguratorWindow::com2_period_validate() {
    const std::string typed = com2_period_entry_->text().toStdString();
    const std::string checked = kestrin::com2_period_validate(typed);
    if (checked != typed) {
        com2_period_entry_->setText(QString::fromStdString(checked));
    }
    return true;
}

CommandValues ConfiguratorWindow::command_values() const {
    CommandValues v;
    v.antenna_feeding = ticked(antenna_feeding_cb_);
    v.antenna_lna2 = ticked(antenna_lna2_cb_);
    v.gplsp = ticked(gplsp_cb_);
    v.gplsv = ticked(gplsv_cb_);
    v.gplss = ticked(gplss_cb_);
    v.gpgga = ticked(gpgga_cb_);
    v.gpgsa = ticked(gpgsa_cb_);
    v.gpgll = ticked(gpgll_cb_);
    v.gpvtg = ticked(gpvtg_cb_);
    v.gpgsv = ticked(gpgsv_cb_);
    v.com2_period = com2_period_entry_->text().toStdString();
    v.com2_msg_select = com2_msg_select_->currentText().toStdString();
    return v;
}

void ConfiguratorWindow::reset_receiver() {
    send(reset_receiver_sentence());
}
void ConfiguratorWindow::factory_reset() {
    send(factory_reset_sentence());
}
void ConfiguratorWindow::send_antenna() {
    send(antenna_sentence(command_values()));
}
void ConfiguratorWindow::send_message() {
    send(message_sentence(command_values()));
}

void ConfiguratorWindow::send(const std::string& sentence) {
    if (ser_->is_open()) {
        const bool written = !ser_->failed() && ser_->write(QByteArray::fromStdString(sentence));
        if (!written) {
            drop_failed_link();
        }
    }
    last_cmd_entry_->setText(QString::fromStdString(sentence));
}

void ConfiguratorWindow::com_handling() {
    // The link never waits, so every whole line that has arrived is taken
    // now rather than one per run.
    while (ser_->is_open()) {
        if (ser_->failed()) {
            drop_failed_link();
            break;
        }
        const QByteArray line = ser_->read_line();
        if (line.isEmpty()) {
            break;
        }
        handle_line(line);
    }
    poll_timer_.start();
}

void ConfiguratorWindow::handle_line(const QByteArray& line) {
    const StatusLine status = handle_status_line(
        std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
    if (status.echo) {
        console_(status.console_text);
    }
    if (status.append) {
        show_status(status.text, status.style);
    }
}

void ConfiguratorWindow::show_status(const std::string& text, StatusStyle style) {
    // A text document turns every CR into a paragraph break, so the CR that
    // follows each line's LF would show as a blank line: it is left out.
    QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    shown.remove(QLatin1Char('\r'));
    // Insertion at the end costs the same however long the area is; the
    // area stays read-only for the user, programmatic edits pass. The format
    // is always given, or a line would take on the style of the one before.
    QTextCursor end(status_txt_->document());
    end.movePosition(QTextCursor::End);
    end.insertText(shown, style == StatusStyle::error ? error_format_ : normal_format_);
    QScrollBar* bar = status_txt_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void ConfiguratorWindow::drop_failed_link() {
    const QString reason = ser_->error_string();
    ser_->close();
    console_(("COM failure on " + ser_->port_name() + ": " + reason).toStdString());
    com_status_lb_->setText(QStringLiteral("---"));
}

}  // namespace kestrin
