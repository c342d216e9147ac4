/*
 * Exercises the text commands that steer a simulated machine, first as plain calls and then over a
 * local socket. ControlCommands maps a request line to a handler and returns a JSON reply with
 * "ok" and, on failure, "error"; addMachineCommands fills it with handlers that act on a Machine,
 * and ControlServer puts the same table behind a socket path. The early tests use runLine directly
 * and check both the reply and the machine's state. The later ones need a Qt application first,
 * since the server and the notices work through its event loop.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>

#include <QCoreApplication>
#include <QLocalSocket>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "os/sim/control.hpp"
#include "os/sim/machine.hpp"
#include "sim_fixtures.hpp"
#include "tests/support/qt_application.hpp"

using namespace vistrel;
using namespace vistrel::os;
using namespace vistrel::os::sim;
using Json = nlohmann::json;

namespace {

QCoreApplication& app() {
    return test::coreApplication("test_os_sim");
}

// Json::parse throws if the reply is not JSON, so a malformed reply ends the test instead of
// reaching its comparisons.
Json run(const ControlCommands& commands, const std::string& line) { return Json::parse(commands.runLine(line)); }

} // namespace

// The steps build on each other: display 2 has to be plugged in again before its mode can be set,
// and mode 12 is read back from the state at the end.
TEST(SimControl, MachineCommandsSteerTheMachine) {
    auto machine = Machine::create(parseRig(rigs::twoDisplayRig(), "t.json"));
    ControlCommands commands;
    addMachineCommands(commands, machine);

    EXPECT_EQ(run(commands, R"({"command":"ping"})"), (Json{{"ok", true}}));
    EXPECT_EQ(run(commands, R"({"command":"unplug","id":2})")["ok"], true);
    EXPECT_EQ(machine->onlineIds(), std::vector<DisplayId>{1});
    EXPECT_EQ(run(commands, R"({"command":"plug","id":2})")["ok"], true);
    EXPECT_EQ(run(commands, R"({"command":"mode","id":2,"mode":12})")["ok"], true);
    EXPECT_EQ(run(commands, R"({"command":"pointer","x":1500,"y":20})")["ok"], true);
    EXPECT_EQ(machine->pointer(), (Point{1500, 20}));
    EXPECT_EQ(run(commands, R"({"command":"pointer","available":false})")["ok"], true);
    EXPECT_FALSE(machine->pointer());
    EXPECT_EQ(run(commands, R"({"command":"light","lux":42.5})")["ok"], true);
    EXPECT_EQ(machine->backend()->lightSensor->lux(), 42.5);
    EXPECT_EQ(run(commands, R"({"command":"wake"})")["ok"], true);

    // Here "plug" carries a whole display description and adds a display the rig never had; with
    // just an "id", as above, it reconnects a known one.
    Json plug = run(commands, R"({"command":"plug","display":{"id":9,"connector":"HDMI-2","modes":[{"number":1,"width":800,"height":600,"refreshRate":60}]}})");
    EXPECT_EQ(plug["ok"], true) << plug.dump();
    EXPECT_EQ(machine->onlineIds(), (std::vector<DisplayId>{1, 2, 9}));

    Json state = run(commands, R"({"command":"state"})");
    ASSERT_EQ(state["ok"], true);
    EXPECT_EQ(state["state"]["displays"].size(), 3u);
    // Index 1 is display 2, as the ids stand in the order 1, 2, 9. Its mode outlived the later
    // commands.
    EXPECT_EQ(state["state"]["displays"][1]["mode"], 12);
}

TEST(SimControl, BadRequestsGetAnErrorReply) {
    auto machine = Machine::create(parseRig(rigs::twoDisplayRig(), "t.json"));
    ControlCommands commands;
    addMachineCommands(commands, machine);
    // Each pair is a request line and a fragment its error must contain. An id given as the string
    // "2" is refused, not converted, and mode 1 exists but belongs to the other display.
    const std::pair<const char*, const char*> cases[] = {
        {"not json", "not JSON"},
        {"[1]", "a request is a JSON object"},
        {R"({"id":1})", "missing \"command\""},
        {R"({"command":"fly"})", "unknown command \"fly\""},
        {R"({"command":"unplug","id":"2"})", "\"id\" must be a display id"},
        {R"({"command":"unplug","id":77})", "no connected display has that id"},
        {R"({"command":"mode","id":2,"mode":1})", "no online display with that mode"},
        {R"({"command":"plug","display":{"id":9}})", "connector"},
        {R"({"command":"light","lux":-1})", "must not be negative"},
    };
    for (const auto& [line, error] : cases) {
        Json reply = run(commands, line);
        EXPECT_EQ(reply["ok"], false) << line;
        // value() falls back to its default when the reply has no "error", so a missing message
        // fails this expectation without throwing.
        EXPECT_NE(reply.value("error", "").find(error), std::string::npos) << line << " -> " << reply.dump();
    }
    // A plug line of 400 KB, well under the line limit, nesting 100,000 arrays inside the
    // display: refused as it is read, before anything copies it.
    const std::string deep = R"({"command":"plug","display":{"id":9,"connector":"X","extra":)" +
                             std::string(100000, '[') + std::string(100000, ']') + "}}";
    Json reply = run(commands, deep);
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["error"], "not JSON");
}

TEST(SimControl, OthersCanAddCommands) {
    ControlCommands commands;
    // A handler's returned members are merged into the reply beside "ok": true, and a ControlError
    // becomes "ok": false with its text. The contains check must come first, because operator[] on
    // a const Json needs the key to exist.
    commands.add("key", [](const Json& r) {
        if (!r.contains("code")) throw ControlError("\"code\" is missing");
        return Json{{"pressed", r["code"]}};
    });
    EXPECT_EQ(run(commands, R"({"command":"key","code":53})"), (Json{{"ok", true}, {"pressed", 53}}));
    EXPECT_EQ(run(commands, R"({"command":"key"})"), (Json{{"ok", false}, {"error", "\"code\" is missing"}}));
}

TEST(SimControl, TheSocketAnswersLineByLineAndDeliversNotices) {
    app();
    auto machine = Machine::create(parseRig(rigs::twoDisplayRig(), "t.json"));
    auto backend = machine->backend();
    std::vector<DisplayNotice> notices;
    // The callback writes into notices, so notices is declared before the subscription and is
    // destroyed after it.
    auto sub = backend->displays->observe([&](const DisplayNotice& n) { notices.push_back(n); });

    ControlCommands commands;
    addMachineCommands(commands, machine);
    ControlServer server(commands);
    QTemporaryDir dir;
    QString path = dir.filePath("control.sock");
    QString error;
    ASSERT_TRUE(server.listen(path, &error)) << error.toStdString();

    QLocalSocket client;
    client.connectToServer(path);
    ASSERT_TRUE(client.waitForConnected(2000));
    // Two requests in one write show that the server splits its input at newlines and answers in
    // order.
    client.write("{\"command\":\"unplug\",\"id\":2}\n{\"command\":\"ping\"}\n");
    client.flush();
    QByteArray received;
    // Client and server share this thread, so the wait has to run the event loop for the server to
    // answer. readAll empties the client's buffer, hence the replies are gathered in received
    // until two newlines have come.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (received += client.readAll()).count('\n') >= 2; }, 30000));
    auto lines = received.split('\n');
    EXPECT_EQ(Json::parse(lines[0].toStdString()), (Json{{"ok", true}}));
    EXPECT_EQ(Json::parse(lines[1].toStdString()), (Json{{"ok", true}}));
    // The unplug's notice arrives through the event loop, without a manual flush.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.empty(); }, 30000));
    EXPECT_EQ(notices[0].display, 2u);
    EXPECT_TRUE(notices[0].flags & change::removed);
}

TEST(SimControl, ListenNeverReplacesAFileThatIsNotASocket) {
    app();
    QTemporaryDir dir;
    QString path = dir.filePath("precious.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    ControlCommands commands;
    ControlServer server(commands);
    QString error;
    EXPECT_FALSE(server.listen(path, &error));
    EXPECT_TRUE(error.contains("not a socket"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The refusal alone is not enough: listen must also leave the content as it was.
    EXPECT_EQ(file.readAll(), QByteArray("keep me"));
}

TEST(SimControl, ListenReplacesAStaleSocketButNotALiveOne) {
    app();
    QTemporaryDir dir;
    QString path = dir.filePath("control.sock");
    ControlCommands commands;
    {
        ControlServer first(commands);
        ASSERT_TRUE(first.listen(path));
        ControlServer second(commands);
        QString error;
        EXPECT_FALSE(second.listen(path, &error));
        EXPECT_TRUE(error.contains("in use")) << error.toStdString();
    }
    // A socket file left behind by a program that is gone: bound, never listened on.
    {
        // Closing a bound Unix socket does not remove its file, so the path stays behind with
        // nobody answering on it.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.toLocal8Bit().constData());
        // bind fails on a path that already exists, so its success also shows that the socket file
        // of first was gone once first was destroyed.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    ControlServer third(commands);
    QString error;
    EXPECT_TRUE(third.listen(path, &error)) << error.toStdString();
}
