// The log medium fails while logging: a full disk, or the folder removed
// under the open file. Decoding goes on, and the next log started on a good
// path gets its records.
#include <QDir>
#include <QFile>

#include "tests/decoder_window/log_fixture.h"

namespace kestrin_test {
namespace {

class LogFault : public LogWindowTest {
  protected:
    // A fresh log on a good path receives the next record.
    void next_log_works() {
        log_path = dir.filePath("after.csv");
        ASSERT_EQ(caption(), "Log Data");
        press();
        ASSERT_TRUE(window->logf().f());
        receive(llh_frame);
        press();
        QFile file(log_path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().toStdString(), llh_record + eol);
    }
};

TEST_F(LogFault, FullDiskStopsTheLogOnceAndDecodingGoesOn) {
    if (!QFile::exists("/dev/full")) {
        GTEST_SKIP() << "needs /dev/full";
    }
    log_path = "/dev/full";
    press();
    ASSERT_TRUE(window->logf().f());
    const std::size_t mark = console.size();
    for (int i = 0; i < 3; ++i) {
        receive(status_frame);
        receive(llh_frame);
    }
    EXPECT_EQ(text("log_lb"), QString::fromStdString(llh_record));
    EXPECT_EQ(text("d_temp_lb"), "Temperature: -3.5 C");
    EXPECT_EQ(console_since(mark).size(), 1u) << "one report, not one per record";
    EXPECT_FALSE(window->logf().f());
    next_log_works();
}

TEST_F(LogFault, FolderRemovedWhileLoggingThenLoggedAgain) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows does not remove a folder that holds an open file";
#endif
    ASSERT_TRUE(QDir(dir.path()).mkdir("gone"));
    const QString vanishing = dir.filePath("gone/run.csv");
    log_path = vanishing;
    press();
    ASSERT_TRUE(window->logf().f());
    receive(llh_frame);
    ASSERT_TRUE(QDir(dir.filePath("gone")).removeRecursively());

    // The open file lives on without a name: writes succeed, nothing to
    // report, and the records shown go on changing.
    const std::size_t mark = console.size();
    receive(status_frame);
    EXPECT_EQ(text("log_lb"), QString::fromStdString(status_record));
    EXPECT_TRUE(console_since(mark).empty());
    press();
    EXPECT_EQ(caption(), "Log Data");

    // Logging again to the vanished path cannot open: one console line, and
    // the log is back to idle rather than looking as if it ran.
    press();
    EXPECT_EQ(caption(), "Log Data");
    EXPECT_FALSE(window->logf().f());
    EXPECT_EQ(text("log_fname_lb"), "");
    receive(llh_frame);
    EXPECT_FALSE(QFile::exists(vanishing));
    EXPECT_EQ(console_since(mark),
              (std::vector<std::string>{"Log not started: " + vanishing.toStdString() +
                                        ": No such file or directory"}));

    next_log_works();
}

}  // namespace
}  // namespace kestrin_test
