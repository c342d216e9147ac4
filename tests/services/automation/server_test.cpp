#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include <QDir>
#include <QTcpServer>
#include <QTest>

#include <algorithm>

#include "core/common/log.hpp"
#include "services/automation/automation_links.hpp"
#include "services/automation/automation_server.hpp"
#include "services/automation/settings_model_source.hpp"
#include "services/settings/settings_view_model.hpp"
#include "tests/services/automation/support.hpp"

using namespace vistrel;
using namespace vistrel::testing;

namespace {

// Port 0 lets the system pick an unused port. The probe is destroyed on return, which closes it,
// so the server under test can bind that number.
std::uint16_t freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.serverPort();
}

// Several passes, because handling one queued event may post another. It handles what is pending
// and does not wait for timers, so a later retry needs a real wait instead.
void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// True for any kind of file at the path, not just a socket.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

TEST(AutomationServer, FollowsTheSettings) {
    ensureApplication();
    QTemporaryDir folder;
    ::chmod(folder.path().toLocal8Bit().constData(), 0700);
    const std::string path = folder.filePath("display.sock").toStdString();
    StubRouter stub;
    FixedToken token(std::string(64, 'd'));
    // A reference, so the check further down sees the count as it stands by then.
    const int& tokenReads = token.reads;
    AutomationServer server(stub.runner(), token);
    server.setSocketPath(path);
    FixedAutomationSettings settings;
    server.setSettingsSource(&settings);
    server.started = true;
    server.track();
    EXPECT_FALSE(server.socket().isOpen());
    EXPECT_FALSE(server.http().isListening());

    // The values are the automation switch, which governs the socket, the HTTP switch and the
    // port.
    settings.set({true, false, 55777});
    settle();
    EXPECT_TRUE(exists(path));
    // Only the status line is compared, so the rest of the reply may vary.
    EXPECT_EQ(whileServing([&] { return unixExchange(path, {{"[\"get\"]\n"}}, false); }).substr(0, 3), "OK\n");

    settings.set({false, false, 55777});
    settle();
    EXPECT_FALSE(exists(path)); // removed at once

    { std::ofstream(path) << "stale"; }
    // An ordinary file now occupies the path, and binding a Unix socket to an existing path fails
    // unless the file is cleared first. The check asks isOpen() because exists() would be
    // satisfied by the stale file.
    settings.set({true, false, 55777});
    settle();
    EXPECT_TRUE(server.socket().isOpen());

    const std::uint16_t port = freePort();
    settings.set({true, true, port});
    settle();
    ASSERT_TRUE(server.http().isListening());
    EXPECT_EQ(server.http().boundPort(), port);
    EXPECT_EQ(server.listeningPort(), port);
    // The count covers the whole test so far, so opening the socket twice has read no token
    // either.
    EXPECT_EQ(tokenReads, 1); // read once when the listener starts
    const int generation = server.http().generation();

    // An unrelated change leaves the socket and the listener alone.
    settings.set({true, true, port});
    settle();
    // An equal generation rules out a close and reopen on the same port, which boundPort() alone
    // could not show.
    EXPECT_EQ(server.http().generation(), generation);
    EXPECT_TRUE(server.socket().isOpen());

    // A port change restarts the listener.
    const std::uint16_t other = freePort();
    settings.set({true, true, other});
    settle();
    EXPECT_EQ(server.http().generation(), generation + 1);
    EXPECT_EQ(server.http().boundPort(), other);

    settings.set({true, false, other});
    settle();
    EXPECT_FALSE(server.http().isListening());
    // The setting still names a port, but listeningPort() reports 0 while nothing listens.
    EXPECT_EQ(server.listeningPort(), 0);
    EXPECT_TRUE(server.socket().isOpen());
    server.setSettingsSource(nullptr);
}

