#pragma once
// kestrin_sim run as a separate process, the way a user starts it.
#include <QProcess>
#include <QStringList>
#include <QTest>

namespace kestrin_test {

class SimProcess {
  public:
    explicit SimProcess(const QStringList& args) {
        proc_.setProgram(QStringLiteral(KESTRIN_SIM_PATH));
        proc_.setArguments(args);
        proc_.start();
    }
    ~SimProcess() {
        if (proc_.state() != QProcess::NotRunning) {
            proc_.kill();
            proc_.waitForFinished(2000);
        }
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    QProcess& process() { return proc_; }

    // Serves the event loop until the program has ended; its exit status, or
    // -1 when it is still running after ms.
    int wait_exit(int ms = 10000) {
        if (!QTest::qWaitFor([&] { return proc_.state() == QProcess::NotRunning; }, ms)) {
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

}  // namespace kestrin_test
