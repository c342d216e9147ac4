#include <gtest/gtest.h>

#include <poll.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <chrono>
#include <thread>
#include <csignal>
#include <fstream>

#include <QDir>

#include "os/ipc/instance_lock.hpp"
#include "os/ipc/local_socket.hpp"
#include "services/automation/automation_client.hpp"
#include "services/automation/command_socket.hpp"
#include "tests/services/automation/support.hpp"
#include "tests/support/qt_application.hpp"
#include "tests/support/raw_sockets.hpp"

using namespace vistrel;
using namespace vistrel::testing;

namespace {

class SocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        ASSERT_TRUE(folder.isValid());
        ::chmod(folder.path().toLocal8Bit().constData(), 0700);
        path = folder.filePath("s.sock").toStdString();
    }

    QTemporaryDir folder;
    std::string path;
    StubRouter stub;
};

const std::string kReport = "{\n  \"displays\": []\n}";

void waitForOpen(const CommandSocket& socket, int count) {
    QElapsedTimer timer;
    timer.start();
    while (socket.openConnections() != count && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(socket.openConnections(), count);
}

// Sends an unfinished request and then one space every 50 ms until the server answers
// (its reply, read to the end) or 30 s have passed ("<still open>").
std::string trickleUntilAnswered(const std::string& path) {
    const int fd = connectOnly(path);
    if (fd < 0) return "<connect failed>";
    ::send(fd, "[\"get\"", 6, MSG_NOSIGNAL);
    std::string reply;
    for (int i = 0; i < 600; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
                reply.append(buffer, static_cast<std::size_t>(n));
                pollfd more{fd, POLLIN, 0};
                if (::poll(&more, 1, 10000) <= 0) break;
            }
            ::close(fd);
            return reply;
        }
        ::send(fd, " ", 1, MSG_NOSIGNAL);
    }
    ::close(fd);
    return "<still open>";
}

} // namespace

