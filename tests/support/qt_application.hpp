#pragma once
// The QCoreApplication of a test binary, made on first use, and event-loop waits for
// tests that watch signals and timers.

#include <QCoreApplication>
#include <QElapsedTimer>

namespace vistrel::test {

// The running application, or a new QCoreApplication called `name` when there is none yet
// (`name` must outlive the program, as a string literal does).
QCoreApplication& coreApplication(const char* name);

// Points XDG_CONFIG_HOME and XDG_DATA_HOME at a throw-away folder kept for the whole run,
// so that shared services keep their files there and never in the real home.
void useThrowAwayXdgFolders();

// Runs the event loop until `done()` holds or `milliseconds` have passed; answers `done()`.
// Use it as ASSERT_TRUE(waitFor(...)) (or QTest::qWaitFor the same way): QtTest's own
// QTRY_, QVERIFY and QCOMPARE macros report to QtTest, so a GoogleTest test that uses them
// returns early and still passes.
template <typename F>
bool waitFor(F done, int milliseconds = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Runs what is already queued on the event loop and what that queues in turn, `rounds`
// deep: posted events, deferred deletes, zero-time timers. It waits for nothing; a test
// that waits for something to happen uses waitFor.
inline void spin(int rounds = 4) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace vistrel::test
