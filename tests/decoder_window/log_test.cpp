// The log toggle with the file chooser replaced by a fixed answer.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QTimer>
#include <atomic>
#include <thread>

#include "common/console_close.h"
#include "tests/decoder_window/log_fixture.h"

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
    EXPECT_EQ(text("log_fname_lb"), QDir::toNativeSeparators(log_path));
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
         {"Log not started: " + QDir::toNativeSeparators(missing).toStdString() +
          ": No such file or directory"}},
        {"a folder",
         folder,
         {"Log not started: " + QDir::toNativeSeparators(folder).toStdString() + ": " +
          folder_reason}},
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

// Folder and file names with letters outside ASCII, some of them outside
// Windows' Western code page too: the log goes to the name chosen, which the
// window shows as the system writes it.
TEST_F(Log, LogsToNamesInAnyLetters) {
    for (const QString& folder : {QStringLiteral("Messung ü"), QStringLiteral("měření")}) {
        ASSERT_TRUE(QDir(dir.path()).mkpath(folder));
        log_path = dir.filePath(folder + QStringLiteral("/bench run ü.csv"));
        press();
        ASSERT_TRUE(window->logf().f()) << folder.toStdString();
        EXPECT_EQ(text("log_fname_lb"), QDir::toNativeSeparators(log_path));
        receive(llh_frame, llh_record);
        press();
        EXPECT_EQ(contents(log_path), llh_record + eol) << folder.toStdString();
        EXPECT_EQ(QDir(dir.filePath(folder)).entryList(QDir::Files),
                  QStringList{QStringLiteral("bench run ü.csv")});
    }
}

// Closing the console beside the window (Windows sends the event on a
// thread of its own, and ends the program soon after the handler returns)
// closes the window as its close button does: the log is complete and
// closed by then. Ctrl+C and Ctrl+Break there do the same.
TEST_F(Log, ClosingTheConsoleClosesTheWindowAndItsLog) {
    log_path = dir.filePath("run.csv");
    press();
    receive(llh_frame, llh_record);
    ASSERT_TRUE(window->logf().f());
    kestrin::close_with_console(window.get());
    window->show();
    EXPECT_FALSE(kestrin::on_console_event(3));  // no console event of ours
    std::atomic<bool> handled{false}, returned{false};
    std::thread system_thread([&] {
        handled =
            kestrin::on_console_event(static_cast<unsigned long>(kestrin::ConsoleEvent::close));
        returned = true;
    });
    const bool in_time = QTest::qWaitFor([&] { return returned.load(); }, 5000);
    system_thread.join();
    kestrin::close_with_console(nullptr);
    ASSERT_TRUE(in_time);
    EXPECT_TRUE(handled);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->logf().f());
    EXPECT_EQ(contents(log_path), llh_record + eol);
    // Without a window the system's default applies.
    EXPECT_FALSE(
        kestrin::on_console_event(static_cast<unsigned long>(kestrin::ConsoleEvent::close)));
}

// The product's save dialog opens in Documents (the program's own folder
// may not be writable), then where the last log went; a cancel changes
// nothing.
TEST(LogDialog, StartsInDocumentsThenInTheLastFolderUsed) {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const bool made = !QDir(documents).exists() && QDir().mkpath(documents);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Answers the dialog once it shows: notes the folder it opened in, then
    // chooses name in dir, or cancels when name is empty.
    QString opened_in;
    const auto answer = [&](const QString& name) {
        QTimer::singleShot(0, [&, name] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            opened_in = dialog->directory().absolutePath();
            if (name.isEmpty()) {
                dialog->reject();
            } else {
                dialog->selectFile(dir.filePath(name));
                static_cast<QDialog*>(dialog)->accept();  // QFileDialog hides it
            }
        });
    };
    answer("first.csv");
    EXPECT_EQ(kestrin::DecoderWindow::ask_log_file(nullptr), dir.filePath("first.csv"));
    EXPECT_EQ(opened_in, QDir(documents).absolutePath());
    answer({});
    EXPECT_EQ(kestrin::DecoderWindow::ask_log_file(nullptr), QString());
    EXPECT_EQ(opened_in, QDir(dir.path()).absolutePath());
    answer("second");
    EXPECT_EQ(kestrin::DecoderWindow::ask_log_file(nullptr), dir.filePath("second.csv"));
    EXPECT_EQ(opened_in, QDir(dir.path()).absolutePath());
    if (made) {
        QDir(documents).removeRecursively();
    }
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
