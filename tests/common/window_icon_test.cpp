/*
 * Checks loading a window's icon from a picture file, using real widgets and files. The call
 * reports success as a bool, and the tests compare that answer with the icon the window then
 * holds. They share only the process's working directory, which the last test changes for a
 * moment.
 */
#include "common/window_icon.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include "tests/common/build_paths.h"

namespace {

TEST(WindowIcon, SetsTheIconOfThisWindowOnly) {
    QWidget window;
    QWidget other;
    ASSERT_TRUE(kestrin::set_window_icon(window, KESTRIN_ICON_PNG));
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_TRUE(other.windowIcon().isNull());
    EXPECT_TRUE(QApplication::windowIcon().isNull());
}

TEST(WindowIcon, MissingOrUnreadableFileLeavesNoIcon) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile junk(dir.filePath("Icon.png"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    // Closing flushes the text, so the loader meets wrong content and not an empty file.
    junk.close();
    const QString files[] = {dir.filePath("missing.png"), dir.filePath("Icon.png"), dir.path()};
    for (const QString& file : files) {
        QWidget window;
        EXPECT_FALSE(kestrin::set_window_icon(window, file)) << file.toStdString();
        EXPECT_TRUE(window.windowIcon().isNull()) << file.toStdString();
    }
}

TEST(WindowIcon, ReadsIconPngFromTheWorkingDirectory) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QFile::copy(KESTRIN_ICON_PNG, dir.filePath("Icon.png")));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    QWidget window;
    const bool set = kestrin::set_window_icon(window);
    // Put back before the checks, as the working directory belongs to the whole process and dir
    // deletes its directory when the test ends.
    QDir::setCurrent(before);
    EXPECT_TRUE(set);
    EXPECT_FALSE(window.windowIcon().isNull());
}

}  // namespace
