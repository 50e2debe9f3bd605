#pragma once
// A program of the project run as a separate process, the way a user starts
// it, while the test talks to it (its ports, its output as it comes).
#ifndef _WIN32
#include <signal.h>
#endif

#include <QProcess>
#include <QStringList>
#include <QTest>
#include <functional>

namespace kestrin_test {

class ProgramProcess {
  public:
    // prepare: what the process needs set before it starts (its
    // environment, standard input, working folder), if anything.
    ProgramProcess(const QString& program, const QStringList& args,
                   const std::function<void(QProcess&)>& prepare = {}) {
        proc_.setProgram(program);
        proc_.setArguments(args);
        if (prepare) {
            prepare(proc_);
        }
        proc_.start();
    }
    ~ProgramProcess() {
        if (proc_.state() != QProcess::NotRunning) {
            proc_.kill();
            proc_.waitForFinished(2000);
        }
    }
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    QProcess& process() { return proc_; }

#ifndef _WIN32
    // Ctrl-C, as a user stops the program from its terminal (SIGINT). False
    // if it could not be sent.
    bool interrupt() {
        return ::kill(static_cast<pid_t>(proc_.processId()), SIGINT) == 0;
    }
#endif

    // Serves the event loop, and serve (the test's end of a line, if any),
    // until the program has ended; its exit status, or -1 when it is still
    // running after ms.
    int wait_exit(int ms = 10000, const std::function<void()>& serve = {}) {
        const bool ended = QTest::qWaitFor(
            [&] {
                if (serve) {
                    serve();
                }
                return proc_.state() == QProcess::NotRunning;
            },
            ms);
        if (serve) {
            serve();
        }
        if (!ended) {
            return -1;
        }
        return proc_.exitStatus() == QProcess::NormalExit ? proc_.exitCode() : -2;
    }

    // Standard output so far (the program flushes every line), with LF line
    // ends: see text_lines().
    QString out() {
        out_ += proc_.readAllStandardOutput();
        return text_lines(out_);
    }
    QString err() {
        err_ += proc_.readAllStandardError();
        return text_lines(err_);
    }

    // The path printed after "name: " on a line of its own, once it is there
    // (the limit only ends a failing wait: a loaded host starts a program in
    // seconds).
    QString printed_path(const QString& name, int ms = 20000) {
        QString path;
        (void)QTest::qWaitFor(
            [&] {
                for (const QString& line : out().split('\n')) {
                    if (line.startsWith(name + ": ")) {
                        path = line.mid(name.size() + 2).trimmed();
                        return true;
                    }
                }
                return false;
            },
            ms);
        return path;
    }

    // A program's text output as a test compares it. On Windows a program
    // writes text with CR LF, as every Windows program does: that is its
    // line end there, and an LF without CR shows as "<LF without CR>" so
    // that a check fails on it.
    static QString text_lines(const QByteArray& bytes) {
#ifdef _WIN32
        QByteArray lines;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                continue;
            }
            if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) {
                lines += "<LF without CR>";
            }
            lines += bytes[i];
        }
        return QString::fromUtf8(lines);
#else
        return QString::fromUtf8(bytes);
#endif
    }

  private:
    QProcess proc_;
    QByteArray out_;
    QByteArray err_;
};

}  // namespace kestrin_test
