/*
 * Builds a window from stacked frames with widgets at fixed pixel positions, and picks a font in
 * which given texts fit there. make_content lays the grid, add_frame fills a row and returns the
 * area to place widgets in, and the make functions put widgets into it. Placed widgets and the
 * trial widgets of fits() are measured by the same width functions, so the two agree. Sizes are
 * taken once, from the font a widget has at that moment, so the window's font must be set before
 * the widgets are made.
 */
#include "common/window_scaffold.h"

#include <qdrawutil.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QVBoxLayout>
#include <algorithm>

#include "common/console.h"
#include "kestrin_version.h"

namespace kestrin {

namespace {

// The ridge a titled frame draws around its widgets, in pixels.
constexpr int ridge_width = 2;

// Draws a titled frame as a ridge with the title in its top line, and puts
// the placed widgets right below the title; everything else is the
// application style's. A style rather than a style sheet: a style sheet
// would keep the window's font from the widgets inside.
class TitledFrameStyle : public QProxyStyle {
  public:
    // The ridge starts half a text line down, so that its top line runs through the middle of the
    // title. With a font 16 pixels high the title covers 0 to 16, the ridge begins at 8 and the
    // contents at 16. The sides and bottom give up ridge_width, which inside_width() and
    // add_frame() also count on.
    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex* opt, SubControl sc,
                         const QWidget* w) const override {
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(opt);
        if (cc != CC_GroupBox || box == nullptr) {
            return QProxyStyle::subControlRect(cc, opt, sc, w);
        }
        const QFontMetrics& fm = box->fontMetrics;
        switch (sc) {
            case SC_GroupBoxFrame:
                return box->rect.adjusted(0, fm.height() / 2, 0, 0);
            case SC_GroupBoxLabel:
                return {title_left, 0, fm.horizontalAdvance(box->text) + 2 * title_padding,
                        fm.height()};
            case SC_GroupBoxContents:
                return box->rect.adjusted(ridge_width, fm.height(), -ridge_width, -ridge_width);
            // Other parts, such as the check mark of a checkable box, get an empty rectangle.
            default:
                return {};
        }
    }

    void drawComplexControl(ComplexControl cc, const QStyleOptionComplex* opt, QPainter* p,
                            const QWidget* w) const override {
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(opt);
        if (cc != CC_GroupBox || box == nullptr) {
            QProxyStyle::drawComplexControl(cc, opt, p, w);
            return;
        }
        const QRect frame = subControlRect(cc, opt, SC_GroupBoxFrame, w);
        // A ridge: a raised line over a sunken one.
        qDrawShadeRect(p, frame, box->palette, false, 1, 0);
        // Two nested rectangles with lines one pixel wide make up ridge_width; a thicker ridge
        // needs both changed, or widgets would cover it.
        qDrawShadeRect(p, frame.adjusted(1, 1, -1, -1), box->palette, true, 1, 0);
        const QRect label = subControlRect(cc, opt, SC_GroupBoxLabel, w);
        // The ridge is already drawn across the title's place, so the background has to be filled
        // in before the text goes on top.
        p->fillRect(label, box->palette.window());
        drawItemText(p, label, Qt::AlignCenter, box->palette, box->state & State_Enabled, box->text,
                     QPalette::WindowText);
    }

  private:
    static constexpr int title_left = 8;
    static constexpr int title_padding = 2;
};

// One style serves all titled frames, because QWidget::setStyle does not take ownership. The
// application object owns it, and the QPointer turns null when that is destroyed, so a later
// application gets a new style instead of a dangling pointer.
QStyle* titled_frame_style() {
    static QPointer<TitledFrameStyle> style;
    if (style.isNull()) {
        style = new TitledFrameStyle;
        style->setParent(qApp);
    }
    return style;
}

// Returns the widget in its own type, so that a new widget can be named, moved and stored in one
// expression.
template <typename W>
W* place(W* widget, const char* name, int x, int y) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->move(x, y);
    return widget;
}

// The width comes from the character count alone, not from the caption: the style adds its frame
// and margins around that many digits. Whether the caption fits in them is checked in fits().
int button_width(const QPushButton* w, int chars) {
    QStyleOptionButton opt;
    opt.initFrom(w);
    const QFontMetrics fm = w->fontMetrics();
    const QSize text(chars_width(fm, chars), fm.height());
    return w->style()->sizeFromContents(QStyle::CT_PushButton, &opt, text, w).width();
}

int entry_width(const QLineEdit* w, int chars) {
    QStyleOptionFrame opt;
    opt.initFrom(w);
    // initFrom() does not set the line width, and without it the style would leave the frame out
    // of the size.
    opt.lineWidth = w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, w);
    const QFontMetrics fm = w->fontMetrics();
    const QMargins m = w->textMargins();
    // QLineEdit keeps a 2 pixel margin each side of its text.
    const QSize text(chars_width(fm, chars) + m.left() + m.right() + 4, fm.height());
    return w->style()->sizeFromContents(QStyle::CT_LineEdit, &opt, text, w).width();
}

