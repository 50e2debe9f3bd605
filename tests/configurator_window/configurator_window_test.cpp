// The real configurator window, offscreen; the receiver is played on the
// master end of a pseudo-terminal whose slave the window opens.
#include "configurator/configurator_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/common/build_paths.h"
#include "tests/common/poll_runs.h"
#include "tests/common/pty_pair.h"

// Readable failure messages for bytes and texts with line ends in them.
void PrintTo(const QByteArray& bytes, std::ostream* os) {
    *os << '"';
    for (const char c : bytes) {
        if (c == '\r') {
            *os << "\\r";
        } else if (c == '\n') {
            *os << "\\n";
        } else {
            *os << c;
        }
    }
    *os << '"';
}
void PrintTo(const QString& text, std::ostream* os) {
    PrintTo(text.toUtf8(), os);
}

namespace {

using kestrin::ConfiguratorWindow;
using kestrin::PortRecord;
using kestrin_test::PollRuns;
using kestrin_test::PtyPair;
using Lines = std::vector<std::string>;

const char* const all_check_boxes[] = {
    "antenna_feeding_cb", "antenna_lna2_cb", "gplsp_cb", "gplsv_cb", "gplss_cb",
    "gpgga_cb",           "gpgsa_cb",        "gpgll_cb", "gpvtg_cb", "gpgsv_cb"};

// A shown window whose console lines are collected.
struct Rig {
    explicit Rig(std::vector<PortRecord> ports = {})
        : window(std::move(ports), [this](const std::string& line) { console.push_back(line); }) {
        window.show();
    }

    template <typename W>
    W* get(const char* name) {
        W* w = window.findChild<W*>(QString::fromLatin1(name));
        if (w == nullptr) {
            ADD_FAILURE() << "no widget " << name;
        }
        return w;
    }
    void click(const char* button) { QTest::mouseClick(get<QPushButton>(button), Qt::LeftButton); }
    QString status_text() { return get<QPlainTextEdit>("status_txt")->toPlainText(); }

    Lines console;  // before the window: it prints while being built
    ConfiguratorWindow window;
};

// What the window wrote to the device ahead of a marker sentence. Once the
// window's poll has run twice more (after the events posted so far), the
// window is made to send its message settings with a period no other test
// uses; everything the device reads up to that sentence is returned, the
// marker left out. The line keeps the order of what is written, so a sentence
// written before the marker (a command sent twice, at once, from a queued
// event or from a poll, or held back and sent on opening) is in what is
// returned, however late it would have come out alone.
QByteArray written_before_marker(Rig& rig, const PtyPair& pty) {
    if (!PollRuns(rig.window.poll_timer()).wait_two_more()) {
        ADD_FAILURE() << "the window's poll has stopped";
    }
    rig.get<QLineEdit>("com2_period_entry")->setText("599");  // no focus change: as typed
    rig.click("send_message_bt");
    const QByteArray marker = rig.get<QLineEdit>("last_cmd_entry")->text().toLatin1();
    QByteArray got;
    const bool came = QTest::qWaitFor(
        [&] {
            got += pty.received();
            return got.endsWith(marker);
        },
        3000);
    if (!came) {
        ADD_FAILURE() << "the marker " << ::testing::PrintToString(marker)
                      << " never came out; the device read " << ::testing::PrintToString(got);
        return got;
    }
    return got.chopped(marker.size());
}

// The window with its link opened on a pseudo-terminal; the console starts
// empty after the opening.
struct OpenRig {
    OpenRig() {
        rig.get<QComboBox>("com_select")->setCurrentIndex(0);
        rig.click("com_open_bt");
        EXPECT_TRUE(rig.window.link().is_open());
        rig.console.clear();
    }

    // What the window wrote to the device, once `size` bytes are there (or
    // after two seconds).
    QByteArray written(qsizetype size) {
        QByteArray got;
        (void)QTest::qWaitFor(
            [&] {
                got += pty.received();
                return got.size() >= size;
            },
            2000);
        return got;
    }

    PtyPair pty;
    Rig rig{{PortRecord{pty.path(), QStringLiteral("pty"), QStringLiteral("n/a")}}};
};

bool wait_for(const std::function<bool()>& done, int ms = 10000) {
    return QTest::qWaitFor(done, ms);
}

// The stretches of equal format in a text area, in order.
struct TextRun {
    QString text;
    QTextCharFormat format;
};
std::vector<TextRun> runs_of(const QPlainTextEdit* area) {
    std::vector<TextRun> runs;
    for (QTextBlock b = area->document()->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            runs.push_back({it.fragment().text(), it.fragment().charFormat()});
        }
    }
    return runs;
}

