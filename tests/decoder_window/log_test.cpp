// The log toggle with the file chooser replaced by a fixed answer.
#include "log_fixture.h"

namespace kestrin_test {
namespace {

// The system's words for a folder opened as a file: Windows refuses it as it
// refuses a file it may not write.
#ifdef _WIN32
const std::string folder_reason = "Permission denied";
#else
const std::string folder_reason = "Is a directory";
#endif

class Log : public LogWindowTest {
  protected:
    // Sends a position frame and waits until its record is shown.
    void receive(const QByteArray& f, const std::string& record) {
        LogWindowTest::receive(f);
        ASSERT_EQ(text("log_lb"), QString::fromStdString(record));
    }

    static std::string contents(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<unreadable>";
    }
};

TEST_F(Log, LogsRecordsToTheChosenFileUntilStopped) {
    log_path = dir.filePath("run.csv");
    receive(llh_frame, llh_record);  // before logging: shown, not written
    press();
    EXPECT_EQ(chooser_calls, 1);
    EXPECT_EQ(caption(), "Stop");
    EXPECT_EQ(text("log_fname_lb"), log_path);
    ASSERT_TRUE(window->logf().f());

    receive(status_frame, status_record);
    ASSERT_TRUE(pty.send(settings_a001 + frame(hex("02"))));  // no records
    ASSERT_TRUE(shows("error1_lb", "2: FRONT_END_ERROR"));
    receive(llh_frame, llh_record);
    press();
    EXPECT_EQ(caption(), "Log Data");
    EXPECT_EQ(text("log_fname_lb"), "");
    EXPECT_FALSE(window->logf().f());
    EXPECT_EQ(contents(log_path), status_record + eol + llh_record + eol);

    receive(status_frame, status_record);  // after stopping: not written
    EXPECT_EQ(contents(log_path), status_record + eol + llh_record + eol);

    // Starting again on the same file empties it first.
    press();
    receive(llh_frame, llh_record);
    press();
    EXPECT_EQ(contents(log_path), llh_record + eol);
    EXPECT_EQ(chooser_calls, 2);
}

TEST_F(Log, CancelOrUnopenableFileReturnsToIdle) {
    struct Case {
        const char* what;
        QString chosen;
        std::vector<std::string> console;
    };
    const QString missing = dir.filePath("no/such/folder/run.csv");
    const QString folder = dir.path();  // a folder is no file to write
    const Case cases[] = {
        {"dialog cancelled", QString(), {}},
        {"missing folder",
         missing,
         {"Log not started: " + missing.toStdString() + ": No such file or directory"}},
        {"a folder", folder, {"Log not started: " + folder.toStdString() + ": " + folder_reason}},
    };
    for (const Case& c : cases) {
        log_path = c.chosen;
        const std::size_t mark = console.size();
        press();
        EXPECT_EQ(caption(), "Log Data") << c.what;
        EXPECT_EQ(text("log_fname_lb"), "") << c.what;
        EXPECT_FALSE(window->logf().f()) << c.what;
        EXPECT_EQ(console_since(mark), c.console) << c.what;
        receive(llh_frame, llh_record);
        // The next press starts a log again.
        log_path = dir.filePath("good.csv");
        press();
        EXPECT_EQ(caption(), "Stop") << c.what;
        EXPECT_TRUE(window->logf().f()) << c.what;
        press();
    }
    EXPECT_FALSE(QFile::exists(missing));
}

TEST_F(Log, FailedWriteStopsLoggingWithOneConsoleLine) {
    if (!QFile::exists("/dev/full")) {
        GTEST_SKIP() << "needs /dev/full";
    }
    log_path = "/dev/full";  // opens, but every write fails: disk full
    press();
    ASSERT_TRUE(window->logf().f());
    const std::size_t mark = console.size();
    receive(llh_frame, llh_record);
    EXPECT_EQ(console_since(mark),
              (std::vector<std::string>{"Log write failed: /dev/full: No space left on device"}));
    EXPECT_FALSE(window->logf().f());
    EXPECT_EQ(caption(), "Log Data");
    EXPECT_EQ(text("log_fname_lb"), "");

    receive(status_frame, status_record);  // decoding goes on, nothing more printed
    EXPECT_EQ(console_since(mark).size(), 1u) << console.back();
}

}  // namespace
}  // namespace kestrin_test