// The entries of the list play no part, so the empty trial list in fits() comes out as wide as a
// filled one.
int list_width(const QComboBox* w, int chars) {
    QStyleOptionComboBox opt;
    opt.initFrom(w);
    opt.editable = false;
    const QFontMetrics fm = w->fontMetrics();
    const QSize text(chars_width(fm, chars), fm.height());
    return w->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, text, w).width();
}

// The candidates, largest first: half points down from the base size, each
// in normal width, then condensed where the family has such a face.
std::vector<QFont> font_candidates(const QFont& base) {
    // QFontInfo gives the size in points even for a font set in pixels, where QFont itself would
    // answer -1.
    const qreal size = QFontInfo(base).pointSizeF();
    std::vector<QFont> fonts;
    // Six sizes in two widths make twelve fonts. From 10 points they run 10, 10 condensed, 9.5,
    // 9.5 condensed and so on to 7.5 condensed, so narrower letters are tried before smaller ones.
    for (int half_points = 0; half_points <= 5; ++half_points) {
        QFont f = base;
        f.setPointSizeF(size - 0.5 * half_points);
        f.setStretch(QFont::Unstretched);
        fonts.push_back(f);
        f.setStretch(QFont::SemiCondensed);
        fonts.push_back(f);
    }
    return fonts;
}

}  // namespace

std::string credit_text() {
    return std::string("Kestrin ground tools, engineering desk, version ") + kestrin_version;
}

void print_banner(const ConsoleSink& console, const char* first_rule, const char* title,
                  const char* last_rule) {
    console(first_rule);
    console(title);
    console(" " + credit_text());
    console(last_rule);
}

std::string port_list_line(const QStringList& names) {
    std::string line = "[";
    for (const QString& name : names) {
        // A size above 1 means a name already follows the bracket, so a comma is due.
        line += (line.size() > 1 ? ", '" : "'") + printable(name.toStdString()) + "'";
    }
    return line + "]";
}

// Must agree with the margins add_frame() sets. A titled frame 300 wide with border 5 has a ridge
// of 2 and a margin of 3 on each side, which leaves 290; with border 0 the ridge still takes its
// 2, which leaves 296.
int inside_width(const FrameLook& look) {
    return look.title != nullptr ? look.width - 2 * std::max(look.border, ridge_width)
                                 : look.width - 2 * look.border;
}

// The window must not have a layout yet, as it can hold only one. A name it already has is kept.
// The returned grid belongs to the content frame, which add_frame() finds again through
// parentWidget().
QGridLayout* make_content(QWidget& window) {
    if (window.objectName().isEmpty()) {
        window.setObjectName(QStringLiteral("root"));
    }
    auto* root_grid = new QGridLayout(&window);
    root_grid->setContentsMargins(0, 0, 0, 0);
    auto* content = new QFrame(&window);
    content->setObjectName(QStringLiteral("content"));
    content->setFrameShape(QFrame::NoFrame);
    root_grid->addWidget(content, 0, 0);
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    return grid;
}

QWidget* add_frame(QGridLayout& content, int row, const FrameLook& look) {
    QWidget* parent = content.parentWidget();
    QWidget* frame = nullptr;
    int top = look.border;
    int side = look.border;
    if (look.title != nullptr) {
        auto* box = new QGroupBox(QString::fromLatin1(look.title), parent);
        box->setStyle(titled_frame_style());
        // The border width counts from the frame's edge, the ridge included.
        side = std::max(look.border - ridge_width, 0);
        // The style already starts the contents below the title, so no margin is added at the top.
        top = 0;
        frame = box;
    } else {
        auto* plain = new QFrame(parent);
        plain->setFrameShape(look.border > 0 ? QFrame::Panel : QFrame::NoFrame);
        plain->setFrameShadow(QFrame::Raised);
        // In a plain frame the border is the panel's own line width, which QFrame keeps free of
        // its contents, so the layout needs no margins. With border 0 the shape is NoFrame and the
        // line takes no room.
        plain->setLineWidth(std::max(look.border, 1));
        side = 0;
        top = 0;
        frame = plain;
    }
    frame->setObjectName(QString::fromLatin1(look.name));
    content.addWidget(frame, row, 0, 1, 1);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(side, top, side, side);
    layout->setSpacing(0);
    // Without a height, the width is not applied either: the frame takes its size from whatever
    // the caller adds to its layout.
    if (look.height == 0) {
        return frame;
    }
    frame->setFixedSize(look.width, look.height);
    auto* inside = new QWidget(frame);
    inside->setObjectName(QString::fromLatin1(look.name) + QStringLiteral("_inside"));
    layout->addWidget(inside);
    // Sized now, so that widgets placed later know the room they have.
    frame->ensurePolished();
    layout->activate();
    return inside;
}

