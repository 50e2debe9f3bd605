#pragma once
// What both windows are built from: frames stacked in one grid column (a
// titled frame carries its title in its ridge border), widgets placed at
// pixel positions inside them, widths counted in characters by one rule, a
// window font chosen so that the widest texts fit where they are placed, and
// the console lines that every start-up prints.
#include <QFont>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QWidget;

namespace kestrin {

// Where a window's console lines go: console_line in the programs, a
// recorder in the tests.
using ConsoleSink = std::function<void(const std::string&)>;

// The author credit of the banner and of the credit label, with the version.
std::string credit_text();
// The four banner lines: the first rule, the title, the credit, the last rule.
void print_banner(const ConsoleSink& console, const char* first_rule, const char* title,
                  const char* last_rule);
// The port list as one console line: ['COM1', 'COM2'], or [] when empty.
std::string port_list_line(const QStringList& names);

// One frame of a window's column.
struct FrameLook {
    const char* name;
    const char* title;  // nullptr: a plain frame
    int width;
    int height;  // 0: the frame follows its one content
    int border;  // room between the frame's edge and the placed widgets
};
// A frame and the member of the window's frame record that receives the
// area its widgets are placed in.
template <typename Frames>
struct FrameSpec {
    FrameLook look;
    QWidget* Frames::*inside;
};

// The width of the area inside a frame that widgets are placed in.
int inside_width(const FrameLook& look);
// Room kept free between a text and the widget to its right, in pixels.
constexpr int column_gap = 4;

// The room of a widget at x in a frame: to the next widget of its row at
// next_x, less the gap, or, with next_x 0, to the frame's inside edge.
template <typename Frames, std::size_t N>
int room_in(const FrameSpec<Frames> (&specs)[N], QWidget* Frames::*frame, int x, int next_x) {
    if (next_x > 0) {
        return next_x - x - column_gap;
    }
    for (const FrameSpec<Frames>& spec : specs) {
        if (spec.inside == frame) {
            return inside_width(spec.look) - x;
        }
    }
    return 0;
}

// The plain frame "content" in cell (0, 0) of the window's grid; returns
// the grid the frames go into.
QGridLayout* make_content(QWidget& window);
// Adds one frame to the content grid at the row. Returns the area widgets
// are placed in: the frame's inside, or the frame itself (with a layout for
// its one content) when its height follows that content.
QWidget* add_frame(QGridLayout& content, int row, const FrameLook& look);

template <typename Frames, std::size_t N>
void build_frames(QWidget& window, const FrameSpec<Frames> (&specs)[N], Frames& frames,
                  int first_row) {
    QGridLayout* grid = make_content(window);
    int row = first_row;
    for (const FrameSpec<Frames>& spec : specs) {
        frames.*spec.inside = add_frame(*grid, row++, spec.look);
    }
}

// "N characters wide": N times the digit 0 of the widget's font.
int chars_width(const QFontMetrics& fm, int chars);

QLabel* make_label(QWidget* parent, const char* name, int x, int y, const QString& text);
// A button `chars` characters wide. Reached by Tab only: a click leaves the
// focus where it was (an entry checks its value when it loses the focus).
QPushButton* make_button(QWidget* parent, const char* name, int x, int y, const QString& text,
                         int chars);
QCheckBox* make_check_box(QWidget* parent, const char* name, int x, int y, const QString& text);
void set_chars_wide(QLineEdit* entry, int chars);
void set_chars_wide(QComboBox* list, int chars);

// A label showing a display field in a fixed room: a longer text is drawn
// cut with "…" and given whole in the tooltip; text() is always the whole.
class FieldLabel : public QLabel {
  public:
    FieldLabel(QWidget* parent, const char* name, int x, int y, int room, const QString& text);
    void show_text(const QString& text);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// A text the window must show whole where it is placed: its room is from
// the widget's x to the next widget or the frame's edge, in pixels.
struct TextRoom {
    enum Kind { label, check_box, button, entry, list };
    Kind kind;
    QString text;  // the widest text it shows (a caption, a sample value)
    int room;
    int chars = 0;   // buttons, entries and lists: their width in characters
    int height = 0;  // labels and check boxes: the room down to the next row
};
// The window font: the base font if every text fits its room in it, else
// the first that does of the base family at sizes a half point apart down
// to 2.5 points less, each in normal width and then condensed. Returns the
// last tried if none fits.
QFont fitted_font(const QFont& base, const std::vector<TextRoom>& texts);
// Whether the text fits its room in the font.
bool fits(const QFont& font, const TextRoom& text);

}  // namespace kestrin
