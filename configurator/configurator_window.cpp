#include "configurator/configurator_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>

#include "common/window_icon.h"

namespace kestrin {

namespace {

constexpr int poll_interval_ms = 5;
constexpr int read_timeout_ms = 200;
constexpr int button_chars = 20;
constexpr int status_lines = 14;
constexpr int status_chars = 58;

// The system's fixed-width font. Where the family it names is missing (Wine
// without Courier New) the font matcher takes any face, proportional ones
// too: the first scalable fixed-width family that writes Latin stands in.
QFont fixed_width_font() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (QFontInfo(font).fixedPitch()) {
        return font;
    }
    for (const QString& family : QFontDatabase::families(QFontDatabase::Latin)) {
        if (QFontDatabase::isFixedPitch(family) && QFontDatabase::isSmoothlyScalable(family) &&
            !QFontDatabase::isPrivateFamily(family)) {
            font.setFamily(family);
            break;
        }
    }
    return font;
}

// Grid rows 0 to 5 of `content`, top down.
constexpr FrameSpec<ConfiguratorFrames> frame_specs[] = {
    {{"Com_frame", "Serial Port", 500, 80, 0}, &ConfiguratorFrames::com},
    {{"Antenna_frame", "Antenna", 500, 60, 5}, &ConfiguratorFrames::antenna},
    {{"Message_frame", "Receiver Messages", 500, 180, 5}, &ConfiguratorFrames::message},
    {{"Last_Cmd_frame", "Last Command", 500, 50, 5}, &ConfiguratorFrames::last_cmd},
    {{"Status_frame", "Receiver Status", 500, 255, 5}, &ConfiguratorFrames::status},
    {{"Logo_frame", nullptr, 500, 25, 0}, &ConfiguratorFrames::logo},
};
int room(QWidget* ConfiguratorFrames::*frame, int x, int next_x) {
    return room_in(frame_specs, frame, x, next_x);
}

// Where a widget with a caption stands: the room it has runs to `next_x`,
// or (at 0) to the frame's edge.
struct Placed {
    const char* name;
    const char* text;
    QWidget* ConfiguratorFrames::*frame;
    int x;
    int y;
    int next_x;
};

struct ButtonSpec {
    Placed at;
    void (ConfiguratorWindow::*handler)();
};
const ButtonSpec buttons[] = {
    {{"com_open_bt", "Open COM", &ConfiguratorFrames::com, 350, 5, 0},
     &ConfiguratorWindow::open_com},
    {{"rx_factory_reset_bt", "Factory Reset", &ConfiguratorFrames::com, 200, 35, 350},
     &ConfiguratorWindow::factory_reset},
    {{"rx_reset_bt", "Receiver Reset", &ConfiguratorFrames::com, 350, 35, 0},
     &ConfiguratorWindow::reset_receiver},
    {{"send_antenna_bt", "Send Antenna Settings", &ConfiguratorFrames::antenna, 350, 5, 0},
     &ConfiguratorWindow::send_antenna},
    {{"send_message_bt", "Send Message Settings", &ConfiguratorFrames::message, 350, 30, 0},
     &ConfiguratorWindow::send_message},
};

// The check boxes, each bound to the command value it sets; all start
// ticked. The UART 1 columns are the two sentence masks, bit 0 at the top.
struct CheckSpec {
    Placed at;
    int CommandValues::*value;
};
const CheckSpec check_boxes[] = {
    {{"antenna_feeding_cb", "Antenna Feeding", &ConfiguratorFrames::antenna, 10, 5, 150},
     &CommandValues::antenna_feeding},
    {{"antenna_lna2_cb", "Lna2", &ConfiguratorFrames::antenna, 150, 5, 350},
     &CommandValues::antenna_lna2},
    {{"gplsp_cb", "$GPLSP", &ConfiguratorFrames::message, 10, 30, 100}, &CommandValues::gplsp},
    {{"gplsv_cb", "$GPLSV", &ConfiguratorFrames::message, 10, 50, 100}, &CommandValues::gplsv},
    {{"gplss_cb", "$GPLSS", &ConfiguratorFrames::message, 10, 70, 100}, &CommandValues::gplss},
    {{"gpgga_cb", "$GPGGA", &ConfiguratorFrames::message, 100, 30, 200}, &CommandValues::gpgga},
    {{"gpgsa_cb", "$GPGSS", &ConfiguratorFrames::message, 100, 50, 200}, &CommandValues::gpgsa},
    {{"gpgll_cb", "$GPGLL", &ConfiguratorFrames::message, 100, 70, 200}, &CommandValues::gpgll},
    {{"gpvtg_cb", "$GPVTG", &ConfiguratorFrames::message, 100, 110, 200}, &CommandValues::gpvtg},
    {{"gpgsv_cb", "$GPGSV", &ConfiguratorFrames::message, 100, 130, 200}, &CommandValues::gpgsv},
};

// The UART 1 rows are this far apart.
constexpr int message_row_pitch = 20;

// The fixed labels of the message frame; the "On" rows are the sentences
// that are always on.
struct LabelSpec {
    const char* name;
    const char* text;
    int x;
    int y;
    int next_x;
};
const LabelSpec message_labels[] = {
    {"msg1_lbl", "   Kestrin UART 1", 10, 5, 200}, {"psrxi_lbl", "On $GPRXI", 10, 90, 100},
    {"psrxl_lbl", "On $GPRXL", 10, 110, 100},      {"psrxe_lbl", "On $GPRXE", 10, 130, 100},
    {"gprmc_lbl", "On $GPRMC", 100, 90, 200},      {"msg2_lbl", "   Kestrin UART 2", 200, 5, 0},
    {"msg3_lbl", "Period [s]", 200, 30, 350},      {"msg4_lbl", "Message", 200, 80, 0},
};

// The entry fields and lists, in characters, with their widest text.
struct CharsSpec {
    TextRoom::Kind kind;
    const char* widest;
    QWidget* ConfiguratorFrames::*frame;
    int x;
    int next_x;
    int chars;
};
constexpr CharsSpec com_select_spec = {
    TextRoom::list, "/dev/ttyUSB10", &ConfiguratorFrames::com, 10, 350, 20};
constexpr CharsSpec period_spec = {
    TextRoom::entry, "600", &ConfiguratorFrames::message, 200, 350, 5};
constexpr CharsSpec message_spec = {
    TextRoom::list, "ECEF_POS_VELOCITY_STATUS", &ConfiguratorFrames::message, 200, 0, 30};
constexpr CharsSpec last_cmd_spec = {
    TextRoom::entry, "$PSRXS,MSG,3F3F,600,4*00", &ConfiguratorFrames::last_cmd, 10, 0, 60};

// The widest texts of the window, each with the room it has.
std::vector<TextRoom> widest_texts() {
    std::vector<TextRoom> texts;
    for (const ButtonSpec& b : buttons) {
        texts.push_back({TextRoom::button, QString::fromLatin1(b.at.text),
                         room(b.at.frame, b.at.x, b.at.next_x), button_chars});
    }
    for (const CheckSpec& c : check_boxes) {
        texts.push_back({TextRoom::check_box, QString::fromLatin1(c.at.text),
                         room(c.at.frame, c.at.x, c.at.next_x), 0, message_row_pitch});
    }
    for (const LabelSpec& l : message_labels) {
        texts.push_back({TextRoom::label, QString::fromLatin1(l.text),
                         room(&ConfiguratorFrames::message, l.x, l.next_x), 0, message_row_pitch});
    }
    for (const CharsSpec* c : {&com_select_spec, &period_spec, &message_spec, &last_cmd_spec}) {
        texts.push_back(
            {c->kind, QString::fromLatin1(c->widest), room(c->frame, c->x, c->next_x), c->chars});
    }
    return texts;
}

int ticked(const QCheckBox* box) {
    return box->isChecked() ? 1 : 0;
}

}  // namespace