// ---------------------------------------------------------------- layout

TEST(ConfiguratorWindowLayout, FramesStackedInContentWithTitlesAndSizes) {
    struct FrameCase {
        const char* name;
        const char* title;  // nullptr: plain frame
        int row, height;
    };
    const FrameCase frames[] = {
        {"Com_frame", "Serial Port", 0, 80},
        {"Antenna_frame", "Antenna", 1, 60},
        {"Message_frame", "Receiver Messages", 2, 180},
        {"Last_Cmd_frame", "Last Command", 3, 50},
        {"Status_frame", "Receiver Status", 4, 255},
        {"Logo_frame", nullptr, 5, 25},
    };
    Rig rig;
    EXPECT_EQ(rig.window.windowTitle(), "Kestrin Configurator");
    auto* content = rig.get<QFrame>("content");
    ASSERT_NE(content, nullptr);
    auto* outer = qobject_cast<QGridLayout*>(rig.window.layout());
    ASSERT_NE(outer, nullptr);
    int row = -1, column = -1, span_r = 0, span_c = 0;
    outer->getItemPosition(outer->indexOf(content), &row, &column, &span_r, &span_c);
    EXPECT_EQ(std::make_pair(row, column), std::make_pair(0, 0));

    auto* grid = qobject_cast<QGridLayout*>(content->layout());
    ASSERT_NE(grid, nullptr);
    int y = 0;
    for (const FrameCase& f : frames) {
        auto* frame = rig.get<QWidget>(f.name);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->parentWidget(), content) << f.name;
        EXPECT_EQ(frame->size(), QSize(500, f.height)) << f.name;
        grid->getItemPosition(grid->indexOf(frame), &row, &column, &span_r, &span_c);
        EXPECT_EQ(row, f.row) << f.name;
        EXPECT_EQ(column, 0) << f.name;
        EXPECT_EQ(span_r * span_c, 1) << f.name;
        EXPECT_EQ(frame->y(), y) << f.name << ": stacked without gaps";
        y += f.height;
        auto* box = qobject_cast<QGroupBox*>(frame);
        if (f.title != nullptr) {
            ASSERT_NE(box, nullptr) << f.name;
            EXPECT_EQ(box->title(), f.title);
        } else {
            EXPECT_EQ(box, nullptr) << f.name << " is a plain frame";
        }
    }
}

