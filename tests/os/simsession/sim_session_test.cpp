// The sim session file: switched-off displays written after each configuration and read
// back when a machine is made, never the main display nor the last one on.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "os/simsession/sim_session.hpp"
#include "tests/support/qt_application.hpp"

using namespace vistrel;
using namespace vistrel::os;

namespace {

TEST(SimSession, SwitchedOffDisplaysOutliveTheMachine) {
    vistrel::test::coreApplication("test_os_simsession");
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("session.json")).toStdString();
    qunsetenv("VISTREL_RIG"); // the default rig: 1 (built-in, main), 2 and 3

    auto first = sim::machineWithSession(path);
    auto backend = first->backend();
    sim::recordSession(*backend, first, path);
    auto t = backend->configuration->begin();
    ASSERT_TRUE(t->setEnabled(3, false));
    ASSERT_TRUE(t->complete(ConfigScope::session));
    EXPECT_EQ(sim::readSession(path), std::vector<DisplayId>{3});

    auto second = sim::machineWithSession(path);
    EXPECT_EQ(second->onlineIds(), (std::vector<DisplayId>{1, 2}));

    // The main display and the last display on are never taken off by a session.
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(R"({"switchedOff": [1, 2, 3, "x", 99]})");
    file.close();
    EXPECT_EQ(sim::machineWithSession(path)->onlineIds(), std::vector<DisplayId>{1});

    EXPECT_TRUE(sim::readSession(dir.filePath(QStringLiteral("missing")).toStdString()).empty());
}

} // namespace
