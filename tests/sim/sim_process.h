#pragma once
// A program of the project run as a separate process, the way a user starts
// it; kestrin_sim (SimProcess) is the usual one.
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <functional>

namespace kestrin_test {

class ProgramProcess {
  public:
    ProgramProcess(const QString& program, const QStringList& args) {
        proc_.setProgram(program);
        proc_.setArguments(args);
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

    // Standard output so far (the program flushes every line).
    QString out() {
        out_ += QString::fromUtf8(proc_.readAllStandardOutput());
        return out_;
    }
    QString err() {
        err_ += QString::fromUtf8(proc_.readAllStandardError());
        return err_;
    }

    // The path printed after "name: " on a line of its own, once it is there.
    QString printed_path(const QString& name, int ms = 5000) {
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

  private:
    QProcess proc_;
    QString out_;
    QString err_;
};

class SimProcess : public ProgramProcess {
  public:
    explicit SimProcess(const QStringList& args)
        : ProgramProcess(QStringLiteral(KESTRIN_SIM_PATH), args) {}
};

}  // namespace kestrin_test