TEST(ConfiguratorWindowLayout, WidgetsAtTheirPlacesWithTheirTexts) {
    struct WidgetCase {
        const char* name;
        const char* frame;
        int x, y;
        const char* text;  // nullptr: the widget has none
    };
    const WidgetCase widgets[] = {
        {"com_select", "Com_frame", 10, 5, nullptr},
        {"com_status_lb", "Com_frame", 10, 35, "---"},
        {"com_open_bt", "Com_frame", 350, 5, "Open COM"},
        {"rx_factory_reset_bt", "Com_frame", 200, 35, "Factory Reset"},
        {"rx_reset_bt", "Com_frame", 350, 35, "Receiver Reset"},
        {"antenna_feeding_cb", "Antenna_frame", 10, 5, "Antenna Feeding"},
        {"antenna_lna2_cb", "Antenna_frame", 150, 5, "Lna2"},
        {"send_antenna_bt", "Antenna_frame", 350, 5, "Send Antenna Settings"},
        {"msg1_lbl", "Message_frame", 10, 5, "   Kestrin UART 1"},
        {"gplsp_cb", "Message_frame", 10, 30, "$GPLSP"},
        {"gplsv_cb", "Message_frame", 10, 50, "$GPLSV"},
        {"gplss_cb", "Message_frame", 10, 70, "$GPLSS"},
        {"psrxi_lbl", "Message_frame", 10, 90, "On $GPRXI"},
        {"psrxl_lbl", "Message_frame", 10, 110, "On $GPRXL"},
        {"psrxe_lbl", "Message_frame", 10, 130, "On $GPRXE"},
        {"gpgga_cb", "Message_frame", 100, 30, "$GPGGA"},
        {"gpgsa_cb", "Message_frame", 100, 50, "$GPGSS"},
        {"gpgll_cb", "Message_frame", 100, 70, "$GPGLL"},
        {"gprmc_lbl", "Message_frame", 100, 90, "On $GPRMC"},
        {"gpvtg_cb", "Message_frame", 100, 110, "$GPVTG"},
        {"gpgsv_cb", "Message_frame", 100, 130, "$GPGSV"},
        {"msg2_lbl", "Message_frame", 200, 5, "   Kestrin UART 2"},
        {"msg3_lbl", "Message_frame", 200, 30, "Period [s]"},
        {"com2_period_entry", "Message_frame", 200, 50, nullptr},
        {"msg4_lbl", "Message_frame", 200, 80, "Message"},
        {"com2_msg_select", "Message_frame", 200, 100, nullptr},
        {"send_message_bt", "Message_frame", 350, 30, "Send Message Settings"},
        {"last_cmd_entry", "Last_Cmd_frame", 10, 0, nullptr},
        {"status_txt", "Status_frame", 1, 1, nullptr},
        {"copytright_lbl", "Logo_frame", 15, 3, nullptr},
    };
    Rig rig;
    for (const WidgetCase& c : widgets) {
        auto* w = rig.get<QWidget>(c.name);
        ASSERT_NE(w, nullptr);
        // Positions count from the frame's inner area, a child of the frame.
        ASSERT_NE(w->parentWidget(), nullptr);
        EXPECT_EQ(w->parentWidget()->parentWidget(), rig.get<QWidget>(c.frame)) << c.name;
        EXPECT_EQ(w->pos(), QPoint(c.x, c.y)) << c.name;
        if (c.text == nullptr) {
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(w)) {
            EXPECT_EQ(label->text(), c.text) << c.name;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << c.name;
        } else {
            auto* button = qobject_cast<QAbstractButton*>(w);
            ASSERT_NE(button, nullptr) << c.name;
            EXPECT_EQ(button->text(), c.text) << c.name;
        }
    }
    EXPECT_FALSE(rig.get<QLabel>("copytright_lbl")->text().isEmpty());
}

