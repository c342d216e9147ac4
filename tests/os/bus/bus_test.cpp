// Where the buses are, whether they answer, and the links that find out without making
// anyone wait: no address, a private dbus-daemon, a socket that takes the connection and
// never answers.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <fstream>
#include <map>
#include <vector>

#include <QDBusConnection>
#include <QDir>
#include <QTemporaryDir>

#include "os/bus/bus_address.hpp"
#include "os/bus/bus_link.hpp"
#include "tests/support/qt_application.hpp"
#include "tests/support/test_buses.hpp"

namespace vistrel {
namespace {

using os::BusLink;
namespace bus = os::bus;

// The returned function owns its map, so a temporary may be passed in. A name that is not in the
// map gives nullopt, while a name mapped to "" gives an empty string: that is how the cases tell
// an unset variable from an empty one.
bus::Environment environmentOf(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        const auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
}

// A Unix socket bound at `path` (nobody listens: only its kind counts here).
int boundSocket(const std::string& path) {
    // A failure here needs no check of its own, because bind() then fails on -1 as well.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor and closes it. Closing does not remove the socket file; that
    // goes with the temporary folder around it.
    return fd;
}

TEST(BusAddress, TheSessionBusIsWhereTheEnvironmentSaysAndNowhereElse) {
    // Three runtime folders: one whose "bus" is a real socket, one whose "bus" is a plain file,
    // and one without a "bus". Only the first may yield an address.
    QTemporaryDir withSocket, withFile, empty;
    const std::string socketDir = withSocket.path().toStdString();
    const int fd = boundSocket(socketDir + "/bus");
    ASSERT_GE(fd, 0);
    // The temporary stream is closed at the end of the statement, so the file is on disk before
    // the cases look at it.
    std::ofstream(withFile.path().toStdString() + "/bus") << "not a socket";

    struct Case {
        const char* what;
        std::map<std::string, std::string> environment;
        std::optional<std::string> address;
    };
    // Entries in an address list are separated by ";", and those that would start a bus are
    // dropped. So "unix:abstract=/tmp/x,guid=1;autolaunch:scope=*user" keeps its first half, while
    // "autolaunch:" alone leaves nothing. The two "disabled:" and empty rows with a runtime folder
    // differ on purpose: the first rules the user bus out, the second falls through to it.
    const Case cases[] = {
        {"nothing set", {}, std::nullopt},
        {"an address", {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"}}, "unix:path=/run/user/1000/bus"},
        {"empty", {{"DBUS_SESSION_BUS_ADDRESS", ""}}, std::nullopt},
        {"a bus to start", {{"DBUS_SESSION_BUS_ADDRESS", "autolaunch:"}}, std::nullopt},
        {"no bus", {{"DBUS_SESSION_BUS_ADDRESS", "disabled:"}}, std::nullopt},
        {"a bus to start after one to reach",
         {{"DBUS_SESSION_BUS_ADDRESS", "unix:abstract=/tmp/x,guid=1;autolaunch:scope=*user"}},
         "unix:abstract=/tmp/x,guid=1"},
        {"the user bus socket", {{"XDG_RUNTIME_DIR", socketDir}}, "unix:path=" + socketDir + "/bus"},
        {"the variable before the user bus", {{"DBUS_SESSION_BUS_ADDRESS", "tcp:host=localhost,port=1"}, {"XDG_RUNTIME_DIR", socketDir}},
         "tcp:host=localhost,port=1"},
        {"no bus says no bus, user bus or not", {{"DBUS_SESSION_BUS_ADDRESS", "disabled:"}, {"XDG_RUNTIME_DIR", socketDir}},
         std::nullopt},
        {"an empty variable is no variable", {{"DBUS_SESSION_BUS_ADDRESS", ""}, {"XDG_RUNTIME_DIR", socketDir}},
         "unix:path=" + socketDir + "/bus"},
        {"a file where the user bus would be", {{"XDG_RUNTIME_DIR", withFile.path().toStdString()}}, std::nullopt},
        {"no user bus", {{"XDG_RUNTIME_DIR", empty.path().toStdString()}}, std::nullopt},
        {"a relative runtime folder", {{"XDG_RUNTIME_DIR", "run"}}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(bus::sessionAddress(environmentOf(c.environment)), c.address) << c.what;
    ::close(fd);

    // Unlike the session bus, the system bus has a fixed place to fall back on when its variable
    // is not set.
    EXPECT_EQ(bus::systemAddress(environmentOf({})), "unix:path=/var/run/dbus/system_bus_socket");
    EXPECT_EQ(bus::systemAddress(environmentOf({{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/x"}})), "unix:path=/x");
}

TEST(BusAddress, TheUserBusPathIsEscapedAsAnAddressValue) {
    QTemporaryDir parent;
    // In a D-Bus address "," separates the pairs, "=" splits key from value and ";" ends an entry,
    // so a raw folder name like this one would be parsed as something else. A space has to be
    // escaped too.
    const std::string dir = parent.path().toStdString() + "/a b,c=d;e";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir)));
    const int fd = boundSocket(dir + "/bus");
    if (fd < 0) GTEST_SKIP() << "the socket path is too long here";
    // Each special byte becomes "%" and two lower-case hex digits, for example "," is %2c, while
    // "/" stays as it is. The parent's path is expected unchanged, which holds as long as it has
    // only characters that need no escape.
    EXPECT_EQ(bus::sessionAddress(environmentOf({{"XDG_RUNTIME_DIR", dir}})),
              "unix:path=" + parent.path().toStdString() + "/a%20b%2cc%3dd%3be/bus");
    ::close(fd);
}

TEST(BusProbe, ABusAnswersAndAHangingOrMissingOneDoesNot) {
    test::coreApplication("test_os_bus");
    test::PrivateBus daemon;
    test::SilentBus silent;
    ASSERT_FALSE(silent.address().isEmpty());
    QTemporaryDir dir;
    // The folder is fresh, so nothing can exist under this name.
    const std::string missing = "unix:path=" + dir.filePath(QStringLiteral("none")).toStdString();

    if (!daemon.address().isEmpty()) {
        // Generous: only that it answers counts, not how soon.
        EXPECT_EQ(bus::probe(daemon.address().toStdString(), std::chrono::seconds(60)), bus::Probe::answers);
        // The first entry that answers counts.
        EXPECT_EQ(bus::probe(missing + ";" + daemon.address().toStdString(), std::chrono::seconds(60)), bus::Probe::answers);
    }
    // Here the limit itself is under test: the silent bus takes the connection, so only running
    // out of time ends that probe.
    const std::chrono::milliseconds shortLimit(300);
    EXPECT_EQ(bus::probe(silent.address().toStdString(), shortLimit), bus::Probe::silent);
    EXPECT_EQ(bus::probe(missing, shortLimit), bus::Probe::silent);
    EXPECT_EQ(bus::probe("autolaunch:", shortLimit), bus::Probe::silent) << "never started from here";
    EXPECT_EQ(bus::probe("disabled:", shortLimit), bus::Probe::silent);
    EXPECT_EQ(bus::probe("", shortLimit), bus::Probe::silent);
    EXPECT_EQ(bus::probe("unix:path=%zz", shortLimit), bus::Probe::silent) << "a broken escape";
    // Reaching this address means running a program, so the probe reports neither an answer nor
    // silence. The last BusLink test relies on this kind of address to get straight to the connect
    // function.
    EXPECT_EQ(bus::probe("unixexec:path=/bin/true", shortLimit), bus::Probe::unknown);
}

// What the process's environment says after the start has looked: the address, or
// "disabled:" where nothing is or nothing answers, so that nothing starts or waits for a bus.
TEST(BusAddress, TheStartLeavesAnAddressThatAnswersOrNone) {
    test::coreApplication("test_os_bus");
    test::PrivateBus daemon;
    test::SilentBus silent;
    ASSERT_FALSE(silent.address().isEmpty());
    const QByteArray before = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // qgetenv returns an empty array for an unset variable as well as for an empty one, so whether
    // it was set is kept separately for the restore at the end.
    const bool wasSet = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    QTemporaryDir emptyRuntime;
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    // Without this the "unset" case could find the user bus of the machine running the test and
    // keep its address.
    qputenv("XDG_RUNTIME_DIR", emptyRuntime.path().toLocal8Bit());

    struct Case {
        const char* what;
        std::optional<std::string> set; // nothing: unset
        std::optional<std::string> kept;
    };
    std::vector<Case> cases{
        {"unset", std::nullopt, std::nullopt},
        {"a bus to start", std::string("autolaunch:"), std::nullopt},
        {"a bus that never answers", silent.address().toStdString(), std::nullopt},
    };
    // The answering case runs only where a private daemon could be started; the others need none.
    if (!daemon.address().isEmpty())
        cases.push_back({"a bus that answers", daemon.address().toStdString(), daemon.address().toStdString()});
    for (const Case& c : cases) {
        if (c.set)
            qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(*c.set));
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        // Generous: a loaded machine's bus still counts; the silent one is given up on then.
        EXPECT_EQ(bus::settleSessionAddress(std::chrono::seconds(c.kept ? 60 : 1)), c.kept) << c.what;
        // The process's environment must agree with the returned value: for the silent bus nothing
        // is kept, so the variable has to read "disabled:" and no longer the address set above.
        EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS").toStdString(), c.kept.value_or("disabled:")) << c.what;
    }
    if (wasSet)
        qputenv("DBUS_SESSION_BUS_ADDRESS", before);
    else
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", runtimeBefore);
}

// A link that counts how often it connects, to a named connection of the test's own.
struct CountedLink {
    // The connect function captures `this` to count its calls, so the object has to stay where it
    // was built.
    explicit CountedLink(std::optional<std::string> address, std::chrono::milliseconds limit = BusLink::kAnswerLimit)
        : link(address,
               [this, name = address] {
                   ++connects;
                   return QDBusConnection::connectToBus(QString::fromStdString(name.value_or("")),
                                                        QStringLiteral("bus-link-test"));
               },
               limit) {}
    // Qt keeps connections by name for the whole process, and connecting again under a known name
    // returns the old one. Dropping the name lets the next test connect afresh.
    ~CountedLink() { QDBusConnection::disconnectFromBus(QStringLiteral("bus-link-test")); }
    // Atomic because the link may connect on its own thread. Declared before `link`, so it is
    // ready before the link is built and outlives it.
    std::atomic<int> connects{0};
    BusLink link;
};

TEST(BusLink, WithoutAnAddressTheBusIsAbsentAtOnce) {
    test::coreApplication("test_os_bus");
    CountedLink counted(std::nullopt);
    counted.link.start();
    EXPECT_EQ(counted.link.state(), BusLink::State::absent);
    std::optional<bool> told;
    // An optional tells "not called" from "called with false". No context object is needed, as the
    // call happens before whenKnown returns.
    counted.link.whenKnown(nullptr, [&](bool connected) { told = connected; });
    EXPECT_EQ(told, std::optional<bool>(false)) << "told at once";
    EXPECT_FALSE(counted.link.connection().isConnected());
    EXPECT_EQ(counted.connects, 0);
}

TEST(BusLink, AHangingBusNeverHoldsUpTheCallerAndEndsAbsent) {
    test::coreApplication("test_os_bus");
    test::SilentBus silent;
    ASSERT_FALSE(silent.address().isEmpty());
    // A shorter limit than the default, since this link has to run into it.
    CountedLink counted(silent.address().toStdString(), std::chrono::milliseconds(500));
    QObject context;
    std::optional<bool> told;
    counted.link.start();
    // start() came back while the bus still says nothing: it did not wait for it.
    EXPECT_EQ(counted.link.state(), BusLink::State::waiting);
    // Asking while the outcome is open gives false and does not wait for the outcome.
    EXPECT_FALSE(counted.link.isConnected());
    counted.link.whenKnown(&context, [&](bool connected) { told = connected; });
    EXPECT_EQ(told, std::nullopt);
    // The wait is far longer than the link's 500 ms, so a loaded machine does not fail the test.
    ASSERT_TRUE(test::waitFor([&] { return told.has_value(); }, 30000));
    EXPECT_EQ(told, std::optional<bool>(false));
    EXPECT_EQ(counted.link.state(), BusLink::State::absent);
    EXPECT_EQ(counted.connects, 0) << "the bus library is never asked to connect to a bus that does not answer";
}

TEST(BusLink, ABusThatAnswersIsConnectedOnceAndToldToEveryone) {
    test::coreApplication("test_os_bus");
    test::PrivateBus daemon;
    if (daemon.address().isEmpty()) GTEST_SKIP() << "no dbus-daemon here";
    CountedLink counted(daemon.address().toStdString());
    QObject context;
    int first = 0, second = 0, gone = 0;
    counted.link.start();
    // A second start must not open a second connection; the count of 1 at the end checks it.
    counted.link.start();
    // Adds 1 for "connected" and 100 for "not connected", so the total shows both the number of
    // calls and their answers: 1 is one good call, 2 would be a repeated one, 100 a wrong answer.
    counted.link.whenKnown(&context, [&](bool connected) { first += connected ? 1 : 100; });
    {
        // This context is destroyed at the closing brace, before the test waits for the outcome,
        // so its callback has to be dropped.
        QObject shortLived;
        counted.link.whenKnown(&shortLived, [&](bool) { ++gone; });
    }
    ASSERT_TRUE(test::waitFor([&] { return counted.link.state() != BusLink::State::waiting; }, 60000));
    EXPECT_TRUE(counted.link.isConnected());
    EXPECT_TRUE(counted.link.connection().isConnected());
    EXPECT_FALSE(counted.link.connection().baseService().isEmpty());
    counted.link.whenKnown(&context, [&](bool connected) { second += connected ? 1 : 100; });
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1) << "told at once once known";
    EXPECT_EQ(gone, 0) << "nothing is called for a context that is gone";
    EXPECT_EQ(counted.connects, 1);
}

// A connection that is still being made is known to the process: it must not end the usual
// way (destroying the libraries' globals) while the thread is inside the bus library.
TEST(BusLink, AConnectionStillBeingMadeIsKnownUntilItEnds) {
    test::coreApplication("test_os_bus");
    // Both flags live outside the block because the connecting thread still reads `release` after
    // the link is destroyed.
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    {
        // An address that cannot be asked without connecting: the bus library is asked at once.
        BusLink link(std::string("unixexec:path=/bin/true"), [&] {
            inside = true;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return QDBusConnection(QString());
        });
        // The question covers the whole process, so a connection left over from an earlier test
        // would make the checks below pass for the wrong reason.
        ASSERT_TRUE(test::waitFor([] { return !BusLink::anyStillConnecting(); }, 30000)) << "another test's link";
        link.start();
        // Only once the thread is inside the connect function does destroying the link test what
        // is meant here.
        ASSERT_TRUE(test::waitFor([&] { return inside.load(); }, 30000));
        EXPECT_TRUE(BusLink::anyStillConnecting());
    } // the link goes first; its thread is still connecting
    EXPECT_TRUE(BusLink::anyStillConnecting());
    // The thread loops until this is set, so it has to come before the wait for its end. That wait
    // also keeps the flags alive until the thread is done with them.
    release = true;
    ASSERT_TRUE(test::waitFor([] { return !BusLink::anyStillConnecting(); }, 30000));
}

} // namespace
} // namespace vistrel