ConfiguratorWindow::ConfiguratorWindow(std::vector<PortRecord> ports, ConsoleSink console,
                                       QWidget* parent)
    : QWidget(parent), console_(std::move(console)) {
    print_banner(console_, "---------------------------", " Kestrin Configurator        ",
                 "---------------------------");

    setFont(fitted_font(QApplication::font(), widest_texts()));
    build_frames(*this, frame_specs, frames_, 0);
    setWindowTitle(QStringLiteral("Kestrin Configurator"));
    set_window_icon(*this);
    make_label(frames_.logo, "copytright_lbl", 15, 3, QString::fromStdString(credit_text()));

    sort_port_records(ports);
    const QStringList com_list = device_names(ports);
    console_(port_list_line(com_list));

    build_port_row(com_list);
    add_check_boxes(&ConfiguratorFrames::antenna);
    last_cmd_entry_ = new QLineEdit(frames_.last_cmd);
    last_cmd_entry_->setObjectName(QStringLiteral("last_cmd_entry"));
    last_cmd_entry_->move(last_cmd_spec.x, 0);
    set_chars_wide(last_cmd_entry_, last_cmd_spec.chars);
    build_message_frame();
    build_status_area();

    error_format_.setBackground(QColor(Qt::yellow));
    error_format_.setForeground(QColor(Qt::red));

    poll_timer_.setSingleShot(true);
    poll_timer_.setInterval(poll_interval_ms);
    connect(&poll_timer_, &QTimer::timeout, this, &ConfiguratorWindow::com_handling);
    com_handling();
}

