#pragma once
// Shared helpers for the endpoint tests: a Qt application for the process, a private
// runtime folder, a stub command runner, and raw clients that run on their own thread
// while the main thread serves.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "services/automation/automation_links.hpp"
#include "services/automation/command_runner.hpp"

namespace vistrel::testing {

void ensureApplication();

// Runs `work` on a thread and serves the main thread's events until it ends.
template <typename F>
auto whileServing(F work, int timeoutMillis = 60000) {
    using R = decltype(work());
    R result{};
    std::atomic<bool> done{false};
    std::thread thread([&] {
        result = work();
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < timeoutMillis) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    thread.join();
    return result;
}

// A stub router: "get" answers a small report, everything else fails with "stub says no".
struct StubRouter final : CommandRunner {
    std::vector<DisplayCommand> seen;
    AutomationReply run(const DisplayCommand& c) override {
        seen.push_back(c);
        if (c.verb == DisplayCommand::Verb::get) return AutomationReply{true, "{\n  \"displays\": []\n}"};
        return AutomationReply{false, "stub says no"};
    }
    CommandRunner& runner() { return *this; }
};

// "displays_automation" as the test sets it.
struct FixedSwitch final : AutomationSwitch {
    explicit FixedSwitch(bool on) : on(on) {}
    bool automationOn() const override { return on; }
    bool on;
};

// A token that is always the same; counts how often it was read.
struct FixedToken final : TokenSource {
    explicit FixedToken(std::string value) : value(std::move(value)) {}
    std::string current() override {
        ++reads;
        return value;
    }
    std::string value;
    int reads = 0;
};

struct Chunk {
    std::string bytes;
    int delayMillis = 0; // before sending
};

// Connects to a local socket, sends the chunks, optionally shuts its sending side, and
// reads until end of stream. "<connect failed>" when it cannot connect.
// Connects to a local socket and sends nothing; the descriptor (or -1) is the caller's.
int connectOnly(const std::string& path);

std::string unixExchange(const std::string& path, const std::vector<Chunk>& chunks, bool shutdownWrite);
std::string tcpExchange(std::uint16_t port, const std::vector<Chunk>& chunks, bool shutdownWrite);

} // namespace vistrel::testing