TEST(AutomationServer, EndpointsThatFailedToOpenAreTriedAgainAtAnySettingChange) {
    ensureApplication();
    QTemporaryDir folder;
    ::chmod(folder.path().toLocal8Bit().constData(), 0700);
    // The socket's folder does not exist yet, and another program holds the port.
    const QString runtime = folder.filePath("runtime");
    const std::string path = (runtime + "/display.sock").toStdString();
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress(QHostAddress::LocalHost), 0));
    const std::uint16_t port = squatter.serverPort();

    StubRouter stub;
    FixedToken token(std::string(64, 'd'));
    AutomationServer server(stub.runner(), token);
    server.setSocketPath(path);
    SettingsViewModel model(std::nullopt);
    model.loadIfNeeded();
    // A real view model feeds the server here, so that editing an unrelated field also reaches it
    // as a change.
    SettingsModelAutomationSource source(model);
    server.setSettingsSource(&source);
    server.started = true;
    server.track();

    model.edit([&](AppSettings& s) {
        s.displaysAutomation = true;
        s.displaysHTTPEnabled = true;
        s.displaysHTTPPort = port;
    });
    settle();
    EXPECT_FALSE(server.socket().isOpen());
    EXPECT_FALSE(server.http().isListening());

    // The way is free now; a change of a setting automation does not follow retries both.
    ASSERT_TRUE(QDir().mkpath(runtime));
    ::chmod(runtime.toLocal8Bit().constData(), 0700);
    squatter.close();
    // Both obstacles are gone before this edit, since the edit is what triggers the new attempt;
    // settle() does not wait out the timed retry. Flipping the flag makes it a real change
    // whatever its default.
    model.edit([](AppSettings& s) { s.displaysAdvanced = !s.displaysAdvanced; });
    settle();
    EXPECT_TRUE(server.socket().isOpen());
    EXPECT_TRUE(exists(path));
    ASSERT_TRUE(server.http().isListening());
    EXPECT_EQ(server.http().boundPort(), port);

    // Running endpoints are left alone by later unrelated changes.
    const int generation = server.http().generation();
    model.edit([](AppSettings& s) { s.displaysAdvanced = !s.displaysAdvanced; });
    settle();
    EXPECT_EQ(server.http().generation(), generation);
    EXPECT_TRUE(server.socket().isOpen());
    server.setSettingsSource(nullptr);
}

// A port another program holds is told as such, and freeing it is enough: the listener is
// tried again by itself, with no settings change and no switching HTTP off and on.
TEST(AutomationServer, APortInUseIsToldAndTakenOnceFree) {
    ensureApplication();
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress(QHostAddress::LocalHost), 0));
    const std::uint16_t port = squatter.serverPort();
    StubRouter stub;
    FixedToken token(std::string(64, 'd'));
    AutomationServer server(stub.runner(), token);
    FixedAutomationSettings settings;
    server.setSettingsSource(&settings);
    server.started = true;
    // Remembers the place in the shared log, so that only messages written from here on are
    // searched.
    const auto logged = log::Store::shared().lastSequence();
    settings.set({false, true, port});
    settle();
    EXPECT_FALSE(server.http().isListening());
    // The status holds the state, the port as set and the port tried; the last is 0 when the
    // setting is unusable.
    EXPECT_EQ(server.httpStatus(), (HttpStatus{HttpStatus::State::portInUse, port, port}));
    EXPECT_TRUE(server.isRetryingHTTP());
    std::vector<std::string> lines;
    for (const auto& entry : log::Store::shared().since(logged)) lines.push_back(entry.message);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "HTTP listener not made: port " + std::to_string(port) +
                            " is in use by another program; trying again every 3 s"),
              lines.end());

    squatter.close();
    // Runs the event loop until the listener is up, for at most 30 s, which leaves room for about
    // ten tries at 3 s apart.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.http().isListening(); }, 30000));
    EXPECT_EQ(server.http().boundPort(), port);
    EXPECT_EQ(server.httpStatus(), (HttpStatus{HttpStatus::State::listening, port, port}));
    EXPECT_FALSE(server.isRetryingHTTP());
    EXPECT_EQ(server.listeningPort(), port);

    // Switched off: nothing is tried any more.
    settings.set({false, false, port});
    settle();
    EXPECT_EQ(server.httpStatus().state, HttpStatus::State::off);
    EXPECT_FALSE(server.isRetryingHTTP());
    server.setSettingsSource(nullptr);
}