TEST_F(SocketTest, RepliesToEachRequestForm) {
    struct Case {
        std::string request;
        std::string reply;
    };
    const std::vector<Case> cases{
        {"[\"get\"]\n", "OK\n" + kReport + "\n"},
        {"  [\"GET\", \"display=all\"]  \n", "OK\n" + kReport + "\n"},
        {"[\"set\",\"brightness=1\"]\n", "ERROR\nstub says no\n"},
        {"[]\n", "ERROR\nusage: display get|set|toggle|perform [display=\u2026] [name=value\u2026]\n"},
        {"[\"jump\"]\n", "ERROR\nunknown command \"jump\": use get, set, toggle or perform\n"},
        {"[\"get\"]", "OK\n" + kReport + "\n"}, // no line feed: decoded as it is
        {"[\"get\"]\n[\"get\"]\n", "ERROR\nthe request could not be read\n"},
        {"[\"get\", 1]\n", "ERROR\nthe request could not be read\n"},
        {"{\"verb\":\"get\"}\n", "ERROR\nthe request could not be read\n"},
        {"[\"get\xFF\"]\n", "ERROR\nthe request could not be read\n"},
        {"", "ERROR\nthe request could not be read\n"},
        {"[\"get\"", "ERROR\nthe request could not be read\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(socketReply(c.request, stub.runner()), c.reply) << c.request;
}

TEST_F(SocketTest, FileIsPrivateFromBirthAndGoesAwayWhenClosed) {
    { std::ofstream(path) << "left over"; } // a stale file of that name is replaced
    CommandSocket socket(stub.runner());
    ASSERT_TRUE(socket.open(path));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(socket.open(path)); // open already: nothing changes
    socket.close();
    EXPECT_NE(::stat(path.c_str(), &st), 0);
    ASSERT_TRUE(socket.open(path)); // again after closing
    EXPECT_EQ(whileServing([&] { return unixExchange(path, {{"[\"get\"]\n"}}, false); }).substr(0, 3), "OK\n");
}

TEST_F(SocketTest, RefusesAPathTooLongForTheAddress) {
    const std::string longPath = folder.path().toStdString() + "/" + std::string(120, 'a') + ".sock";
    CommandSocket socket(stub.runner());
    EXPECT_FALSE(socket.open(longPath));
    struct stat st {};
    EXPECT_NE(::stat(longPath.substr(0, 107).c_str(), &st), 0); // nothing made under a shortened name
    EXPECT_FALSE(socketPathFits(longPath));
    EXPECT_TRUE(socketPathFits(std::string(107, 'a')));
    EXPECT_FALSE(socketPathFits(std::string(108, 'a')));
    auto result = runAutomationClient({"get"}, longPath);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Vistrel isn't running, or commands are turned off in Automation.\n");
}

TEST_F(SocketTest, CollectsPiecesAndBoundsEachExchange) {
    CommandSocket socket(stub.runner());
    // Room enough that only a fault ends these exchanges at the deadline.
    socket.setExchangeDeadline(std::chrono::seconds(30));
    ASSERT_TRUE(socket.open(path));

    // Several pieces, read until the line feed.
    EXPECT_EQ(whileServing([&] { return unixExchange(path, {{"[\"ge"}, {"t\"]", 100}, {"\n", 100}}, false); }, 60000),
              "OK\n" + kReport + "\n");
    // No line feed: decoded once the client closes its sending side.
    EXPECT_EQ(whileServing([&] { return unixExchange(path, {{"[\"get\"]"}}, true); }), "OK\n" + kReport + "\n");
    // More than 65535 bytes: cut off and refused.
    std::string big = "[\"get\", \"" + std::string(70000, 'a') + "\"]\n";
    EXPECT_EQ(whileServing([&] { return unixExchange(path, {{big}}, false); }), "ERROR\nthe request could not be read\n");
    // A client that never finishes its request holds the program only until the deadline,
    // however it trickles its bytes: one byte every 50 ms, far inside the deadline, and
    // the reply still comes while it trickles (a deadline that each byte put off never
    // would).
    socket.setExchangeDeadline(std::chrono::seconds(1));
    EXPECT_EQ(whileServing([&] { return trickleUntilAnswered(path); }, 60000), "ERROR\nthe request could not be read\n");
    EXPECT_GE(stub.seen.size(), 2u);
}

TEST_F(SocketTest, PeersOfAnotherUserAreRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    // Open the folder and the file to everybody, so that only the peer check stands.
    ::chmod(folder.path().toLocal8Bit().constData(), 0711);
    CommandSocket socket(stub.runner());
    ASSERT_TRUE(socket.open(path));
    ::chmod(path.c_str(), 0666);
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        std::string reply = unixExchange(path, {{"[\"get\"]\n"}}, false);
        ::_exit(reply == "<connect failed>" ? 2 : reply.empty() ? 0 : 1);
    }
    int status = -1;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000 && ::waitpid(child, &status, WNOHANG) == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the other user got a reply, 2: could not connect";
    EXPECT_TRUE(stub.seen.empty());
}

TEST_F(SocketTest, ClientPrintsRepliesAsValidUtf8) {
    // Names and values come back as they were typed or stored, invalid bytes and all.
    struct Invalid final : CommandRunner {
        AutomationReply run(const DisplayCommand& c) override {
            if (c.verb == DisplayCommand::Verb::get) return AutomationReply{true, "caf\xC3 \xE2\x82 ok \xC3\xA9"};
            return AutomationReply{false, "no preset matches \"\xFFmovie\xC0\xAF\""};
        }
    } invalid;
    CommandSocket socket(invalid);
    ASSERT_TRUE(socket.open(path));
    auto ok = whileServing([&] { return runAutomationClient({"get"}, path); });
    EXPECT_EQ(ok.status, 0);
    // A truncated sequence ("\xE2\x82") is one replacement character; bytes that can never
    // start a sequence ("\xC0\xAF") are one each.
    EXPECT_EQ(ok.out, "caf\uFFFD \uFFFD ok \u00E9\n");
    auto failed = whileServing([&] { return runAutomationClient({"set", "preset=movie"}, path); });
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "no preset matches \"\uFFFDmovie\uFFFD\uFFFD\"\n");
}

