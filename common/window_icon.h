#pragma once
// The window icon both programs show: "Icon.png" from the working directory,
// set on one window only (other top-level windows keep the default).
#include <QString>

class QWidget;

namespace kestrin {

// Sets window's icon from the image file. A missing or unreadable file
// leaves the window without an icon; returns whether an icon was set.
bool set_window_icon(QWidget& window, const QString& file = QStringLiteral("Icon.png"));

}  // namespace kestrin
