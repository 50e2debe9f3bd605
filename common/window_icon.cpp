#include "common/window_icon.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace kestrin {

bool set_window_icon(QWidget& window, const QString& file) {
    QImage image;
    if (!image.load(file)) {
        return false;
    }
    // QWidget::setWindowIcon, not QApplication's: dialogs and other windows
    // of the program keep the platform default.
    window.setWindowIcon(QIcon(QPixmap::fromImage(image)));
    return true;
}

}  // namespace kestrin