TEST_F(SocketTest, ClientPrintsTheReplyAndExitsWithItsStatus) {
    CommandSocket socket(stub.runner());
    ASSERT_TRUE(socket.open(path));
    auto ok = whileServing([&] { return runAutomationClient({"get", "display=all"}, path); });
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, kReport + "\n");
    EXPECT_EQ(ok.err, "");
    ASSERT_EQ(stub.seen.size(), 1u);
    EXPECT_EQ(stub.seen[0], DisplayCommand(DisplayCommand::Verb::get, DisplayCommand::Target::all()));

    auto failed = whileServing([&] { return runAutomationClient({"set", "hdr=on"}, path); });
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, "stub says no\n");

    auto bare = whileServing([&] { return runAutomationClient({}, path); });
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(bare.err, "usage: display get|set|toggle|perform [display=\u2026] [name=value\u2026]\n");

    auto badText = whileServing([&] { return runAutomationClient({"get", "\xFF"}, path); });
    EXPECT_EQ(badText.status, 1); // the words could not be encoded: "[]" was sent
    EXPECT_EQ(badText.err.substr(0, 6), "usage:");

    socket.close();
    auto gone = runAutomationClient({"get"}, path);
    EXPECT_EQ(gone.status, 1);
    EXPECT_EQ(gone.err, "Vistrel isn't running, or commands are turned off in Automation.\n");

    EXPECT_TRUE(isAutomationClientRequest({"vistrel", "display"}));
    EXPECT_FALSE(isAutomationClientRequest({"vistrel", "Display"}));
    EXPECT_FALSE(isAutomationClientRequest({"vistrel"}));
}

