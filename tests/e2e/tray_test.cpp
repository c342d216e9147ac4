// The status item under a real X server: Xvfb with trayer as the system tray. Skipped
// where either program is missing.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>
#include <memory>

#include "tests/e2e/harness.hpp"
#include "tests/support/poll.hpp"

namespace vistrel::e2e {
namespace {

class Spawned {
public:
    Spawned(const QString& program, const QStringList& arguments, const QProcessEnvironment& env) {
        process_.setProcessEnvironment(env);
        process_.start(program, arguments);
        process_.waitForStarted(5000);
    }
    ~Spawned() {
        if (process_.state() == QProcess::NotRunning) return;
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
    QProcess& process() { return process_; }

private:
    QProcess process_;
};

QString treeOf(const QProcessEnvironment& env) {
    QProcess xwininfo;
    xwininfo.setProcessEnvironment(env);
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    xwininfo.waitForFinished(5000);
    return QString::fromUtf8(xwininfo.readAllStandardOutput());
}

TEST(TrayEndToEnd, TheStatusItemSitsInTheTray) {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_e2e";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    const QString xwininfo = QStandardPaths::findExecutable(QStringLiteral("xwininfo"));
    if (xvfb.isEmpty() || trayer.isEmpty() || xwininfo.isEmpty()) GTEST_SKIP() << "needs Xvfb, trayer and xwininfo";

    Home home;
    // Xvfb picks a free display number and writes it to the descriptor it is given.
    Spawned server(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                          QStringLiteral("0"), QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                          QStringLiteral("tcp")},
                   QProcessEnvironment::systemEnvironment());
    QDeadlineTimer deadline(10000);
    while (!server.process().canReadLine() && !deadline.hasExpired()) server.process().waitForReadyRead(100);
    const QString display = QStringLiteral(":") + QString::fromUtf8(server.process().readLine()).trimmed();
    ASSERT_GT(display.size(), 1) << "Xvfb gave no display";

    QProcessEnvironment env = home.environment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The tray must own its selection before the program looks for it. trayer is the test's
    // tool, not the program under test: one that ends before its panel shows (seen once on a
    // loaded two-core machine) is started again, and what it said is kept for the failure.
    const QStringList trayArguments{QStringLiteral("--edge"),      QStringLiteral("top"),   QStringLiteral("--align"),
                                    QStringLiteral("right"),       QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                                    QStringLiteral("--width"),     QStringLiteral("120"),   QStringLiteral("--height"),
                                    QStringLiteral("32")};
    std::unique_ptr<Spawned> tray;
    QString trayReport;
    bool trayShown = false;
    for (int attempt = 1; attempt <= 3 && !trayShown; ++attempt) {
        tray.reset(); // a silent one is ended before the next starts
        tray = std::make_unique<Spawned>(trayer, trayArguments, env);
        deadline = QDeadlineTimer(30000);
        while (!deadline.hasExpired()) {
            if (treeOf(env).contains(QStringLiteral("\"panel\""))) {
                trayShown = true;
                break;
            }
            if (tray->process().state() == QProcess::NotRunning) break;
            tray->process().waitForFinished(100);
        }
        if (!trayShown)
            trayReport += QStringLiteral("attempt %1: trayer %2, exit %3: %4\n")
                              .arg(attempt)
                              .arg(tray->process().state() == QProcess::NotRunning ? QStringLiteral("ended")
                                                                                   : QStringLiteral("still running"))
                              .arg(tray->process().exitCode())
                              .arg(QString::fromLocal8Bit(tray->process().readAllStandardError()));
    }
    ASSERT_TRUE(trayShown) << "trayer's panel never showed\n" << trayReport.toStdString() << treeOf(env).toStdString();

    Instance app(home, {}, env);
    ASSERT_TRUE(app.start()) << app.log().toStdString();
    EXPECT_TRUE(app.log().contains(QStringLiteral("status item shown in the system tray"))) << app.log().toStdString();

    // The icon's window is embedded under trayer's panel.
    const auto embedded = [&] {
        bool inPanel = false;
        for (const QString& line : treeOf(env).split(u'\n')) {
            if (line.contains(QStringLiteral("(\"panel\" \"trayer\")"))) inPanel = true;
            else if (inPanel && line.contains(QStringLiteral("\"Vistrel\": (\"vistrel\" \"Vistrel\")"))) return true;
            else if (inPanel && line.startsWith(QStringLiteral("     0x"))) inPanel = false; // next top-level window
        }
        return false;
    };
    EXPECT_TRUE(test::pollUntil(embedded, std::chrono::seconds(30), std::chrono::milliseconds(100)))
        << treeOf(env).toStdString();
    EXPECT_EQ(app.stop(SIGTERM), 0) << app.log().toStdString();
}

} // namespace
} // namespace vistrel::e2e
