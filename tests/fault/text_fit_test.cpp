// Both windows filled with the widest values the receiver can send: every
// text is whole and apart, judged from the widgets' geometry and their font
// metrics. Run with the platforms' default faces (and, under a second test
// name, at 150 % display scaling).
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <ostream>
#include <string>

#include "tests/common/pty_pair.h"
#include "tests/decoder_window/window_fixture.h"
#include "tests/fault/configurator_rig.h"
#include "tests/fault/widest_frames.h"

namespace kestrin_test {
namespace {

// The part of a widget that shows something, in its parent's coordinates,
// and whether its text is whole.
struct Ink {
    QRect rect;
    bool whole;
    QString why;
};

Ink ink_of(QWidget* w) {
    const QFontMetrics fm = w->fontMetrics();
    if (auto* l = qobject_cast<QLabel*>(w)) {
        const int text = fm.horizontalAdvance(l->text());
        if (text <= l->width()) {
            return {QRect(l->x(), l->y(), text, l->height()), fm.height() <= l->height(), {}};
        }
        // A text longer than its label must be shown cut, whole in the tooltip.
        return {l->geometry(), l->toolTip() == l->text(), "cut without its tooltip"};
    }
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        const QRect inside = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
        return {b->geometry(), fm.horizontalAdvance(b->text()) <= inside.width(),
                "caption cut by its button"};
    }
    if (auto* c = qobject_cast<QCheckBox*>(w)) {
        return {c->geometry(), c->width() >= c->sizeHint().width(), "caption cut"};
    }
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        // The text area of an entry is its width less frame and margins.
        const int room = e->width() - 2 * e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) -
                         e->textMargins().left() - e->textMargins().right() - 4;
        return {e->geometry(), fm.horizontalAdvance(e->text()) <= room, "text cut"};
    }
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        opt.currentText = c->currentText();
        const QRect field =
            c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
        return {c->geometry(), fm.horizontalAdvance(c->currentText()) <= field.width(),
                "choice cut"};
    }
    return {w->geometry(), true, {}};
}

// Every placed widget of every frame: whole, inside its frame, apart from
// the others of that frame.
void expect_texts_whole_and_apart(QWidget& window, const char* what) {
    auto* content = window.findChild<QWidget*>("content");
    ASSERT_NE(content, nullptr);
    int frames = 0;
    for (QWidget* frame : content->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        QWidget* area =
            frame->findChild<QWidget*>(frame->objectName() + "_inside", Qt::FindDirectChildrenOnly);
        if (area == nullptr) {
            continue;  // the chart's frame: checked by its items
        }
        ++frames;
        std::vector<std::pair<QWidget*, Ink>> inks;
        for (QWidget* w : area->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            inks.emplace_back(w, ink_of(w));
        }
        ASSERT_FALSE(inks.empty()) << frame->objectName().toStdString();
        for (std::size_t i = 0; i < inks.size(); ++i) {
            const auto& [w, ink] = inks[i];
            const std::string name = w->objectName().toStdString();
            EXPECT_TRUE(ink.whole) << what << ": " << name << ": " << ink.why.toStdString();
            EXPECT_TRUE(area->rect().contains(ink.rect))
                << what << ": " << name << " clipped by its frame";
            for (std::size_t j = i + 1; j < inks.size(); ++j) {
                EXPECT_FALSE(ink.rect.intersects(inks[j].second.rect))
                    << what << ": " << name << " overlaps "
                    << inks[j].first->objectName().toStdString();
            }
        }
    }
    EXPECT_GE(frames, 5) << what;
}

// The base font a platform gives its windows: the one here, and the
// default faces of Linux and Windows. Segoe UI is not on this machine:
// Open Sans stands in for it, its texts a little wider than Segoe UI's.
struct BaseFont {
    const char* what;
    const char* family;  // nullptr: the platform's own
    qreal points;
    const char* name;  // of the test case
};
void PrintTo(const BaseFont& font, std::ostream* os) {
    *os << font.what;
}

class TextFit : public DecoderWindowTest, public ::testing::WithParamInterface<BaseFont> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok() && nmea.ok() && dir.isValid());
        saved = QApplication::font();
        if (GetParam().family != nullptr) {
            QFont f(QString::fromLatin1(GetParam().family));
            f.setPointSizeF(GetParam().points);
            if (QFontInfo(f).family() != f.family()) {
                GTEST_SKIP() << GetParam().family << " is not installed";
            }
            QApplication::setFont(f);
        }
    }
    void TearDown() override { QApplication::setFont(saved); }

    QFont saved;
    PtyPair pty;
    PtyPair nmea;
    QTemporaryDir dir;
};

