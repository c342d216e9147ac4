#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "app/instance_channel.hpp"
#include "tests/support/qt_application.hpp"
#include "tests/support/raw_sockets.hpp"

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

int connectOnly(const QString& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.toLocal8Bit().constData(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST_F(InstanceChannelTest, IdleConnectionsCannotMakeTheRunningInstanceLookAbsent) {
    InstanceChannel running(path());
    ASSERT_TRUE(running.listen());
    std::vector<int> idle;
    for (int i = 0; i < InstanceChannel::kConnectionLimit; ++i) idle.push_back(connectOnly(path()));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    // Every slot is held by a connection that sends nothing: the newcomer takes the slot of
    // the oldest, never "no instance" (which would start a second copy beside it).
    EXPECT_TRUE(InstanceChannel(path()).instanceRunning());
    EXPECT_EQ(handOverWhileServing(path(), {}), InstanceChannel::Handover::delivered);

    for (int fd : idle) ::close(fd);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(handOverWhileServing(path(), {}), InstanceChannel::Handover::delivered);
}

TEST_F(InstanceChannelTest, OnlyADeadSocketIsReplacedAndOnlyItsOwnFileRemoved) {
    {
        // A socket left by an instance that died: bound, closed, the file still there.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path().toLocal8Bit().constData(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    EXPECT_FALSE(InstanceChannel(path()).instanceRunning());
    auto first = std::make_unique<InstanceChannel>(path());
    ASSERT_TRUE(first->listen());
    EXPECT_TRUE(InstanceChannel(path()).instanceRunning());

    // Somebody else's socket now holds the name: the first one's exit leaves it there.
    ASSERT_TRUE(QFile::remove(path()));
    InstanceChannel replacement(path());
    ASSERT_TRUE(replacement.listen());
    first.reset();
    EXPECT_TRUE(QFile::exists(path()));
    EXPECT_EQ(handOverWhileServing(path(), {}), InstanceChannel::Handover::delivered);
}

} // namespace
} // namespace vistrel

namespace vistrel {
namespace {

TEST_F(InstanceChannelTest, OneStartHoldsTheLockTheOthersHandOverToIt) {
    InstanceChannel first(path());
    EXPECT_EQ(first.lockPath(), dir.path() + QStringLiteral("/instance.lock"));
    ASSERT_EQ(first.claim(), InstanceChannel::Claim::taken);
    EXPECT_EQ(first.claim(), InstanceChannel::Claim::taken);
    EXPECT_EQ(InstanceChannel(path()).claim(), InstanceChannel::Claim::heldByPeer);
    QSignalSpy links(&first, &InstanceChannel::linksReceived);

    // The holder is still starting: its socket is not there yet. A start at this instant
    // finds nobody listening, which alone would make it a second instance...
    EXPECT_EQ(InstanceChannel(path()).handOver({}, 200), InstanceChannel::Handover::noInstance);
    // ...so a start without the lock waits for the holder and hands over to it.
    InstanceChannel::Handover result = InstanceChannel::Handover::failed;
    bool done = false;
    std::thread second([&] {
        InstanceChannel channel(path());
        EXPECT_EQ(channel.claim(), InstanceChannel::Claim::heldByPeer);
        result = channel.handOverToHolder({QStringLiteral("vistrel://display/get")}, 30000);
        done = true;
    });
    ASSERT_TRUE(first.listen());
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    second.join();
    EXPECT_EQ(result, InstanceChannel::Handover::delivered);
    QCoreApplication::processEvents();
    EXPECT_EQ(links.count(), 1);
}

TEST_F(InstanceChannelTest, WhenTheHolderEndsTheWaitingStartBecomesTheInstance) {
    auto first = std::make_unique<InstanceChannel>(path());
    ASSERT_EQ(first->claim(), InstanceChannel::Claim::taken);
    InstanceChannel second(path());
    ASSERT_EQ(second.claim(), InstanceChannel::Claim::heldByPeer);
    first.reset(); // ends without ever answering
    EXPECT_EQ(second.handOverToHolder({}, 30000), InstanceChannel::Handover::noInstance);
    EXPECT_EQ(InstanceChannel(path()).claim(), InstanceChannel::Claim::heldByPeer);
    // No safe folder: no lock.
    EXPECT_EQ(InstanceChannel(QString()).claim(), InstanceChannel::Claim::failed);
}

TEST_F(InstanceChannelTest, LinksLongerThanTheRunningInstanceTakesAreNotSent) {
    InstanceChannel running(path());
    ASSERT_TRUE(running.listen());
    QSignalSpy links(&running, &InstanceChannel::linksReceived);
    // "open ", the link, its line feed and the closing empty line: exactly the limit.
    const QString fits = QStringLiteral("vistrel://display/get?") +
                         QString(InstanceChannel::kMaxMessageBytes - 5 - 2 - 22, u'x');
    EXPECT_EQ(handOverWhileServing(path(), {fits + u'x'}), InstanceChannel::Handover::tooLong);
    EXPECT_EQ(handOverWhileServing(path(), {fits.left(40000), fits.left(40000)}), InstanceChannel::Handover::tooLong);
    EXPECT_EQ(links.count(), 0);
    EXPECT_EQ(handOverWhileServing(path(), {fits}), InstanceChannel::Handover::delivered);
    EXPECT_EQ(links.count(), 1);
}

} // namespace
} // namespace vistrel

namespace vistrel {
namespace {

// Two starts with different runtime folders but one data folder: the data folder's lock
// makes one the instance, and the other hands over to it where it listens.
TEST_F(InstanceChannelTest, TheDataFolderLockKeepsOneCopyPerDatabaseWhereverItListens) {
    QTemporaryDir otherRuntime;
    const QString dataLock = dir.path() + QStringLiteral("/vistrel.lock");
    InstanceChannel first(path(), dataLock);
    ASSERT_EQ(first.claim(), InstanceChannel::Claim::taken);
    EXPECT_EQ(first.holder().pid, ::getpid());
    EXPECT_FALSE(first.holder().socket.has_value()) << "not listening yet";
    ASSERT_TRUE(first.listen());
    EXPECT_EQ(first.holder().socket, path());
    QSignalSpy links(&first, &InstanceChannel::linksReceived);

    InstanceChannel::Handover result = InstanceChannel::Handover::failed;
    bool done = false;
    std::thread second([&] {
        InstanceChannel channel(otherRuntime.path() + QStringLiteral("/instance.sock"), dataLock);
        EXPECT_EQ(channel.claim(), InstanceChannel::Claim::heldByPeer);
        result = channel.handOverToHolder({QStringLiteral("vistrel://display/get")}, 30000);
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    second.join();
    EXPECT_EQ(result, InstanceChannel::Handover::delivered);
    QCoreApplication::processEvents();
    EXPECT_EQ(links.count(), 1);
}

// The lock beside the socket cannot be had (a link stands there, or another user's file):
// the data folder's lock alone still makes exactly one start the instance.
TEST_F(InstanceChannelTest, ALockBesideTheSocketThatCannotBeHadLeavesTheDataFolderLockToDecide) {
    const QString dataLock = dir.path() + QStringLiteral("/vistrel.lock");
    InstanceChannel first(path(), dataLock);
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path() + QStringLiteral("/target"), first.lockPath()));
    ASSERT_EQ(first.claim(), InstanceChannel::Claim::taken);
    InstanceChannel second(path(), dataLock);
    EXPECT_EQ(second.claim(), InstanceChannel::Claim::heldByPeer);
    // With neither lock to be had, the socket alone decides.
    EXPECT_EQ(InstanceChannel(path(), elsewhere.path() + QStringLiteral("/missing/x.lock")).claim(),
              InstanceChannel::Claim::failed);
}

// Whatever stands where the data folder's lock file should be (a dangling link, a link to
// another file, a folder, a pipe), and with no lock beside the socket to be had either, one
// start holds the data folder and every other finds it held: two copies never use one
// database. The start that holds it replaces what is not a folder with a lock file of its
// own, so later starts can read who runs.
TEST_F(InstanceChannelTest, TheDataFolderItselfKeepsOneCopyWhateverStandsAtTheLockFile) {
    struct Case {
        const char* what;
        std::function<bool(const QString&)> make;
        bool replaced;
    };
    QTemporaryDir elsewhere;
    const QString target = elsewhere.path() + QStringLiteral("/kept");
    const std::vector<Case> cases{
        {"a dangling link", [&](const QString& p) { return QFile::link(elsewhere.path() + QStringLiteral("/none"), p); }, true},
        {"a link to another file", [&](const QString& p) {
             QFile file(target);
             return file.open(QIODevice::WriteOnly) && QFile::link(target, p);
         }, true},
        {"a folder", [](const QString& p) { return QDir().mkpath(p); }, false},
        {"a pipe", [](const QString& p) { return ::mkfifo(p.toLocal8Bit().constData(), 0600) == 0; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir data;
        const QString dataLock = data.path() + QStringLiteral("/vistrel.lock");
        ASSERT_TRUE(c.make(dataLock));
        {
            InstanceChannel first(QString(), dataLock);
            ASSERT_EQ(first.claim(), InstanceChannel::Claim::taken);
            InstanceChannel second(QString(), dataLock);
            EXPECT_EQ(second.claim(), InstanceChannel::Claim::heldByPeer);
            EXPECT_EQ(second.holder().pid, c.replaced ? ::getpid() : 0);
            EXPECT_EQ(QFileInfo(dataLock).isSymLink(), false);
        }
        EXPECT_EQ(QFileInfo(target).size(), 0) << "a file a link led to is never written";
        InstanceChannel after(QString(), dataLock);
        EXPECT_EQ(after.claim(), InstanceChannel::Claim::taken) << "free again once the holder is gone";
    }
}

// A holder that could not listen says so: a second start learns there is nothing to hand
// over to at once, with the holder's process id.
TEST_F(InstanceChannelTest, AHolderWithoutASocketIsNamedAtOnce) {
    const QString dataLock = dir.path() + QStringLiteral("/vistrel.lock");
    InstanceChannel first(QString(), dataLock);
    ASSERT_EQ(first.claim(), InstanceChannel::Claim::taken);
    EXPECT_FALSE(first.listen());
    InstanceChannel second(path(), dataLock);
    ASSERT_EQ(second.claim(), InstanceChannel::Claim::heldByPeer);
    EXPECT_EQ(second.handOverToHolder({}, 30000), InstanceChannel::Handover::noSocket);
    EXPECT_EQ(second.peer(), ::getpid());
}

TEST_F(InstanceChannelTest, AStoppedCopyIsNamedAsNotAnsweringAndABusyOneIsWaitedFor) {
    const pid_t stopped = test::listenInChild(path().toStdString(), true, 0, "ok\n");
    ASSERT_GT(stopped, 0);
    InstanceChannel second(path());
    EXPECT_EQ(second.handOver({}, 60000), InstanceChannel::Handover::unanswered);
    EXPECT_EQ(second.peer(), stopped);
    ::kill(stopped, SIGKILL);
    ::waitpid(stopped, nullptr, 0);
    ASSERT_TRUE(QFile::remove(path()));

    // Busy for longer than the first look at it: still there, and waited for.
    const pid_t busy = test::listenInChild(path().toStdString(), false, InstanceChannel::kAnswerCheckMs + 1500, "ok\n");
    ASSERT_GT(busy, 0);
    EXPECT_EQ(InstanceChannel(path()).handOver({}, 60000), InstanceChannel::Handover::delivered);
    ::kill(busy, SIGKILL); // answered and ending; one never reached would wait in accept()
    ::waitpid(busy, nullptr, 0);
}

} // namespace
} // namespace vistrel