namespace {

// A socket file nobody listens on: bound, then closed without removing the file.
void leaveStaleSocket(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

} // namespace

TEST_F(SocketTest, SilentClientsHoldNeitherTheProgramNorOtherClients) {
    CommandSocket socket(stub.runner());
    // Far longer than the client below waits: a reply can only come while they are held.
    socket.setExchangeDeadline(std::chrono::seconds(60));
    ASSERT_TRUE(socket.open(path));
    std::vector<int> silent;
    for (int i = 0; i < 50; ++i) silent.push_back(connectOnly(path));
    ASSERT_EQ(std::count(silent.begin(), silent.end(), -1), 0);
    waitForOpen(socket, 50);

    const auto answered = whileServing([&] { return runAutomationClient({"get"}, path, 10000); }, 15000);
    EXPECT_EQ(answered.status, 0);
    EXPECT_EQ(answered.out, kReport + "\n");
    EXPECT_EQ(socket.openConnections(), 50); // all still waiting for their requests

    // Past the cap, a newcomer takes the slot of the oldest silent one, which ends
    // unanswered and runs nothing.
    socket.setConnectionLimit(50);
    const auto seen = stub.seen.size();
    EXPECT_EQ(whileServing([&] { return unixExchange(path, {{"[\"get\"]\n"}}, false); }), "OK\n" + kReport + "\n");
    EXPECT_EQ(stub.seen.size(), seen + 1);
    char byte = 0;
    EXPECT_EQ(::recv(silent[0], &byte, 1, 0), 0) << "the oldest was closed";
    for (int fd : silent) ::close(fd);
    waitForOpen(socket, 0);

    // Held by clients in the middle of sending a long request at a real client's pace (a
    // large part at once, more all the time): with no slot freeing, a newcomer is told so
    // instead of waiting out the deadline.
    std::vector<int> sending;
    const std::string part(40000, ' ');
    for (int i = 0; i < 50; ++i) {
        sending.push_back(connectOnly(path));
        ASSERT_GE(sending.back(), 0);
        ASSERT_EQ(::send(sending.back(), part.data(), part.size(), MSG_NOSIGNAL), static_cast<ssize_t>(part.size()));
    }
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        for (int round = 0; round < 600 && !stop; ++round) {
            for (int fd : sending) ::send(fd, "  ", 2, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    waitForOpen(socket, 50);
    const std::string busy = whileServing([&] { return unixExchange(path, {{"[\"get\"]\n"}}, false); });
    stop = true;
    feeder.join();
    EXPECT_EQ(busy, "ERROR\n" + std::string(CommandSocket::kBusyText) + "\n");
    for (int fd : sending) ::close(fd);
    waitForOpen(socket, 0);
}

TEST_F(SocketTest, TricklingClientsGiveTheirSlotsToFreshOnes) {
    CommandSocket socket(stub.runner());
    socket.setConnectionLimit(20);
    ASSERT_TRUE(socket.open(path));
    // Every slot held by a request begun and then sent a byte at a time, far slower than
    // any real client writes.
    std::vector<int> trickling;
    for (int i = 0; i < 20; ++i) {
        trickling.push_back(connectOnly(path));
        ASSERT_GE(trickling.back(), 0);
        ASSERT_EQ(::send(trickling.back(), "[\"get\"", 6, MSG_NOSIGNAL), 6);
    }
    waitForOpen(socket, 20);
    const auto fresh = whileServing([&] {
        std::vector<std::string> replies;
        for (int round = 0; round < 10; ++round) {
            for (int fd : trickling) ::send(fd, " ", 1, MSG_NOSIGNAL);
            replies.push_back(unixExchange(path, {{"[\"get\"]\n"}}, false));
        }
        return replies;
    });
    // Each fresh request took a trickler's slot and was answered; no trickler ran anything.
    EXPECT_EQ(std::count(fresh.begin(), fresh.end(), "OK\n" + kReport + "\n"), 10);
    EXPECT_EQ(stub.seen.size(), 10u);
    for (int fd : trickling) ::close(fd);
    waitForOpen(socket, 0);
}

// Three times as many connections as slots, each silent and connecting again as soon as it is
// dropped: a fresh request waits for the next of them to be judged slow and takes its slot,
// as HTTP does; neither it nor any silent newcomer is turned away as busy while a connection
// too young to judge holds a slot, though the slots fill with young connections again and
// again.
TEST_F(SocketTest, ReconnectingSilentClientsNeverTurnAFreshRequestAway) {
    CommandSocket socket(stub.runner());
    socket.setConnectionLimit(20);
    ASSERT_TRUE(socket.open(path));
    std::atomic<bool> stop{false};
    std::atomic<int> toldBusy{0}; // silent connections answered "busy" instead of left to wait
    std::vector<std::thread> attackers;
    for (int t = 0; t < 3; ++t) {
        attackers.emplace_back([&] {
            std::vector<int> fds(20, -1);
            while (!stop) {
                for (int& fd : fds) {
                    if (fd >= 0) {
                        pollfd p{fd, POLLIN, 0};
                        char byte = 0;
                        if (::poll(&p, 1, 0) <= 0) continue;
                        // Dropped (its slot given to another) or turned away with an answer.
                        if (::recv(fd, &byte, 1, MSG_DONTWAIT) > 0) ++toldBusy;
                        ::close(fd);
                    }
                    fd = connectOnly(path);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            for (int fd : fds)
                if (fd >= 0) ::close(fd);
        });
    }
    waitForOpen(socket, 20);
    const auto replies = whileServing([&] {
        std::vector<std::string> out;
        for (int round = 0; round < 20; ++round) out.push_back(unixExchange(path, {{"[\"get\"]\n"}}, false));
        return out;
    });
    stop = true;
    for (auto& attacker : attackers) attacker.join();
    EXPECT_EQ(std::count(replies.begin(), replies.end(), "OK\n" + kReport + "\n"), 20);
    EXPECT_EQ(toldBusy, 0) << "turned away while a silent one could still give its slot up";
    EXPECT_EQ(stub.seen.size(), 20u) << "no silent connection ran anything";
    waitForOpen(socket, 0);
}

// A running copy that stops (SIGSTOP) after it listens: the client names it, with its
// process id, once it has answered nothing and done nothing for a moment; one that only
// takes long because it is busy is waited for.
TEST_F(SocketTest, TheClientNamesARunningCopyThatDoesNotAnswer) {
    const auto child = [&](bool stop, int busyMs) { return test::listenInChild(path, stop, busyMs, "OK\n{}\n"); };

    const pid_t stopped = child(true, 0);
    ASSERT_GT(stopped, 0);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::unsetenv("LANGUAGE");
    ::setenv("LANG", "C.UTF-8", 1);
    const auto silent = runAutomationClient({"get"}, path, 60000, 300);
    EXPECT_EQ(silent.status, 1);
    EXPECT_EQ(silent.out, "");
    EXPECT_EQ(silent.err, "The running copy of Vistrel (pid " + std::to_string(stopped) + ") does not answer.\n");
    ::setenv("LANG", "vi_VN.UTF-8", 1);
    EXPECT_EQ(runAutomationClient({"get"}, path, 60000, 300).err,
              "Bản Vistrel đang chạy (pid " + std::to_string(stopped) + ") không phản hồi.\n");
    ::setenv("LANG", "C.UTF-8", 1);
    ::kill(stopped, SIGKILL);
    ::waitpid(stopped, nullptr, 0);
    ::unlink(path.c_str());

    const pid_t busy = child(false, 1500);
    ASSERT_GT(busy, 0);
    const auto answered = runAutomationClient({"get"}, path, 60000, 300);
    EXPECT_EQ(answered.status, 0) << answered.err;
    EXPECT_EQ(answered.out, "{}\n");
    ::kill(busy, SIGKILL); // answered and ending; one never reached would wait in accept()
    ::waitpid(busy, nullptr, 0);
}

// A copy stopped early in its start holds the instance lock but has no socket yet: the
// client names it as it names one stopped later, never "isn't running". A copy that holds
// the lock and goes on (starting, or with commands off), and a lock nobody holds, leave the
// usual text.
TEST_F(SocketTest, TheClientNamesACopyStoppedBeforeItListens) {
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::unsetenv("LANGUAGE");
    ::setenv("LANG", "C.UTF-8", 1);
    const std::string lock = folder.filePath("instance.lock").toStdString();
    const auto holding = [&](bool stopItself) {
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) ::_exit(1);
            if (stopItself) ::raise(SIGSTOP);
            for (;;) ::pause();
        }
        return child;
    };
    const auto held = [&](pid_t pid) {
        return test::waitFor([&] { return os::ipc::InstanceLock::holder(lock) == pid; });
    };
    const std::string notRunning = "Vistrel isn't running, or commands are turned off in Automation.\n";

    const pid_t stopped = holding(true);
    ASSERT_GT(stopped, 0);
    ASSERT_TRUE(held(stopped));
    ASSERT_TRUE(test::waitFor([&] { return os::ipc::activity(stopped).stopped; }));
    const auto named = runAutomationClient({"get"}, path, 60000, 300, {lock});
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.err, "The running copy of Vistrel (pid " + std::to_string(stopped) + ") does not answer.\n");
    EXPECT_EQ(runAutomationClient({"get"}, path, 60000, 300, {}).err, notRunning) << "no lock looked at";
    ::kill(stopped, SIGKILL);
    ::waitpid(stopped, nullptr, 0);
    EXPECT_EQ(runAutomationClient({"get"}, path, 60000, 300, {lock}).err, notRunning) << "the lock went with it";

    const pid_t going = holding(false);
    ASSERT_GT(going, 0);
    ASSERT_TRUE(held(going));
    EXPECT_EQ(runAutomationClient({"get"}, path, 60000, 300, {lock}).err, notRunning);
    ::kill(going, SIGKILL);
    ::waitpid(going, nullptr, 0);
}

TEST_F(SocketTest, ABurstIsAnsweredInFull) {
    // A thousand client ends and the server's: more descriptors than the usual soft limit.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
    ::setrlimit(RLIMIT_NOFILE, &files);
    CommandSocket socket(stub.runner());
    ASSERT_TRUE(socket.open(path));
    constexpr int kClients = 1000;
    const auto replies = whileServing(
        [&] {
            // Every client connects before any sends, and every one sends before any reply
            // is read: far more than the cap wait at once.
            std::vector<int> fds;
            for (int i = 0; i < kClients; ++i) fds.push_back(connectOnly(path));
            for (int& fd : fds) {
                if (fd >= 0 && ::send(fd, "[\"get\"]\n", 8, MSG_NOSIGNAL) != 8) {
                    ::close(fd);
                    fd = -1;
                }
            }
            std::vector<std::string> out(kClients);
            for (int i = 0; i < kClients; ++i) {
                if (fds[i] < 0) continue;
                char buffer[256];
                pollfd p{fds[i], POLLIN, 0};
                while (::poll(&p, 1, 20000) > 0) {
                    const ssize_t n = ::read(fds[i], buffer, sizeof buffer);
                    if (n <= 0) break;
                    out[i].append(buffer, static_cast<std::size_t>(n));
                }
                ::close(fds[i]);
            }
            return out;
        },
        120000);
    EXPECT_EQ(std::count(replies.begin(), replies.end(), "OK\n" + kReport + "\n"), kClients);
}

TEST_F(SocketTest, ALiveSocketIsNeverTakenOverAndOnlyItsOwnFileRemoved) {
    CommandSocket first(stub.runner());
    ASSERT_TRUE(first.open(path));
    CommandSocket second(stub.runner());
    EXPECT_FALSE(second.open(path)); // somebody answers there
    second.close();
    EXPECT_EQ(whileServing([&] { return unixExchange(path, {{"[\"get\"]\n"}}, false); }), "OK\n" + kReport + "\n");

    // Once the file has been replaced by another process, the first one's close leaves it.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    CommandSocket third(stub.runner());
    ASSERT_TRUE(third.open(path));
    first.close();
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(whileServing([&] { return unixExchange(path, {{"[\"get\"]\n"}}, false); }), "OK\n" + kReport + "\n");
    third.close();
    EXPECT_NE(::stat(path.c_str(), &st), 0);

    // A socket left by a process that died is replaced.
    leaveStaleSocket(path);
    ASSERT_TRUE(first.open(path));
    EXPECT_EQ(whileServing([&] { return unixExchange(path, {{"[\"get\"]\n"}}, false); }), "OK\n" + kReport + "\n");
}

TEST_F(SocketTest, WaitingRequestsAreAnsweredBeforeTheEventLoopTurns) {
    // The launch answers what already waits before it builds the main window: nothing here
    // runs the event loop.
    CommandSocket socket(stub.runner());
    ASSERT_TRUE(socket.open(path));
    std::vector<int> clients;
    for (int i = 0; i < 3; ++i) {
        const int fd = connectOnly(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, "[\"get\"]\n", 8, MSG_NOSIGNAL), 8);
        clients.push_back(fd);
    }
    // One that has connected but not sent yet keeps its slot and is answered later.
    const int late = connectOnly(path);
    ASSERT_GE(late, 0);
    socket.serveWaiting();
    EXPECT_EQ(stub.seen.size(), 3u);
    EXPECT_EQ(socket.openConnections(), 1);
    for (int fd : clients) {
        std::string reply;
        char buffer[256];
        pollfd p{fd, POLLIN, 0};
        // Already sent and closed: no waiting needed.
        while (::poll(&p, 1, 0) > 0) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            reply.append(buffer, static_cast<std::size_t>(n));
        }
        EXPECT_EQ(reply, "OK\n" + kReport + "\n");
        ::close(fd);
    }
    ::close(late);
    waitForOpen(socket, 0);
    // Closed: nothing to take.
    socket.close();
    socket.serveWaiting();
}