TEST(ConfiguratorWindowLayout, WidthsCountCharactersOfTheFont) {
    struct WidthCase {
        const char* name;
        int chars;
    };
    const WidthCase widths[] = {
        {"com_open_bt", 20},     {"rx_factory_reset_bt", 20}, {"rx_reset_bt", 20},
        {"send_antenna_bt", 20}, {"send_message_bt", 20},     {"com2_period_entry", 5},
        {"com2_msg_select", 30}, {"last_cmd_entry", 60},
    };
    Rig rig;
    for (const WidthCase& c : widths) {
        auto* w = rig.get<QWidget>(c.name);
        // A character is the digit 0 of the widget's font.
        const int text = w->fontMetrics().horizontalAdvance(QString(c.chars, '0'));
        EXPECT_GE(w->width(), text) << c.name;
        // Room for the frame and margins around the text, not for more text.
        EXPECT_LE(w->width(), text + 40) << c.name;
        EXPECT_LE(w->x() + w->width(), w->parentWidget()->width()) << c.name << " sticks out";
    }

    auto* area = rig.get<QPlainTextEdit>("status_txt");
    const QFontMetrics fm(area->font());
    const int margin = 2 * static_cast<int>(area->document()->documentMargin());
    const int text_width = area->viewport()->width() - margin;
    EXPECT_GE(text_width, fm.horizontalAdvance(QString(58, '0')));
    EXPECT_LT(text_width, fm.horizontalAdvance(QString(59, '0')));
    EXPECT_EQ((area->viewport()->height() - margin) / fm.lineSpacing(), 14);
    EXPECT_EQ(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

// ---------------------------------------------------------------- start-up

TEST(ConfiguratorWindowStart, InitialValues) {
    Rig rig;
    EXPECT_EQ(rig.get<QLabel>("com_status_lb")->text(), "---");
    auto* ports = rig.get<QComboBox>("com_select");
    EXPECT_FALSE(ports->isEditable());
    EXPECT_EQ(ports->currentText(), "");
    for (const char* name : all_check_boxes) {
        EXPECT_TRUE(rig.get<QCheckBox>(name)->isChecked()) << name;
    }
    EXPECT_EQ(rig.get<QLineEdit>("com2_period_entry")->text(), "1");
    auto* messages = rig.get<QComboBox>("com2_msg_select");
    EXPECT_FALSE(messages->isEditable());
    QStringList choices;
    for (int i = 0; i < messages->count(); ++i) {
        choices << messages->itemText(i);
    }
    EXPECT_EQ(choices, QStringList({"Non", "LLH_POS", "ECEF_POS", "ECEF_POS_VELOCITY",
                                    "ECEF_POS_VELOCITY_STATUS"}));
    EXPECT_EQ(messages->currentText(), "Non");
    EXPECT_EQ(rig.get<QLineEdit>("last_cmd_entry")->text(), "");
    EXPECT_FALSE(rig.get<QLineEdit>("last_cmd_entry")->isReadOnly());

    auto* area = rig.get<QPlainTextEdit>("status_txt");
    EXPECT_TRUE(area->toPlainText().isEmpty());
    EXPECT_TRUE(area->isReadOnly());
    EXPECT_EQ(area->palette().color(QPalette::Base), QColor(0xE0, 0xFF, 0xFF));

    EXPECT_FALSE(rig.window.link().is_open());
    EXPECT_TRUE(rig.window.poll_timer().isActive()) << "polling runs with the link closed";
    EXPECT_TRUE(rig.window.poll_timer().isSingleShot());
    EXPECT_EQ(rig.window.poll_timer().interval(), 5);
    EXPECT_TRUE(rig.console.size() == 5) << "banner and port list only";
}

TEST(ConfiguratorWindowStart, BannerThenPortListSorted) {
    struct PortsCase {
        QStringList given;
        const char* line;
        QStringList choices;
    };
    const PortsCase cases[] = {
        {{}, "[]", {}},
        {{"COM3"}, "['COM3']", {"COM3"}},
        {{"COM10", "COM2", "COM1"}, "['COM1', 'COM2', 'COM10']", {"COM1", "COM2", "COM10"}},
    };
    for (const PortsCase& c : cases) {
        std::vector<PortRecord> ports;
        for (const QString& name : c.given) {
            ports.push_back({name, "desc", "id"});
        }
        Rig rig(ports);
        ASSERT_EQ(rig.console.size(), 5U);
        EXPECT_EQ(rig.console[0], std::string(27, '-'));
        EXPECT_EQ(rig.console[1], " Kestrin Configurator        ");
        EXPECT_FALSE(rig.console[2].empty()) << "credit line";
        EXPECT_EQ(rig.console[3], std::string(27, '-'));
        EXPECT_EQ(rig.console[4], c.line);
        auto* list = rig.get<QComboBox>("com_select");
        QStringList shown;
        for (int i = 0; i < list->count(); ++i) {
            shown << list->itemText(i);
        }
        EXPECT_EQ(shown, c.choices);
        EXPECT_EQ(list->currentIndex(), -1) << "nothing chosen";
    }
}

TEST(ConfiguratorWindowStart, IconFromWorkingDirectoryForThisWindowOnly) {
    const QString before = QDir::currentPath();
    {
        ASSERT_TRUE(QDir::setCurrent(QString::fromUtf8(KESTRIN_SOURCE_DIR)));
        Rig rig;
        EXPECT_FALSE(rig.window.windowIcon().isNull());
        EXPECT_TRUE(QApplication::windowIcon().isNull()) << "not the program's default icon";
    }
    {
        QTemporaryDir empty;
        ASSERT_TRUE(QDir::setCurrent(empty.path()));
        Rig rig;  // no Icon.png here: starts all the same
        EXPECT_TRUE(rig.window.windowIcon().isNull());
        EXPECT_TRUE(rig.window.isVisible());
    }
    QDir::setCurrent(before);
}

// ---------------------------------------------------------------- Open COM, close

TEST(ConfiguratorWindowOpenCom, NothingChosenFails) {
    Rig rig;
    rig.console.clear();
    rig.click("com_open_bt");
    EXPECT_EQ(rig.console, Lines({"open COM", "", "COM not select"}));
    EXPECT_EQ(rig.get<QLabel>("com_status_lb")->text(), "---");
    EXPECT_FALSE(rig.window.link().is_open());
}

TEST(ConfiguratorWindowOpenCom, FailingPortThenAnotherThatOpens) {
    PtyPair pty;
    const QString missing = QStringLiteral("/dev/kestrin-no-such-port");
    Rig rig({{pty.path(), "pty", "n/a"}, {missing, "gone", "n/a"}});
    auto* ports = rig.get<QComboBox>("com_select");
    rig.console.clear();

    ports->setCurrentText(missing);
    rig.click("com_open_bt");
    EXPECT_EQ(rig.console, Lines({"open COM", missing.toStdString(), "COM not select"}));
    EXPECT_EQ(rig.get<QLabel>("com_status_lb")->text(), "---");

    rig.console.clear();
    ports->setCurrentText(pty.path());
    rig.click("com_open_bt");
    EXPECT_EQ(rig.console, Lines({"open COM", pty.path().toStdString()}));
    EXPECT_EQ(rig.get<QLabel>("com_status_lb")->text(), "Open");
    EXPECT_TRUE(rig.window.link().is_open());

    // Again on the port in use: it stays open, nothing failed.
    rig.console.clear();
    rig.click("com_open_bt");
    EXPECT_EQ(rig.console, Lines({"open COM", pty.path().toStdString()}));
    EXPECT_TRUE(rig.window.link().is_open());
    EXPECT_EQ(rig.get<QLabel>("com_status_lb")->text(), "Open");
    EXPECT_EQ(rig.window.link().port_name(), pty.path());
}

TEST(ConfiguratorWindowOpenCom, AnotherPortClosesTheOneInUseFirst) {
    PtyPair first;
    PtyPair second;
    const QString missing = QStringLiteral("/dev/kestrin-no-such-port");
    Rig rig(
        {{first.path(), "pty", "n/a"}, {second.path(), "pty", "n/a"}, {missing, "gone", "n/a"}});
    auto* ports = rig.get<QComboBox>("com_select");
    ports->setCurrentText(first.path());
    rig.click("com_open_bt");
    ASSERT_TRUE(rig.window.link().is_open());

    // The chosen port is the one commands go to, and the one the label is
    // about.
    rig.console.clear();
    ports->setCurrentText(second.path());
    rig.click("com_open_bt");
    EXPECT_EQ(rig.console, Lines({"open COM", second.path().toStdString()}));
    EXPECT_EQ(rig.get<QLabel>("com_status_lb")->text(), "Open");
    EXPECT_EQ(rig.window.link().port_name(), second.path());
    rig.click("rx_reset_bt");
    QByteArray got;
    EXPECT_TRUE(wait_for([&] {
        got += second.received();
        return got.size() >= 17;
    }));
    EXPECT_EQ(got, QByteArray("$PSRXS,RXRES*38\r\n"));
    EXPECT_TRUE(first.received().isEmpty()) << "the old device got the command";
    kestrin::SerialLink probe;
    probe.set_port(first.path());
    EXPECT_TRUE(probe.open()) << "the first port was left open";
    probe.close();

    // A port that cannot be opened: the one in use is closed, none is open.
    rig.console.clear();
    ports->setCurrentText(missing);
    rig.click("com_open_bt");
    EXPECT_EQ(rig.console, Lines({"open COM", missing.toStdString(), "COM not select"}));
    EXPECT_EQ(rig.get<QLabel>("com_status_lb")->text(), "---");
    EXPECT_FALSE(rig.window.link().is_open());
}

TEST(ConfiguratorWindowClose, ComClosedOnlyWhenOpen) {
    {
        Rig rig;
        rig.console.clear();
        rig.window.close();
        EXPECT_TRUE(rig.console.empty());
        EXPECT_FALSE(rig.window.isVisible());
    }
    OpenRig open;
    open.rig.window.close();
    EXPECT_EQ(open.rig.console, Lines({"COM closed"}));
    EXPECT_FALSE(open.rig.window.link().is_open());
    EXPECT_FALSE(open.rig.window.poll_timer().isActive()) << "polling ends with the window";
    open.rig.window.close();
    EXPECT_EQ(open.rig.console.size(), 1U) << "printed once";
}

// ---------------------------------------------------------------- commands

TEST(ConfiguratorWindowCommands, ButtonsWriteTheirSentenceFromTheWidgets) {
    struct CommandCase {
        const char* what;
        std::function<void(Rig&)> set;
        const char* button;
        QByteArray bytes;
    };
    const auto clear = [](std::vector<const char*> boxes) {
        return [boxes](Rig& rig) {
            for (const char* name : boxes) {
                rig.get<QCheckBox>(name)->setChecked(false);
            }
        };
    };
    const auto none = [](Rig&) {};
    const CommandCase cases[] = {
        {"receiver reset", none, "rx_reset_bt", "$PSRXS,RXRES*38\r\n"},
        {"factory reset", none, "rx_factory_reset_bt", "$PSRXS,FACRES*76\r\n"},
        {"antenna defaults", none, "send_antenna_bt", "$PSRXS,ANT,1,1*2D\r\n"},
        {"feeding off", clear({"antenna_feeding_cb"}), "send_antenna_bt", "$PSRXS,ANT,0,1*2C\r\n"},
        {"both off", clear({"antenna_feeding_cb", "antenna_lna2_cb"}), "send_antenna_bt",
         "$PSRXS,ANT,0,0*2D\r\n"},
        {"message defaults", none, "send_message_bt", "$PSRXS,MSG,3F3F,1,0*02\r\n"},
        {"all UART 1 boxes off",
         clear({"gplsp_cb", "gplsv_cb", "gplss_cb", "gpgga_cb", "gpgsa_cb", "gpgll_cb", "gpvtg_cb",
                "gpgsv_cb"}),
         "send_message_bt", "$PSRXS,MSG,3808,1,0*01\r\n"},
        {"$GPGSS box is bit 1 of the second mask", clear({"gpgsa_cb"}), "send_message_bt",
         "$PSRXS,MSG,3F3D,1,0*00\r\n"},
        {"$GPLSP box is bit 0 of the first mask", clear({"gplsp_cb"}), "send_message_bt",
         "$PSRXS,MSG,3E3F,1,0*01\r\n"},
        {"last message choice",
         [](Rig& rig) {
             rig.get<QComboBox>("com2_msg_select")->setCurrentText("ECEF_POS_VELOCITY_STATUS");
         },
         "send_message_bt", "$PSRXS,MSG,3F3F,1,4*06\r\n"},
        {"period as typed, unchecked",
         [](Rig& rig) {
             rig.get<QComboBox>("com2_msg_select")->setCurrentText("ECEF_POS");
             auto* period = rig.get<QLineEdit>("com2_period_entry");
             period->clear();
             QTest::keyClicks(period, "700");
         },
         "send_message_bt", "$PSRXS,MSG,3F3F,700,2*06\r\n"},
        {"empty period", [](Rig& rig) { rig.get<QLineEdit>("com2_period_entry")->clear(); },
         "send_message_bt", "$PSRXS,MSG,3F3F,,0*33\r\n"},
    };
    for (const CommandCase& c : cases) {
        OpenRig open;
        c.set(open.rig);
        open.rig.click(c.button);
        EXPECT_EQ(open.written(c.bytes.size()), c.bytes) << c.what;
        EXPECT_EQ(open.rig.get<QLineEdit>("last_cmd_entry")->text(), QString::fromLatin1(c.bytes))
            << c.what;
        EXPECT_EQ(written_before_marker(open.rig, open.pty), QByteArray())
            << c.what << ": one sentence only";
        EXPECT_TRUE(open.rig.console.empty()) << c.what;
    }
}

TEST(ConfiguratorWindowCommands, LinkClosedShowsSentenceWritesNothing) {
    PtyPair pty;
    Rig rig({{pty.path(), "pty", "n/a"}});
    rig.get<QComboBox>("com_select")->setCurrentIndex(0);  // chosen, not opened
    auto* last = rig.get<QLineEdit>("last_cmd_entry");
    const std::pair<const char*, const char*> cases[] = {
        {"rx_reset_bt", "$PSRXS,RXRES*38\r\n"},
        {"rx_factory_reset_bt", "$PSRXS,FACRES*76\r\n"},
        {"send_antenna_bt", "$PSRXS,ANT,1,1*2D\r\n"},
        {"send_message_bt", "$PSRXS,MSG,3F3F,1,0*02\r\n"},
    };
    for (const auto& [button, sentence] : cases) {
        last->setText("typed by the user");
        rig.click(button);
        EXPECT_EQ(last->text(), sentence) << button;
    }
    // Opened now, the link carries only what is sent from here on: nothing
    // written while it was closed, nor kept and sent on opening.
    rig.click("com_open_bt");
    ASSERT_TRUE(rig.window.link().is_open());
    EXPECT_EQ(written_before_marker(rig, pty), QByteArray());
}

// ---------------------------------------------------------------- period entry

TEST(ConfiguratorWindowPeriod, CheckedWhenFocusLeavesNotBefore) {
    OpenRig open;
    Rig& rig = open.rig;
    rig.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&rig.window));
    auto* period = rig.get<QLineEdit>("com2_period_entry");
    period->setFocus();
    ASSERT_TRUE(wait_for([&] { return period->hasFocus(); }));
    period->selectAll();
    QTest::keyClicks(period, "0");
    EXPECT_EQ(period->text(), "0") << "not on each key";
    QTest::keyClick(period, Qt::Key_Return);
    EXPECT_EQ(period->text(), "0") << "not on Return";

    // A click on the button leaves the focus where it is: sent as typed.
    rig.click("send_message_bt");
    EXPECT_TRUE(period->hasFocus());
    EXPECT_EQ(open.written(24), QByteArray("$PSRXS,MSG,3F3F,0,0*03\r\n"));
    EXPECT_EQ(period->text(), "0");

    QTest::keyClick(period, Qt::Key_Tab);
    EXPECT_FALSE(period->hasFocus());
    EXPECT_EQ(period->text(), "1");
}

