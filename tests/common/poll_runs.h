#pragma once
// The runs of a window's poll, counted by a test that must show that
// something did NOT happen (a second failure line, a line printed twice):
// instead of waiting a while and looking, it waits until the poll has run
// again. Whatever a run of the poll would do, or an event posted before it,
// has been done by then, however slow the machine; a time only says that the
// unwanted thing had not come yet.
#include <QMetaObject>
#include <QObject>
#include <QTest>
#include <QTimer>

namespace kestrin_test {

class PollRuns {
  public:
    // Counts from now on. The window connected its handler to the timer
    // before: a run is counted once the window's own work in it is done.
    explicit PollRuns(const QTimer& poll)
        : connection_(QObject::connect(&poll, &QTimer::timeout, [this] { ++runs_; })) {}
    ~PollRuns() { QObject::disconnect(connection_); }
    PollRuns(const PollRuns&) = delete;
    PollRuns& operator=(const PollRuns&) = delete;

    // Serves the event loop until the poll has run twice more: the second
    // run comes after every event that was posted before the first. False
    // when the poll did not run within ms (it has stopped).
    bool wait_two_more(int ms = 5000) {
        const int until = runs_ + 2;
        return QTest::qWaitFor([&] { return runs_ >= until; }, ms);
    }

  private:
    int runs_ = 0;
    QMetaObject::Connection connection_;
};

}  // namespace kestrin_test