// Digits are the measure, so in a proportional font a text of wide letters can need more room than
// its own number of characters.
int chars_width(const QFontMetrics& fm, int chars) {
    return fm.horizontalAdvance(QString(chars, QLatin1Char('0')));
}

QLabel* make_label(QWidget* parent, const char* name, int x, int y, const QString& text) {
    // Receiver data and file names are shown literally, never as markup.
    auto* label = place(new QLabel(parent), name, x, y);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    // The label is sized to this text only; setting a longer one later does not widen it.
    label->adjustSize();
    return label;
}

QPushButton* make_button(QWidget* parent, const char* name, int x, int y, const QString& text,
                         int chars) {
    auto* button = place(new QPushButton(text, parent), name, x, y);
    button->setFocusPolicy(Qt::TabFocus);
    button->resize(button_width(button, chars), button->sizeHint().height());
    return button;
}

QCheckBox* make_check_box(QWidget* parent, const char* name, int x, int y, const QString& text) {
    auto* box = place(new QCheckBox(text, parent), name, x, y);
    // Set before the caller can connect to the box, so the starting state triggers nothing there.
    box->setChecked(true);
    box->setFocusPolicy(Qt::TabFocus);
    box->adjustSize();
    return box;
}

// The height follows the font through the size hint; only the width is counted in characters.
void set_chars_wide(QLineEdit* entry, int chars) {
    entry->resize(entry_width(entry, chars), entry->sizeHint().height());
}

void set_chars_wide(QComboBox* list, int chars) {
    list->resize(list_width(list, chars), list->sizeHint().height());
}

// The room is set before the text, because show_text() compares the text with the label's present
// width.
FieldLabel::FieldLabel(QWidget* parent, const char* name, int x, int y, int room,
                       const QString& text)
    : QLabel(parent) {
    place(this, name, x, y);
    setTextFormat(Qt::PlainText);
    resize(room, fontMetrics().height());
    show_text(text);
}

// Use this rather than setText(), which would leave the tooltip of the previous text. A text that
// fits clears the tooltip.
void FieldLabel::show_text(const QString& text) {
    setText(text);
    const bool cut = fontMetrics().horizontalAdvance(text) > contentsRect().width();
    setToolTip(cut ? text : QString());
}

// Replaces QLabel's painting altogether. The text is cut afresh at each paint, so it follows a
// change of size or font, while the stored text stays whole.
void FieldLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect r = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
    style()->drawItemText(&painter, r, static_cast<int>(alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
}

// Tries the text in a widget of its kind that is never shown, which needs a running application.
// The widget's full width, frame included, is held against the room, and for a character count the
// bare text is also held against that many digits.
bool fits(const QFont& font, const TextRoom& t) {
    const QFontMetrics fm(font);
    int width = fm.horizontalAdvance(t.text);
    int height = fm.height();
    switch (t.kind) {
        case TextRoom::label:
            break;
        case TextRoom::check_box: {
            QCheckBox probe(t.text);
            probe.setFont(font);
            width = probe.sizeHint().width();
            height = probe.sizeHint().height();
            break;
        }
        case TextRoom::button: {
            QPushButton probe(t.text);
            probe.setFont(font);
            width = button_width(&probe, t.chars);
            break;
        }
        case TextRoom::entry: {
            QLineEdit probe(t.text);
            probe.setFont(font);
            width = entry_width(&probe, t.chars);
            break;
        }
        case TextRoom::list: {
            QComboBox probe;
            probe.setFont(font);
            width = list_width(&probe, t.chars);
            break;
        }
    }
    // A widget so many characters wide must hold its text in them.
    const bool text_in_chars =
        t.chars == 0 || fm.horizontalAdvance(t.text) <= chars_width(fm, t.chars);
    // With digits 7 pixels wide and 10 characters, a caption of 75 pixels fails even if the room
    // is 200, since the button would cut it at 70. A count or height of 0 switches that test off.
    return text_in_chars && width <= t.room && (t.height == 0 || height <= t.height);
}

// The first font in which all texts fit wins, and the order of the candidates makes it the
// largest. If 10 points fails in both widths and 9.5 fits only condensed, the fourth candidate is
// returned. With no texts the first one is taken.
QFont fitted_font(const QFont& base, const std::vector<TextRoom>& texts) {
    const std::vector<QFont> fonts = font_candidates(base);
    for (const QFont& f : fonts) {
        if (std::all_of(texts.begin(), texts.end(),
                        [&](const TextRoom& t) { return fits(f, t); })) {
            return f;
        }
    }
    // The list always holds twelve fonts, so back() is valid; some text may then still be too
    // wide.
    return fonts.back();
}

}  // namespace kestrin