TEST(ConfiguratorWindowPeriod, FocusLossClampsWholeNumbersOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"0", "1"},           {"-7", "1"},    {"1", "1"},
        {"600", "600"},       {"601", "600"}, {"99999999999999999999", "600"},
        {" +007 ", " +007 "}, {"abc", "abc"}, {"", ""},
        {"2.5", "2.5"},
    };
    Rig rig;
    rig.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&rig.window));
    auto* period = rig.get<QLineEdit>("com2_period_entry");
    auto* other = rig.get<QLineEdit>("last_cmd_entry");
    for (const auto& [typed, kept] : cases) {
        period->setFocus();
        ASSERT_TRUE(wait_for([&] { return period->hasFocus(); }));
        period->setText(typed);
        other->setFocus();
        ASSERT_TRUE(wait_for([&] { return !period->hasFocus(); }));
        EXPECT_EQ(period->text(), kept) << '"' << typed << '"';
    }
}

// ---------------------------------------------------------------- status sentences

TEST(ConfiguratorWindowStatus, AcceptedSentencesShownRejectedOnlyEchoed) {
    OpenRig open;
    // All in one burst: every whole line that arrived is handled.
    open.pty.send(
        "$GPRXI,abc*18\r\n"
        "$GPRXL,*7D\r\n"
        "$GPRXI,abc*19\r\n"  // wrong checksum
        "$GPRXE,abc*14\r\n"
        "$GPRXL,*7d\r\n"    // lowercase checksum
        "GPRXI,abc*18\r\n"  // tag at position 0
        "\xff\xfe*00\r\n"   // not UTF-8
        "$GPRXI,x GPRXE,y*2D\r\n"
        "\r\n"
        "$GPRXI,abc*18\r\n");
    ASSERT_TRUE(wait_for([&] { return open.rig.console.size() >= 10; }));
    // A last sentence, sent after the burst has been handled, is handled
    // after it: whatever the burst made the window print or show is in
    // place before this sentence's line and text, a second copy included.
    open.pty.send("$GPRXI,end*17\r\n");
    ASSERT_TRUE(wait_for([&] { return open.rig.console.back() == "$GPRXI,end*17"; }))
        << open.rig.console.back();
    EXPECT_EQ(
        open.rig.console,
        Lines({"$GPRXI,abc*18", "$GPRXL,*7D", "$GPRXI,abc*19", "$GPRXE,abc*14", "$GPRXL,*7d",
               "GPRXI,abc*18", "", "$GPRXI,x GPRXE,y*2D", "", "$GPRXI,abc*18", "$GPRXI,end*17"}));
    EXPECT_EQ(open.rig.status_text(), "abc\n\nError: abc\nx GPRXE,y\nabc\nend\n");

    // The error line alone is yellow on red; the lines after it are not.
    const auto* area = open.rig.get<QPlainTextEdit>("status_txt");
    int errors = 0;
    for (const TextRun& run : runs_of(area)) {
        const bool error = run.text == "Error: abc";
        errors += error ? 1 : 0;
        EXPECT_EQ(run.format.background().color() == QColor(Qt::yellow), error)
            << run.text.toStdString();
        EXPECT_EQ(run.format.foreground().color() == QColor(Qt::red), error)
            << run.text.toStdString();
    }
    EXPECT_EQ(errors, 1);
}

