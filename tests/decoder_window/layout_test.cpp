// The window as built at start-up: console, frames, widgets, chart.
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QGroupBox>

#include "tests/decoder_window/window_fixture.h"

namespace kestrin_test {
namespace {

// Checks the window as make_window leaves it: the lines printed on the console, the frames and
// their sizes, the place and first text of the widgets, and the items in the chart's scene. The
// Layout fixture builds the window with three port names before each of its tests, which then find
// widgets by object name and compare them with tables of expected values. Tests that read
// positions or visibility call show() first. The last two tests use the base fixture instead, so
// that they can build the window from a port list of their own.
class Layout : public DecoderWindowTest {
  protected:
    // The names are given out of order on purpose. As plain text COM10 sorts before COM2, because
    // '1' is less than '2'; the tests expect COM2 first, so the number has to count as a number.
    void SetUp() override { make_window({"COM10", "/dev/ttyUSB0", "COM2"}); }
};

TEST_F(Layout, ConsoleShowsBannerThenSortedPortList) {
    // Stops the test here on a wrong count, as the indexes 0 to 4 below would otherwise run past
    // the end.
    ASSERT_EQ(console.size(), 5u);
    EXPECT_EQ(console[0], "-///--------------------------");
    EXPECT_EQ(console[1], " Kestrin Binary Message Decoder ");
    EXPECT_FALSE(console[2].empty()) << "author credit line";
    EXPECT_EQ(console[3], "------------------------------");
    EXPECT_EQ(console[4], "['/dev/ttyUSB0', 'COM2', 'COM10']");

    // The selection box has to offer the ports in the same order as the console line above lists
    // them.
    QStringList offered;
    for (int i = 0; i < com_select()->count(); ++i) {
        offered << com_select()->itemText(i);
    }
    EXPECT_EQ(offered, QStringList({"/dev/ttyUSB0", "COM2", "COM10"}));
    // A QComboBox without placeholder text selects the first item it is given, so -1 does not come
    // about by itself once ports are listed.
    EXPECT_EQ(com_select()->currentIndex(), -1) << "no entry chosen at start";
    EXPECT_FALSE(com_select()->isEditable());
}

TEST_F(Layout, FramesHaveTheirTitlesSizesAndRows) {
    struct FrameCase {
        const char* name;
        const char* title;
        int width;
        int height;
    };
    // A null title means a frame that is not a group box. A width of 0 skips the size check:
    // Ch_frame takes its size from the canvas and is measured separately after the loop.
    const FrameCase frames[] = {
        {"Com_frame", "Serial Port", 500, 80},
        {"Log_frame", "Data Logger", 500, 80},
        {"Rx_settings_frame", "Receiver Settings", 500, 100},
        {"Data_frame", "Navigation Data", 500, 170},
        {"Ch_frame", "Channel Status", 0, 0},
        {"Error_frame", "Error Messages", 500, 80},
        {"Logo_frame", nullptr, 500, 40},
    };
    EXPECT_EQ(window->windowTitle(), "Kestrin Binary Messages Decoder");
    // Qt applies pending layouts when a window is shown, so the positions compared below are
    // settled from here on.
    window->show();
    // Starts one above the top row, so that the first frame may lie at y 0.
    int last_bottom = -1;
    for (const FrameCase& f : frames) {
        // QGroupBox is not derived from QFrame, so a titled frame is found by the second lookup
        // and a plain one by the first.
        auto* frame = window->findChild<QFrame*>(f.name);
        auto* box = window->findChild<QGroupBox*>(f.name);
        ASSERT_TRUE(frame != nullptr || box != nullptr) << f.name;
        QWidget* w = box != nullptr ? static_cast<QWidget*>(box) : frame;
        EXPECT_EQ(w->parentWidget()->objectName(), "content") << f.name;
        if (f.title != nullptr) {
            ASSERT_NE(box, nullptr) << f.name;
            EXPECT_EQ(box->title(), f.title);
        } else {
            EXPECT_EQ(box, nullptr) << f.name << " has no title";
        }
        if (f.width > 0) {
            EXPECT_EQ(w->size(), QSize(f.width, f.height)) << f.name;
            EXPECT_EQ(w->minimumSize(), w->maximumSize()) << f.name << " is of fixed size";
        }
        EXPECT_GT(w->y(), last_bottom) << f.name << " stacked below the one before";
        // This is the last pixel row of the frame. One at y 0 with height 80 ends at 79, so the
        // next may start at 80, touching it but not overlapping.
        last_bottom = w->y() + w->height() - 1;
    }
    // The chart's frame follows its canvas.
    auto* c = window->findChild<QGraphicsView*>("c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->size(), QSize(500, 120));
    EXPECT_EQ(c->parentWidget()->objectName(), "Ch_frame");
    EXPECT_GE(c->parentWidget()->width(), 500);
    // The title and margins around the 120 pixel canvas have to stay under 40 pixels together.
    EXPECT_LT(c->parentWidget()->height(), 120 + 40);
}

TEST_F(Layout, WidgetsStartAtTheirPositionsWithTheirTexts) {
    struct WidgetCase {
        const char* frame;
        const char* name;
        int x;
        int y;
        const char* text;
    };
    // Label and button texts are compared letter for letter, trailing spaces included. A null text
    // asks just for some text, whatever its wording. The empty text of com_select is not compared,
    // as it is neither a label nor a button.
    const WidgetCase widgets[] = {
        {"Com_frame", "com_select", 10, 5, ""},
        {"Com_frame", "com_status_lb", 10, 35, "---"},
        {"Com_frame", "com_open_bt", 350, 5, "Open COM"},
        {"Log_frame", "log_bt", 5, 5, "Log Data"},
        {"Log_frame", "log_fname_lb", 150, 8, ""},
        {"Log_frame", "log_lb", 5, 40, ""},
        {"Rx_settings_frame", "sn_lb", 5, 5, "Serial Number:"},
        {"Rx_settings_frame", "antenna_lb", 5, 30, ""},
        {"Rx_settings_frame", "message_lb", 5, 55, ""},
        {"Error_frame", "error1_lb", 5, 5, "-"},
        {"Error_frame", "error2_lb", 5, 20, "-"},
        {"Error_frame", "error3_lb", 5, 35, "-"},
        {"Data_frame", "d_wn_lb", 5, 5, "Week Numbe: "},
        {"Data_frame", "d_tow_lb", 150, 5, "Time of Week: "},
        {"Data_frame", "d_lat_lb", 5, 25, "Lat: "},
        {"Data_frame", "d_lon_lb", 150, 25, "Lon: "},
        {"Data_frame", "d_h_lb", 300, 25, "h: "},
        {"Data_frame", "d_x_lb", 5, 45, "x: "},
        {"Data_frame", "d_y_lb", 150, 45, "y: "},
        {"Data_frame", "d_z_lb", 300, 45, "z: "},
        {"Data_frame", "d_vx_lb", 5, 65, "vx: "},
        {"Data_frame", "d_vy_lb", 150, 65, "vy: "},
        {"Data_frame", "d_vz_lb", 300, 65, "vz: "},
        {"Data_frame", "d_poss_lb", 5, 85, "PVT Stat: "},
        {"Data_frame", "d_pvtsat_lb", 150, 85, "PVT Sat: "},
        {"Data_frame", "d_pdop_lb", 300, 85, "PDOP: "},
        {"Data_frame", "d_gdop_lb", 400, 85, "GDOP: "},
        {"Data_frame", "d_apowered_lb", 5, 105, "Ant current: "},
        {"Data_frame", "d_propagt_lb", 150, 105, "Propag. time: "},
        {"Data_frame", "d_voltage_lb", 5, 125, "Supply Voltage: "},
        {"Data_frame", "d_current_lb", 150, 125, "Supply Current: "},
        {"Data_frame", "d_temp_lb", 300, 125, "Temperature: "},
        {"Logo_frame", "copytright_lbl", 15, 3, nullptr},
    };
    window->show();
    for (const WidgetCase& c : widgets) {
        auto* w = window->findChild<QWidget*>(c.name);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->pos(), QPoint(c.x, c.y)) << c.name;
        // Placed inside the frame's interior, which fills the frame.
        EXPECT_EQ(w->parentWidget()->parentWidget()->objectName(), c.frame) << c.name;
        // isVisible() is true just when the parents are shown too, hence the show() before the
        // loop.
        EXPECT_TRUE(w->isVisible()) << c.name;
        if (auto* l = qobject_cast<QLabel*>(w)) {
            // A QLabel guesses its format by default and could take a text for markup; plain text
            // has to be set for each label.
            EXPECT_EQ(l->textFormat(), Qt::PlainText) << c.name;
            if (c.text != nullptr) {
                EXPECT_EQ(l->text(), c.text) << c.name;
            } else {
                EXPECT_FALSE(l->text().isEmpty()) << c.name;
            }
        } else if (auto* b = qobject_cast<QPushButton*>(w)) {
            EXPECT_EQ(b->text(), c.text) << c.name;
        }
    }
    // Both buttons are 20 characters wide, wider than their captions need.
    EXPECT_EQ(button("log_bt")->width(), button("com_open_bt")->width());
    EXPECT_GE(button("log_bt")->width(),
              button("log_bt")->fontMetrics().horizontalAdvance(QString(20, '0')));
}

TEST_F(Layout, ChartStartsWithFlatBlueBarsGridAndCaptions) {
    QGraphicsScene* scene = window->chart();
    EXPECT_EQ(scene->sceneRect(), QRectF(0, 0, 500, 120));
    auto* c = window->findChild<QGraphicsView*>("c");
    EXPECT_EQ(c->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(c->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(c->frameShape(), QFrame::NoFrame);

    // Stacking order is creation order: per channel bar, C/N0 text, PRN text;
    // then the grid lines; then axis texts and captions.
    const QList<QGraphicsItem*> items = scene->items(Qt::AscendingOrder);
    ASSERT_EQ(items.size(), 15 * 3 + 4 + 6);
    for (int ch = 0; ch < 15; ++ch) {
        auto* bar = qgraphicsitem_cast<QGraphicsRectItem*>(items[ch * 3]);
        auto* cn0 = qgraphicsitem_cast<QGraphicsSimpleTextItem*>(items[ch * 3 + 1]);
        auto* prn = qgraphicsitem_cast<QGraphicsSimpleTextItem*>(items[ch * 3 + 2]);
        // qgraphicsitem_cast gives null for an item of another type, so this also catches a
        // changed creation order.
        ASSERT_TRUE(bar && cn0 && prn) << ch;
        // The window's arrays have to point at the very items in the scene, in channel order.
        EXPECT_EQ(bar, window->rxch()[static_cast<std::size_t>(ch)]);
        EXPECT_EQ(cn0, window->cn0()[static_cast<std::size_t>(ch)]);
        EXPECT_EQ(prn, window->prn()[static_cast<std::size_t>(ch)]);
        // A bar starts with no height, its top and bottom both at y 70. Channel 0 spans x 50 to 75
        // and channel 14 spans 470 to 495; the texts are centred on the middle, 62.5 for channel
        // 0.
        EXPECT_EQ(bar->rect(), QRectF(QPointF(50 + 30 * ch, 70), QPointF(75 + 30 * ch, 70)));
        EXPECT_EQ(bar->brush().color(), QColor(0, 0, 255)) << ch;
        EXPECT_TRUE(cn0->text().isEmpty());
        EXPECT_TRUE(prn->text().isEmpty());
        EXPECT_EQ(cn0->sceneBoundingRect().center(), QPointF(62.5 + 30 * ch, 90));
        EXPECT_EQ(prn->sceneBoundingRect().center(), QPointF(62.5 + 30 * ch, 110));
    }
    // One pixel stands for one unit of C/N0 and zero lies at y 70, so the lines at 70, 50, 30 and
    // 10 belong to the captions 0, 20, 40 and 60.
    const int grid_y[] = {10, 30, 50, 70};
    for (int i = 0; i < 4; ++i) {
        auto* line = qgraphicsitem_cast<QGraphicsLineItem*>(items[45 + i]);
        ASSERT_NE(line, nullptr) << i;
        EXPECT_EQ(line->line(), QLineF(40, grid_y[i], 535, grid_y[i]));
    }
    struct Caption {
        const char* text;
        QPointF centre;
    };
    const Caption captions[] = {{"0", {10, 70}},  {"20", {10, 50}},   {"40", {10, 30}},
                                {"60", {10, 10}}, {"C/N0", {15, 90}}, {"PRN", {15, 110}}};
    for (int i = 0; i < 6; ++i) {
        auto* t = qgraphicsitem_cast<QGraphicsSimpleTextItem*>(items[49 + i]);
        ASSERT_NE(t, nullptr) << i;
        EXPECT_EQ(t->text(), captions[i].text);
        const QPointF centre = t->sceneBoundingRect().center();
        // The centre is worked out from the size of the text in the current font, so a small
        // rounding difference is allowed.
        EXPECT_NEAR(centre.x(), captions[i].centre.x(), 0.01) << captions[i].text;
        EXPECT_NEAR(centre.y(), captions[i].centre.y(), 0.01) << captions[i].text;
    }
}

// A device name with a control byte in it can neither split a console line
// nor forge one.
TEST_F(DecoderWindowTest, PortNamesOnTheConsoleStayOnTheirLine) {
    make_window({"COM1\nCOM closed"});
    // The line feed comes out as the four characters \x0A. Printed raw, the rest of the name would
    // read like the window's own line for a closed link.
    EXPECT_EQ(console.back(), "['COM1\\x0ACOM closed']");
    const std::size_t mark = console.size();
    // Opening prints the chosen name again, so this second place has to escape it as well.
    open("COM1\nCOM closed");
    EXPECT_EQ(console_since(mark),
              (std::vector<std::string>{"open COM", "COM1\\x0ACOM closed", "COM not select"}));
}

TEST_F(DecoderWindowTest, NoPortPresentListsNothingAndOpenFails) {
    make_window({});
    EXPECT_EQ(console.back(), "[]");
    EXPECT_EQ(com_select()->count(), 0);
    const std::size_t mark = console.size();
    button("com_open_bt")->click();
    // The empty middle line is the name of the chosen port, printed although nothing is chosen;
    // the attempt then ends like that for a port that cannot be opened.
    EXPECT_EQ(console_since(mark), (std::vector<std::string>{"open COM", "", "COM not select"}));
    EXPECT_EQ(text("com_status_lb"), "---");
}

}  // namespace
}  // namespace kestrin_test
