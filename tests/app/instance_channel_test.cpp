#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <thread>

#include "app/instance_channel.hpp"
#include "tests/support/qt_application.hpp"

namespace vistrel {
namespace {

class InstanceChannelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::coreApplication("test_app");
    }
    QString path() const { return dir.path() + QStringLiteral("/instance.sock"); }
    QTemporaryDir dir;
};

// The hand-over blocks; run it on a thread while the running side's event loop turns.
InstanceChannel::Handover handOverWhileServing(const QString& path, const QStringList& links) {
    InstanceChannel::Handover result = InstanceChannel::Handover::failed;
    bool done = false;
    std::thread sender([&] {
        InstanceChannel second(path);
        result = second.handOver(links, 3000);
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    sender.join();
    QCoreApplication::processEvents();
    return result;
}

TEST_F(InstanceChannelTest, ASecondStartHandsItsLinksOverOrAsksForTheWindow) {
    InstanceChannel running(path());
    ASSERT_TRUE(running.listen());
    QSignalSpy links(&running, &InstanceChannel::linksReceived);
    QSignalSpy show(&running, &InstanceChannel::showRequested);

    EXPECT_EQ(handOverWhileServing(path(), {QStringLiteral("vistrel://display/get"), QStringLiteral("a\nb")}),
              InstanceChannel::Handover::delivered);
    ASSERT_EQ(links.count(), 1);
    // A text with a line break is not passed on: it would become two commands.
    EXPECT_EQ(links.at(0).at(0).toStringList(), QStringList{QStringLiteral("vistrel://display/get")});
    EXPECT_EQ(show.count(), 0);

    EXPECT_EQ(handOverWhileServing(path(), {}), InstanceChannel::Handover::delivered);
    EXPECT_EQ(show.count(), 1);
    EXPECT_EQ(links.count(), 1);
}

TEST_F(InstanceChannelTest, NobodyListeningMeansThisIsTheFirstInstance) {
    InstanceChannel second(path());
    EXPECT_EQ(second.handOver({QStringLiteral("vistrel://display/get")}, 200), InstanceChannel::Handover::noInstance);
    EXPECT_EQ(InstanceChannel(QString()).handOver({}, 200), InstanceChannel::Handover::noInstance);
}

TEST_F(InstanceChannelTest, ASocketLeftByADeadInstanceIsTakenOverAndRemovedOnExit) {
    {
        QFile stale(path());
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly)); // a leftover file nobody answers on
    }
    {
        InstanceChannel running(path());
        EXPECT_TRUE(running.listen());
        // A second instance in the same folder does not steal a live socket.
        InstanceChannel other(path());
        EXPECT_FALSE(other.listen());
    }
    EXPECT_FALSE(QFile::exists(path()));
}

} // namespace
} // namespace vistrel
