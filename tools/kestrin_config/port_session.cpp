#include "port_session.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "config_report.h"
#include "console.h"
#include "number_text.h"
#include "same_file.h"
#include "serial_link.h"
#include "status_listener.h"
#include "stop_signal.h"

namespace kestrin {

namespace {

// The window's line settings: 9600 baud, and a line unfinished after 0.2 s
// of silence is handed out as a fragment.
constexpr int line_speed = 9600;
constexpr int read_timeout_ms = 200;
// At 9600 baud about 5 bytes arrive between two polls; every poll takes all
// whole lines that have arrived, so nothing waits in the port for long.
constexpr int poll_ms = 5;

// The application object QSerialPort needs, with the arguments it keeps.
class EventLoop {
  public:
    EventLoop() : app_(argc_, argv_) {}

  private:
    int argc_ = 1;
    char arg0_[16] = "kestrin_config";
    char* argv_[2] = {arg0_, nullptr};
    QCoreApplication app_;
};

std::string bytes_of(const QByteArray& b) {
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

std::string why(const SerialLink& link) {
    return printable(link.error_string().toStdString());
}

bool open_link(SerialLink& link, const std::string& name, const Printers& print) {
    link.set_speed(line_speed);
    link.set_port(QString::fromLocal8Bit(name.c_str()));
    link.set_read_timeout(read_timeout_ms);
    if (!link.open()) {
        print.error(printable(name) + ": cannot open: " + why(link));
        return false;
    }
    return true;
}

std::int64_t unix_ms_now() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t milliseconds_of(double seconds) {
    return static_cast<std::int64_t>(seconds * 1000.0 + 0.5);
}

// Runs the event loop, calling step every poll_ms until it gives a status.
int poll_until_done(const std::function<std::optional<int>()>& step) {
    int status = exit_ok;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (const std::optional<int> done = step()) {
            status = *done;
            timer.stop();
            QCoreApplication::exit(0);
        }
    });
    timer.start(poll_ms);
    QCoreApplication::exec();
    return status;
}

void report_answer(const ConfigOptions& o, const std::string& sentence, int status,
                   const std::optional<Answer>& answer, const Printers& print) {
    const char* result = status == exit_rejected    ? "rejected"
                         : status == exit_no_answer ? "no answer"
                         : answer                   ? "accepted"
                                                    : "sent";
    if (o.json) {
        print.out(command_json(sentence, result, answer));
    } else if (status == exit_ok && answer) {
        print.out(answer_line(*answer));
    }
    if (status == exit_rejected) {
        print.error("rejected: " + printable(answer->payload));
    } else if (status == exit_no_answer) {
        print.error("no answer within " + shortest(o.timeout_s) + " s");
    }
}

class RawCopy {
  public:
    // Creates (or empties) path; false and a line for the user on failure.
    bool create(const std::string& path, const std::string& port, const Printers& print) {
        path_ = path;
        if (same_file(path, port)) {
            print.error(printable(path) + ": is the port itself");
            return false;
        }
        errno = 0;
        file_.open(std::filesystem::path(path), std::ios::binary | std::ios::out | std::ios::trunc);
        if (!file_.is_open()) {
            const int cause = errno;
            print.error(printable(path) + ": cannot create" +
                        (cause != 0 ? ": " + std::generic_category().message(cause) : ""));
            return false;
        }
        return true;
    }
    // Appends and flushes bytes; false once a write has failed.
    bool add(const QByteArray& bytes) {
        if (file_.is_open() && !bytes.isEmpty()) {
            file_.write(bytes.constData(), bytes.size());
            file_.flush();
        }
        return !file_.is_open() || file_.good();
    }
    bool close() {
        if (!file_.is_open()) {
            return true;
        }
        file_.close();
        return !file_.fail();
    }
    const std::string& path() const { return path_; }

  private:
    std::ofstream file_;
    std::string path_;
};

}  // namespace

int run_command(const ConfigOptions& o, const std::string& sentence, const Printers& print) {
    EventLoop loop;
    SerialLink link;
    if (!open_link(link, o.port, print)) {
        return exit_failed;
    }
    // Whatever the port held before the command goes out cannot answer it
    // (a $GPRXI left by an earlier command that did not wait, for one).
    QCoreApplication::processEvents();
    (void)link.read_all();

    if (!link.write(QByteArray::fromStdString(sentence))) {
        print.error(printable(o.port) + ": write failed: " + why(link));
        link.close();
        return exit_failed;
    }
    if (!o.json) {
        print.out(sent_line(sentence));
    }

    std::optional<Answer> answer;
    const std::int64_t timeout_ms = milliseconds_of(o.timeout_s);
    QElapsedTimer clock;
    clock.start();
    const int status = poll_until_done([&]() -> std::optional<int> {
        if (!o.no_wait) {
            for (QByteArray line = link.read_line(); !line.isEmpty(); line = link.read_line()) {
                answer = answer_in(bytes_of(line));
                if (answer) {
                    return answer->accepted ? exit_ok : exit_rejected;
                }
            }
        }
        if (link.failed()) {
            print.error(printable(o.port) + ": port lost: " + why(link));
            return exit_failed;
        }
        if (o.no_wait) {
            // Ending with bytes still queued would lose them.
            return link.bytes_to_write() == 0 ? std::optional<int>(exit_ok) : std::nullopt;
        }
        return clock.elapsed() >= timeout_ms ? std::optional<int>(exit_no_answer) : std::nullopt;
    });
    link.close();
    if (status != exit_failed) {
        report_answer(o, sentence, status, answer, print);
    }
    return status;
}

int run_listen(const ConfigOptions& o, const Printers& print) {
    EventLoop loop;
    SerialLink link;
    if (!open_link(link, o.port, print)) {
        return exit_failed;
    }
    // The port first, then the file: a port that cannot be opened leaves an
    // earlier recording as it was.
    RawCopy raw;
    if (!o.raw_file.empty() && !raw.create(o.raw_file, o.port, print)) {
        link.close();
        return exit_failed;
    }
    catch_stop_signals();
    print.error("listening on " + printable(o.port) + " at 9600 baud " +
                (o.duration_s > 0 ? "for " + shortest(o.duration_s) + " s or " : "") +
                "until Ctrl-C");

    bool raw_failed = false;
    const auto take = [&](const QByteArray& bytes) {
        if (bytes.isEmpty()) {
            return;
        }
        raw_failed = raw_failed || !raw.add(bytes);
        const StatusLine line = handle_status_line(bytes_of(bytes));
        if (auto text = listen_line(line, iso8601_utc(unix_ms_now()), o.all_lines, o.json)) {
            print.out(*text);
        }
    };

    const std::int64_t duration_ms = milliseconds_of(o.duration_s);
    QElapsedTimer clock;
    clock.start();
    int status = poll_until_done([&]() -> std::optional<int> {
        for (QByteArray line = link.read_line(); !line.isEmpty(); line = link.read_line()) {
            take(line);
        }
        if (raw_failed) {
            return exit_failed;
        }
        if (link.failed()) {
            print.error(printable(o.port) + ": port lost: " + why(link));
            return exit_failed;
        }
        if (stop_requested() || (duration_ms > 0 && clock.elapsed() >= duration_ms)) {
            return exit_ok;
        }
        return std::nullopt;
    });
    // An unfinished last line still belongs to the recording.
    take(link.read_all());
    release_stop_signals();
    link.close();
    if (!raw.close() || raw_failed) {
        print.error(printable(raw.path()) + ": write failed");
        status = exit_failed;
    }
    return status;
}

}  // namespace kestrin