TEST_F(SocketTest, OneTurnTakesABatchAndFreesWhatItAnswered) {
    // A queue that never empties (tight clients) must not hold the event loop: one turn
    // takes a batch and returns, and what it answered is gone at once, not piled up for
    // the loop to delete later.
    CommandSocket socket(stub.runner());
    ASSERT_TRUE(socket.open(path));
    const int waiting = 3 * os::ipc::LocalServer::kAcceptBatch;
    std::vector<int> clients;
    for (int i = 0; i < waiting; ++i) {
        const int fd = connectOnly(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, "[\"get\"]\n", 8, MSG_NOSIGNAL), 8);
        clients.push_back(fd);
    }
    const auto objects = socket.findChildren<QObject*>().size();
    socket.serveWaiting();
    EXPECT_EQ(stub.seen.size(), std::size_t(os::ipc::LocalServer::kAcceptBatch));
    EXPECT_EQ(socket.findChildren<QObject*>().size(), objects);
    // The loop takes the rest.
    QElapsedTimer timer;
    timer.start();
    while (stub.seen.size() < std::size_t(waiting) && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(stub.seen.size(), std::size_t(waiting));
    for (int fd : clients) ::close(fd);
}

// What the client reads of a peer from /proc/<pid>/stat: whether it runs code at all and
// how much processor time it has used. The command name may hold spaces and parentheses.
TEST(PeerActivity, ReadsStateAndProcessorTimeFromTheStatLine) {
    QTemporaryDir proc;
    struct Case {
        const char* stat;
        bool present;
        bool stopped;
        unsigned long long ticks;
        bool getsOn = false;
    };
    const Case cases[] = {
        {"41 (vistrel-app) S 1 41 41 0 -1 4194560 900 0 0 0 120 30 0 0 20 0 5 0 100 0 0", true, false, 150},
        {"41 (a) b (c) T 1 41 41 0 -1 4194560 900 0 0 0 7 5 0 0 20 0 5 0 100 0 0", true, true, 12},
        {"41 (vistrel-app) t 1 41 41 0 -1 0 0 0 0 0 1 1 0 0", true, true, 2},
        {"41 (vistrel-app) Z 1 41 41 0 -1 0 0 0 0 0 0 0 0 0", true, true, 0},
        {"41 (vistrel-app) R 1 41 41 0 -1 0 0 0 0 0 3 1 0 0", true, false, 4, true},  // waiting for a processor
        {"41 (vistrel-app) D 1 41 41 0 -1 0 0 0 0 0 3 1 0 0", true, false, 4, true},  // waiting for the disk
        {"41 (vistrel-app) R 1 41", false, false, 0}, // cut short
        {"garbage", false, false, 0},
    };
    ASSERT_TRUE(QDir(proc.path()).mkpath(QStringLiteral("41")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stat);
        std::ofstream(proc.filePath(QStringLiteral("41/stat")).toStdString(), std::ios::trunc) << c.stat << "\n";
        const auto seen = os::ipc::activity(41, proc.path().toStdString());
        EXPECT_EQ(seen.present, c.present);
        EXPECT_EQ(seen.stopped, c.stopped);
        EXPECT_EQ(seen.ticks, c.ticks);
        EXPECT_EQ(seen.getsOn, c.getsOn);
    }
    EXPECT_FALSE(os::ipc::activity(42, proc.path().toStdString()).present);
    EXPECT_FALSE(os::ipc::activity(0).present);
    EXPECT_TRUE(os::ipc::activity(::getpid()).present);
}
