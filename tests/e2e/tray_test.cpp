// The status item under a real X server: Xvfb with trayer as the system tray. Skipped
// where either program is missing.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>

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
    Spawned tray(trayer, {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                          QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                          QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--height"),
                          QStringLiteral("32")},
                 env);
    // The tray must own its selection before the program looks for it.
    ASSERT_TRUE(test::pollUntil([&] { return treeOf(env).contains(QStringLiteral("\"panel\"")); },
                                std::chrono::seconds(30), std::chrono::milliseconds(100)))
        << treeOf(env).toStdString();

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