void ConfiguratorWindow::build_port_row(const QStringList& com_list) {
    com_select_ = new QComboBox(frames_.com);
    com_select_->setObjectName(QStringLiteral("com_select"));
    com_select_->move(com_select_spec.x, 5);
    com_select_->addItems(com_list);
    com_select_->setCurrentIndex(-1);
    set_chars_wide(com_select_, com_select_spec.chars);
    com_status_lb_ = make_label(frames_.com, "com_status_lb", 10, 35, QStringLiteral("---"));
    com_status_lb_->setMinimumWidth(80);  // placed, not laid out: room for "Open" too
    for (const ButtonSpec& b : buttons) {
        QPushButton* button = make_button(frames_.*b.at.frame, b.at.name, b.at.x, b.at.y,
                                          QString::fromLatin1(b.at.text), button_chars);
        connect(button, &QPushButton::clicked, this, b.handler);
    }
}

void ConfiguratorWindow::add_check_boxes(QWidget* ConfiguratorFrames::*frame) {
    for (const CheckSpec& c : check_boxes) {
        if (c.at.frame == frame) {
            check_boxes_.emplace_back(c.value,
                                      make_check_box(frames_.*frame, c.at.name, c.at.x, c.at.y,
                                                     QString::fromLatin1(c.at.text)));
        }
    }
}

void ConfiguratorWindow::build_message_frame() {
    QWidget* f = frames_.message;
    for (const LabelSpec& l : message_labels) {
        make_label(f, l.name, l.x, l.y, QString::fromLatin1(l.text));
    }
    add_check_boxes(&ConfiguratorFrames::message);
    com2_period_entry_ = new QLineEdit(QStringLiteral("1"), f);
    com2_period_entry_->setObjectName(QStringLiteral("com2_period_entry"));
    com2_period_entry_->move(period_spec.x, 50);
    set_chars_wide(com2_period_entry_, period_spec.chars);
    com2_period_entry_->installEventFilter(this);
    com2_msg_select_ = new QComboBox(f);
    com2_msg_select_->setObjectName(QStringLiteral("com2_msg_select"));
    com2_msg_select_->move(message_spec.x, 100);
    for (const std::string_view choice : com2_messages) {
        com2_msg_select_->addItem(
            QString::fromLatin1(choice.data(), static_cast<qsizetype>(choice.size())));
    }
    com2_msg_select_->setCurrentIndex(0);
    set_chars_wide(com2_msg_select_, message_spec.chars);
}

