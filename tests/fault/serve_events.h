#pragma once
// Serves the event loop the way the programs' own loop does, waiting for
// events rather than sleeping between checks as QTest::qWait does: with
// data arriving as fast as a pseudo-terminal takes it, those sleeps would
// be what limits the reading.
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace kestrin_test {

// Runs the event loop until done() holds or ms have passed; returns done().
inline bool serve_until(const std::function<bool()>& done, int ms) {
    if (done()) {
        return true;
    }
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return done();
}

// Runs the event loop for ms.
inline void serve_for(int ms) {
    serve_until([] { return false; }, ms);
}

}  // namespace kestrin_test