TEST_P(TextFit, DecoderShowsTheWidestValuesWholeAndApart) {
    make_window({pty.path()});
    window->show();
    open(pty.path());
    log_path = dir.filePath(
        "a log file whose name runs on past the edge of its frame "
        "as bench folders do.csv");
    button("log_bt")->click();
    ASSERT_EQ(button("log_bt")->text(), "Stop");
    ASSERT_TRUE(pty.send(bytes_of(widest_settings) + bytes_of(widest_error) +
                         bytes_of(widest_error) + bytes_of(widest_error) + bytes_of(widest_llh) +
                         bytes_of(make_widest_status())));
    ASSERT_TRUE(shows("d_temp_lb", "Temperature: -63.5 C"));
    // The widest texts themselves, so that the check below judges them.
    const std::pair<const char*, const char*> widest[] = {
        {"d_lat_lb", "lat:   -255.99999988 deg"},
        {"d_lon_lb", "lon:   -255.99999988 deg"},
        {"d_h_lb", "h:   4194303.7500000 m"},
        {"d_tow_lb", "Time of Week: 1048575.999999985 s"},
        {"d_x_lb", "x:   -8388608.000 m"},
        {"d_vz_lb", "vz:   -16384.000 m/s"},
        {"d_pdop_lb", "PDOP: 63.75"},
        {"d_gdop_lb", "GDOP: 63.75"},
        {"d_wn_lb", "Week Numbe: 1023"},
        {"error3_lb", "4: FPGA_COMM_ERROR"},
    };
    for (const auto& [name, text] : widest) {
        EXPECT_EQ(label(name)->text(), text) << name;
    }
    expect_texts_whole_and_apart(*window, GetParam().what);

    // The record is longer than its frame: cut, and whole in the tooltip.
    QLabel* record = label("log_lb");
    EXPECT_GT(record->fontMetrics().horizontalAdvance(record->text()), record->width());
    EXPECT_EQ(record->toolTip(), record->text());
    EXPECT_EQ(label("log_fname_lb")->text(), QDir::toNativeSeparators(log_path));

    // The chart's numbers stay apart from their neighbours.
    for (std::size_t ch = 0; ch + 1 < 15; ++ch) {
        for (const auto* row : {&window->cn0(), &window->prn()}) {
            EXPECT_FALSE(
                (*row)[ch]->sceneBoundingRect().intersects((*row)[ch + 1]->sceneBoundingRect()))
                << "channel " << ch;
        }
    }
}

TEST_P(TextFit, ConfiguratorShowsTheWidestValuesWholeAndApart) {
    ConfiguratorRig rig({nmea.path(), QStringLiteral("COM256")});
    rig.window.show();
    rig.open(nmea.path());
    rig.get<QComboBox>("com2_msg_select")->setCurrentText("ECEF_POS_VELOCITY_STATUS");
    rig.get<QLineEdit>("com2_period_entry")->setText("600");
    rig.get<QPushButton>("send_message_bt")->click();
    EXPECT_TRUE(rig.get<QLineEdit>("last_cmd_entry")->text().startsWith("$PSRXS,MSG,3F3F,600,4*"));
    expect_texts_whole_and_apart(rig.window, GetParam().what);

    // The status area fills its frame but for a strip narrower than a
    // scroll bar.
    auto* area = rig.get<QPlainTextEdit>("status_txt");
    const int room = area->parentWidget()->width() - area->x();
    EXPECT_LE(area->width(), room);
    EXPECT_LT(room - area->width(), area->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 10);
    // A status line as wide as the area holds takes one line of it, as the
    // area lays it out (not only as the font's measures say).
    area->appendPlainText(QString(58, QLatin1Char('W')));
    QApplication::processEvents();
    EXPECT_EQ(area->document()->lastBlock().lineCount(), 1) << GetParam().what;
    // Received sentences line up: the face the area gets is fixed-width,
    // also where the system's fixed-width family is missing (Wine).
    EXPECT_TRUE(QFontInfo(area->font()).fixedPitch())
        << QFontInfo(area->font()).family().toStdString();
}

const BaseFont base_fonts[] = {
    {"platform default", nullptr, 0, "PlatformDefault"},
    {"DejaVu Sans 9 pt (Linux)", "DejaVu Sans", 9, "DejaVuSans9"},
    {"Open Sans 9 pt (for Segoe UI 9 pt, Windows)", "Open Sans", 9, "OpenSans9"},
};
INSTANTIATE_TEST_SUITE_P(BaseFonts, TextFit, ::testing::ValuesIn(base_fonts),
                         [](const ::testing::TestParamInfo<BaseFont>& font) {
                             return std::string(font.param.name);
                         });

}  // namespace
}  // namespace kestrin_test