void ConfiguratorWindow::build_status_area() {
    status_txt_ = new QPlainTextEdit(frames_.status);
    status_txt_->setObjectName(QStringLiteral("status_txt"));
    status_txt_->move(1, 1);
    QPalette palette = status_txt_->palette();
    palette.setColor(QPalette::Base, QColor(0xE0, 0xFF, 0xFF));
    status_txt_->setPalette(palette);
    status_txt_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The area grows for the whole run: an undo history of every append
    // would double what it holds.
    status_txt_->setUndoRedoEnabled(false);
    status_txt_->setReadOnly(true);
    // Received sentences in the fixed-width font, so that they line up, in
    // the largest size at which the area's lines and characters fit its
    // frame both ways; what the size's whole pixels leave of the frame's
    // width is spread between the characters, so that the area fills it.
    // Measured as the area has it: a font set on a widget takes what it
    // leaves open (the width) from the window's.
    const int frame = 2 * status_txt_->frameWidth();
    const int margin = 2 * static_cast<int>(status_txt_->document()->documentMargin());
    const QSize edges(
        frame + margin + status_txt_->style()->pixelMetric(QStyle::PM_ScrollBarExtent),
        frame + margin);
    const QSize room(room_in(frame_specs, &ConfiguratorFrames::status, status_txt_->x(), 0),
                     frames_.status->height() - status_txt_->y());
    // A full line's width as the area lays it out, which can exceed the
    // font's measures of it: the layout adds the spacing after the last
    // character too, and places glyphs on whole pixels on Windows.
    const auto text_size = [this] {
        const QFontMetrics fm = status_txt_->fontMetrics();
        QTextLayout full(QString(status_chars, QLatin1Char('0')), status_txt_->font(),
                         status_txt_->viewport());
        full.beginLayout();
        QTextLine line = full.createLine();
        line.setLineWidth(1e5);
        full.endLayout();
        const int laid_out = static_cast<int>(std::ceil(line.naturalTextWidth()));
        return QSize(std::max(laid_out, chars_width(fm, status_chars)) + status_txt_->cursorWidth(),
                     status_lines * fm.lineSpacing());
    };
    QFont font = fixed_width_font();
    font.setStretch(QFont::Unstretched);
    status_txt_->setFont(font);
    // A first guess from the system's size, scaled to the room; then half
    // points down until the text fits.
    const QSize at_system = text_size();
    qreal size = QFontInfo(font).pointSizeF();
    if (!at_system.isEmpty()) {
        const qreal scale = std::min(qreal(room.width() - edges.width()) / at_system.width(),
                                     qreal(room.height() - edges.height()) / at_system.height());
        size = std::ceil(2 * size * scale) / 2 + 0.5;
    }
    for (; size > 1; size -= 0.5) {
        font.setPointSizeF(size);
        status_txt_->setFont(font);
        const QSize need = text_size() + edges;
        if (need.width() <= room.width() && need.height() <= room.height()) {
            break;
        }
    }
    const int spare = room.width() - edges.width() - text_size().width();
    if (spare > 0) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, qreal(spare) / (status_chars + 1));
        status_txt_->setFont(font);
    }
    status_txt_->resize(text_size() + edges);
}

void ConfiguratorWindow::open_com() {
    kestrin::open_com(ser_, com_select_->currentText(), read_timeout_ms, console_);
    show_com_status();
}

void ConfiguratorWindow::show_com_status() {
    com_status_lb_->setText(ser_.is_open() ? QStringLiteral("Open") : QStringLiteral("---"));
}

void ConfiguratorWindow::on_closing() {
    if (ser_.is_open()) {
        ser_.close();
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
    for (const auto& [value, box] : check_boxes_) {
        v.*value = ticked(box);
    }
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
    if (ser_.is_open()) {
        const bool written = !ser_.failed() && ser_.write(QByteArray::fromStdString(sentence));
        if (!written) {
            drop_failed_link();
        }
    }
    last_cmd_entry_->setText(QString::fromStdString(sentence));
}

void ConfiguratorWindow::com_handling() {
    // The link never waits, so every whole line that has arrived is taken
    // now rather than one per run.
    while (ser_.is_open()) {
        if (ser_.failed()) {
            drop_failed_link();
            break;
        }
        const QByteArray line = ser_.read_line();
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
    kestrin::drop_failed_link(ser_, console_);
    show_com_status();
}

}  // namespace kestrin
