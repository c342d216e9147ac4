#pragma once

// A window manager (openbox) on the Xorg dummy server while this lives, for the widget tests
// of title bars, frames, focus and pop-ups. start() answers false where openbox is not
// installed (the test then skips) or never came to manage windows.
//
// `start(Framing::awaited)` also waits until it has framed a window of its own (a probe,
// shown and hidden again); a test with a pop-up open passes `Framing::notAwaited`, as a
// window shown meanwhile would close the pop-up.

#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include "tests/os/x11/xorg_dummy.hpp"

namespace vistrel::test {

class WindowManager {
public:
    explicit WindowManager(XorgDummy& server) : server_(server) {}
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    enum class Framing { awaited, notAwaited };

    bool start(Framing framing = Framing::awaited) {
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(server_.displayName()));
        process_.setProcessEnvironment(env);
        process_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!process_.waitForStarted(10000)) return false;
        // Running once it names itself on the root window,
        if (!QTest::qWaitFor(
                [&] {
                    return server_.run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).out.find("window id") !=
                           std::string::npos;
                },
                20000))
            return false;
        if (framing == Framing::notAwaited) return true;
        // and managing once it frames a window (one it saw only half may need showing again).
        QWidget probe;
        probe.resize(200, 100);
        for (int attempt = 0; attempt < 10; ++attempt) {
            probe.show();
            if (QTest::qWaitFor([&] { return probe.frameGeometry().top() < probe.geometry().top(); }, 2000)) return true;
            probe.hide();
        }
        return false;
    }

    ~WindowManager() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
        server_.run({"xprop", "-root", "-remove", "_NET_SUPPORTING_WM_CHECK"});
    }

private:
    XorgDummy& server_;
    QProcess process_;
};

} // namespace vistrel::test
