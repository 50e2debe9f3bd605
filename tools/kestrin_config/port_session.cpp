#include "tools/kestrin_config/port_session.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <optional>

#include "common/console.h"
#include "common/output_file.h"
#include "common/same_file.h"
#include "common/serial_link.h"
#include "common/stop_signal.h"
#include "common/tool_event_loop.h"
#include "configurator/answer_scan.h"
#include "configurator/config_report.h"
#include "configurator/status_listener.h"
#include "decoder/number_text.h"

namespace kestrin {

namespace {

// The window's read time-out: a line unfinished after 0.2 s of silence is
// handed out as a fragment.
constexpr int read_timeout_ms = 200;
// At 9600 baud about 5 bytes arrive between two polls; every poll takes all
// whole lines that have arrived, so nothing waits in the port for long.
constexpr int poll_ms = 5;

std::string bytes_of(const QByteArray& b) {
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

std::string why(const SerialLink& link) {
    return printable(link.error_string().toStdString());
}

bool open_link(SerialLink& link, const std::string& name, const Printers& print) {
    link.set_read_timeout(read_timeout_ms);
    if (!link.open_receiver(QString::fromStdString(name))) {  // UTF-8, as every argument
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

// The line for a port that failed while open. The cause is the kind of the
// port's error: the system's text after a failed read is stale.
std::string lost_line(const ConfigOptions& o, const SerialLink& link) {
    return printable(o.port) + ": " + link.lost_text();
}

// How a command ended, short of a lost port.
struct CommandEnd {
    int status = exit_ok;
    std::optional<Answer> answer;
    qint64 unsent = 0;  // bytes the port had not taken when the time ran out
};

void report_command(const ConfigOptions& o, const std::string& sentence, const CommandEnd& end,
                    const Printers& print) {
    const char* result = end.unsent > 0                 ? "not sent"
                         : end.status == exit_rejected  ? "rejected"
                         : end.status == exit_no_answer ? "no answer"
                         : end.answer                   ? "accepted"
                                                        : "sent";
    if (o.json) {
        print.out(command_json(sentence, result, end.answer));
    } else if (end.status == exit_ok && end.answer) {
        print.out(answer_line(*end.answer));
    }
    if (end.unsent > 0) {
        print.error(std::to_string(end.unsent) + " of " + std::to_string(sentence.size()) +
                    " bytes not sent within " + shortest(o.timeout_s) +
                    " s: the port does not take them");
    } else if (end.status == exit_rejected) {
        print.error("rejected: " + printable(end.answer->payload));
    } else if (end.status == exit_no_answer) {
        print.error("no answer within " + shortest(o.timeout_s) + " s");
    }
}

// The --raw recording, written as kestrin_decode and kestrin_ttff write
// theirs: through OutputFile, flushed at every write and put on the disk
// within about a second, so a machine that stops leaves what was received.
class RawCopy {
  public:
    // Creates (or empties) path; false and a line for the user on failure.
    bool create(const std::string& path, const std::string& port, const Printers& print) {
        path_ = path;
        if (same_file(path, port)) {
            print.error(printable(path) + ": is the port itself");
            return false;
        }
        std::string why;
        if (!file_.open(path, false, why)) {
            print.error(printable(path) + ": cannot create: " + why);
            return false;
        }
        open_ = true;
        synced_ = std::chrono::steady_clock::now();
        return true;
    }
    // Appends and flushes bytes, and syncs them once a second has passed
    // since the last sync; false once a write has failed.
    bool add(const QByteArray& bytes) {
        if (!open_) {
            return true;
        }
        std::ostream& out = file_.stream();
        if (!bytes.isEmpty()) {
            out.write(bytes.constData(), bytes.size());
            out.flush();
        }
        const auto now = std::chrono::steady_clock::now();
        if (out && now - synced_ >= sync_interval) {
            synced_ = now;
            file_.sync();
        }
        return static_cast<bool>(out);
    }
    // Syncs and closes; false when anything could not be written.
    bool close() {
        if (!open_) {
            return true;
        }
        open_ = false;
        const bool synced = file_.sync();
        return file_.close() && synced;
    }
    const std::string& path() const { return path_; }

  private:
    static constexpr std::chrono::seconds sync_interval{1};
    OutputFile file_;
    bool open_ = false;
    std::chrono::steady_clock::time_point synced_;
    std::string path_;
};

}  // namespace

int run_command(const ConfigOptions& o, const std::string& sentence, const Printers& print) {
    ToolEventLoop loop("kestrin_config");
    SerialLink link;
    if (!open_link(link, o.port, print)) {
        return exit_failed;
    }
    // Whatever the port held before the command goes out cannot answer it
    // (a $GPRXI left by an earlier command that did not wait, for one). On
    // Windows those bytes may still be in the driver, not yet read by the
    // port: they are thrown away there too.
    QCoreApplication::processEvents();
    link.discard_received();
    link.drop_arrivals_while_queued();

    if (!link.write(QByteArray::fromStdString(sentence))) {
        print.error(lost_line(o, link));
        link.close();
        return exit_failed;
    }

    // The sentence has gone out once the port has taken its last byte; a
    // device that does not read (or holds the line by flow control) may never
    // take it, so the time-out bounds that wait too.
    bool sent = false;
    AnswerScan scan;
    CommandEnd end;
    const std::int64_t timeout_ms = milliseconds_of(o.timeout_s);
    QElapsedTimer clock;
    clock.start();
    end.status = poll_until_done([&]() -> std::optional<int> {
        if (!sent && link.bytes_to_write() == 0) {
            sent = true;
            if (!o.json) {
                print.out(sent_line(sentence));
            }
            if (o.no_wait) {
                return exit_ok;
            }
        }
        // What came while the sentence was still queued cannot answer it.
        const QByteArray bytes = link.read_all();
        if (sent) {
            end.answer = answer_scan(scan, bytes_of(bytes));
            if (end.answer) {
                return end.answer->accepted ? exit_ok : exit_rejected;
            }
        }
        if (link.failed()) {
            print.error(lost_line(o, link));
            return exit_failed;
        }
        if (clock.elapsed() >= timeout_ms) {
            end.unsent = sent ? 0 : link.bytes_to_write();
            return exit_no_answer;
        }
        return std::nullopt;
    });
    if (!sent) {
        // Said not to be sent, so it must not go out later either.
        link.discard_unsent();
    }
    link.close();
    if (end.status != exit_failed) {
        report_command(o, sentence, end, print);
    }
    return end.status;
}

int run_listen(const ConfigOptions& o, const Printers& print) {
    ToolEventLoop loop("kestrin_config");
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
            print.error(lost_line(o, link));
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