// A stored port the automation page could not have chosen is not quietly replaced by one
// nobody sees: nothing listens, and the status says why.
TEST(AutomationServer, APortSettingOutsideThePagesRangeIsNotListenedOn) {
    ensureApplication();
    StubRouter stub;
    FixedToken token(std::string(64, 'd'));
    AutomationServer server(stub.runner(), token);
    FixedAutomationSettings settings;
    server.setSettingsSource(&settings);
    server.started = true;
    // The values stay 64 bits wide so that the status can report them unchanged. Cut to 16 bits,
    // 70000 would become 4464, which lies inside the allowed range.
    for (std::int64_t setting : {std::int64_t{0}, std::int64_t{-5}, std::int64_t{80}, std::int64_t{70000}}) {
        settings.set({false, true, setting});
        settle();
        EXPECT_FALSE(server.http().isListening()) << setting;
        EXPECT_EQ(server.httpStatus(), (HttpStatus{HttpStatus::State::portUnusable, setting, 0})) << setting;
        EXPECT_FALSE(server.isRetryingHTTP()) << setting;
    }
    // Both ends of the range, 1024 and 65535, are included.
    EXPECT_TRUE(AutomationServer::isUsablePort(1024));
    EXPECT_TRUE(AutomationServer::isUsablePort(65535));
    EXPECT_FALSE(AutomationServer::isUsablePort(1023));
    server.setSettingsSource(nullptr);
}

// portFor() limits rather than refuses: zero and negative settings give 55777, and larger ones
// stop at 65535. It is a looser rule than isUsablePort(), as 1 passes through unchanged.
TEST(AutomationServer, PortSettingIsLimited) {
    EXPECT_EQ(AutomationServer::portFor(55777), 55777);
    EXPECT_EQ(AutomationServer::portFor(0), 55777);
    EXPECT_EQ(AutomationServer::portFor(-5), 55777);
    EXPECT_EQ(AutomationServer::portFor(70000), 65535);
    EXPECT_EQ(AutomationServer::portFor(1), 1);
}

TEST(AutomationLinks, ExactSchemeAndHostQueuedUntilStarted) {
    // Scheme and host are compared with case, and "vistrel:display/get" fails because without the
    // slashes it has no host.
    for (const auto& [link, ok] : std::vector<std::pair<std::string, bool>>{
             {"vistrel://display/get", true},
             {"vistrel://display/set?brightness=0.5", true},
             {"Vistrel://display/get", false},
             {"vistrel://Display/get", false},
             {"vistrel://other/get", false},
             {"http://display/get", false},
             {"vistrel:display/get", false},
             {"not a link", false}})
        EXPECT_EQ(AutomationLinks::accepts(link), ok) << link;

    StubRouter stub;
    FixedSwitch automation{true};
    AutomationLinks links(stub.runner(), automation);
    links.receive({"vistrel://display/perform?panic", "vistrel://DISPLAY/get", "vistrel://display/jump",
                   "vistrel://display/set?hdr=on"});
    EXPECT_TRUE(stub.seen.empty()); // queued until the services run
    // The result tells whether links had been waiting, not whether they ran.
    EXPECT_TRUE(links.servicesStarted());
    ASSERT_EQ(stub.seen.size(), 2u); // the wrong host is dropped, the unknown verb skipped
    // A bare query word such as "panic" becomes an argument, while "hdr=on" becomes a name and
    // value pair. Neither link names a display, so both target the pointer.
    EXPECT_EQ(stub.seen[0], DisplayCommand(DisplayCommand::Verb::perform, DisplayCommand::Target::pointer(), {}, {"panic"}));
    EXPECT_EQ(stub.seen[1], DisplayCommand(DisplayCommand::Verb::set, DisplayCommand::Target::pointer(), {{"hdr", "on"}}));

    links.receive({"vistrel://display/get"}); // runs at once now
    EXPECT_EQ(stub.seen.size(), 3u);

    // The switch is consulted for each delivery, so flipping it affects the existing object at
    // once.
    automation.on = false;
    links.receive({"vistrel://display/get"});
    EXPECT_EQ(stub.seen.size(), 3u);

    FixedSwitch switchedOff{false};
    AutomationLinks off(stub.runner(), switchedOff);
    off.receive({"vistrel://display/get"});
    EXPECT_TRUE(off.servicesStarted()); // links were queued, though dropped
    // Both link objects feed the same stub, so an unchanged 3 shows the queued link never ran.
    EXPECT_EQ(stub.seen.size(), 3u);
}