TEST(ConfiguratorWindowStatus, StaysReadOnlyAndShowsItsEnd) {
    OpenRig open;
    auto* area = open.rig.get<QPlainTextEdit>("status_txt");
    QByteArray burst;
    for (int i = 0; i < 40; ++i) {
        burst += "$GPRXL,*7D\r\n";
    }
    open.pty.send(burst);
    ASSERT_TRUE(wait_for([&] { return open.rig.console.size() == 40; }));
    EXPECT_TRUE(area->isReadOnly());
    QScrollBar* bar = area->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    const QString before = area->toPlainText();
    area->setFocus();
    QTest::keyClicks(area, "typed");
    QTest::keyClick(area, Qt::Key_Backspace);
    EXPECT_EQ(area->toPlainText(), before);
}

TEST(ConfiguratorWindowStatus, PauseLongerThanTimeoutCutsTheLine) {
    // The 0.2 s rule on a clock the test moves: each step waits for the
    // bytes to be in the link, so the machine's speed decides nothing.
    struct PauseCase {
        int pause_ms;
        Lines console;
        const char* status;
    };
    const PauseCase cases[] = {
        {199, {"$GPRXI,abc*18"}, "abc\n"},
        {200, {"$GPRXI,a", "bc*18"}, ""},
        {400, {"$GPRXI,a", "bc*18"}, ""},
    };
    for (const PauseCase& c : cases) {
        OpenRig open;
        kestrin::SerialLink& link = open.rig.window.link();
        qint64 now_ms = 0;
        link.set_clock([&] { return now_ms; });
        open.pty.send("$GPRXI,a");
        ASSERT_TRUE(wait_for([&] { return link.line_bytes_held() == 8; })) << c.pause_ms;
        now_ms += c.pause_ms;
        if (c.console.size() == 2) {
            ASSERT_TRUE(wait_for([&] { return open.rig.console.size() == 1; })) << c.pause_ms;
        }
        open.pty.send("bc*18\r\n");
        ASSERT_TRUE(wait_for([&] { return open.rig.console.size() >= c.console.size(); }))
            << c.pause_ms;
        // Everything sent has been taken: nothing can still arrive late.
        EXPECT_EQ(link.bytes_waiting(), 0) << c.pause_ms;
        EXPECT_EQ(open.rig.console, c.console) << c.pause_ms;
        EXPECT_EQ(open.rig.status_text(), c.status) << c.pause_ms;
    }
}

TEST(ConfiguratorWindowStatus, SilentFragmentShowsAfterTheTimeOutOnTheRealClock) {
    // The same rule on the monotonic clock: the fragment never shows before
    // the time-out, and shows within a bound however loaded the machine.
    OpenRig open;
    QElapsedTimer since_sent;
    since_sent.start();
    open.pty.send("$GPRXI,a");
    ASSERT_TRUE(wait_for([&] { return open.rig.console.size() == 1; }, 5000));
    // The link reads its clock in whole milliseconds, cutting off up to one
    // at each reading: a silence it counts as 200 ms has lasted more than
    // 199 ms. The test's timer started before the bytes came, and reads
    // nanoseconds.
    EXPECT_GT(since_sent.nsecsElapsed(), 199'000'000);
    EXPECT_EQ(open.rig.console, Lines({"$GPRXI,a"}));
    EXPECT_EQ(open.rig.status_text(), "");
}

// ---------------------------------------------------------------- a device that goes away

TEST(ConfiguratorWindowFailure, UnpluggedDeviceClosesTheLinkOnce) {
    OpenRig open;
    Rig& rig = open.rig;
    PollRuns polls(rig.window.poll_timer());
    open.pty.unplug();
    rig.click("send_antenna_bt");  // before the loss is noticed
    EXPECT_EQ(rig.get<QLineEdit>("last_cmd_entry")->text(), "$PSRXS,ANT,1,1*2D\r\n");

    ASSERT_TRUE(wait_for([&] { return !rig.window.link().is_open(); }));
    // The closed link reports nothing more; the window's polls go on, and
    // any second report of theirs would come within the next two.
    ASSERT_TRUE(polls.wait_two_more());
    ASSERT_EQ(rig.console.size(), 1U);
    const std::string prefix = "COM failed: " + open.pty.path().toStdString() +
                               ": device disconnected or not responding: ";
    EXPECT_EQ(rig.console[0].rfind(prefix, 0), 0U) << rig.console[0];
    EXPECT_GT(rig.console[0].size(), prefix.size()) << "names the error";
    EXPECT_EQ(rig.get<QLabel>("com_status_lb")->text(), "---");
    EXPECT_TRUE(rig.window.poll_timer().isActive());

    rig.click("rx_reset_bt");
    EXPECT_EQ(rig.get<QLineEdit>("last_cmd_entry")->text(), "$PSRXS,RXRES*38\r\n");
    ASSERT_TRUE(polls.wait_two_more());
    EXPECT_EQ(rig.console.size(), 1U);
}

}  // namespace
