// The HTTP endpoint's connection slots against clients that connect and never send a
// request line, or trickle one in.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "os/ipc/local_server.hpp"
#include "services/automation/http_endpoint.hpp"
#include "tests/services/automation/support.hpp"
#include "tests/support/raw_sockets.hpp"

using namespace vistrel;
using namespace vistrel::testing;

namespace {

const std::string kToken(64, 'd');
const std::string kRequest = "GET /display/get HTTP/1.1\r\nAuthorization: Bearer " + kToken + "\r\n\r\n";

std::string response(const std::string& status, const std::string& type, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

const std::string kOk = response("200 OK", "application/json", "{\n  \"displays\": []\n}\n");
const std::string k408 = response("408 Request Timeout", "text/plain", "the request did not arrive whole in time\n");

// What arrives on `fd` until the end of stream, or until nothing has come for 8 s.
std::string replyOn(int fd) {
    std::string reply;
    char buffer[4096];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 8000) > 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    return reply;
}

// Serves the main thread's events until `done` holds or 30 s have passed.
bool serveUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class HttpSlots : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        endpoint = std::make_unique<HttpEndpoint>(stub.runner(), token);
        // No deadline frees a slot while a test runs: only what the endpoint decides does.
        endpoint->setReadDeadline(std::chrono::minutes(10));
        ASSERT_TRUE(endpoint->listen(0));
        port = endpoint->boundPort();
    }
    void TearDown() override {
        for (int fd : held) ::close(fd);
    }
    int connectHeld() {
        const int fd = test::connectToLoopback(port);
        if (fd >= 0) held.push_back(fd);
        return fd;
    }
    std::string request() {
        return whileServing([&] { return tcpExchange(port, {{kRequest}}, false); }, 30000);
    }

    StubRouter stub;
    FixedToken token{kToken};
    std::unique_ptr<HttpEndpoint> endpoint;
    std::uint16_t port = 0;
    std::vector<int> held;
};

TEST_F(HttpSlots, SilentConnectionsGiveWayToRequests) {
    // Every slot held by a connection that has sent nothing.
    for (int i = 0; i < HttpEndpoint::kConnectionLimit; ++i) ASSERT_GE(connectHeld(), 0);
    ASSERT_TRUE(serveUntil([&] { return endpoint->openConnections() == HttpEndpoint::kConnectionLimit; }));

    EXPECT_EQ(request(), kOk);
    // The oldest was ended as at its deadline; the rest keep their slots.
    EXPECT_EQ(whileServing([&] { return replyOn(held[0]); }, 30000), k408);
    EXPECT_EQ(endpoint->openConnections(), HttpEndpoint::kConnectionLimit - 1);

    // Full again with a newer silent one: the next request ends the next oldest.
    ASSERT_GE(connectHeld(), 0);
    ASSERT_TRUE(serveUntil([&] { return endpoint->openConnections() == HttpEndpoint::kConnectionLimit; }));
    EXPECT_EQ(request(), kOk);
    EXPECT_EQ(whileServing([&] { return replyOn(held[1]); }, 30000), k408);
    EXPECT_EQ(endpoint->openConnections(), HttpEndpoint::kConnectionLimit - 1);
}

TEST_F(HttpSlots, ARequestBegunKeepsItsSlot) {
    endpoint->setConnectionLimit(2);
    // The older connection has sent part of its request, the newer one nothing.
    const int begun = connectHeld();
    ASSERT_GE(begun, 0);
    ASSERT_EQ(::send(begun, kRequest.data(), 10, MSG_NOSIGNAL), 10);
    ASSERT_TRUE(serveUntil([&] { return endpoint->openConnections() == 1; }));
    const int quiet = connectHeld();
    ASSERT_GE(quiet, 0);
    QElapsedTimer quietFor;
    quietFor.start();
    ASSERT_TRUE(serveUntil([&] { return endpoint->openConnections() == 2; }));
    // The server judges no connection younger than `slowAfter`: until the quiet one is that
    // old, the begun one, older and stalled since its ten bytes, is the only one it can judge
    // and would rightly give its slot up. Once both can be judged, the quiet one is slower.
    const auto judgedAfter = os::ipc::LocalServer::Options{}.slowAfter + std::chrono::milliseconds(50);
    ASSERT_TRUE(serveUntil([&] { return quietFor.elapsed() > judgedAfter.count(); }));

    EXPECT_EQ(request(), kOk);
    EXPECT_EQ(whileServing([&] { return replyOn(quiet); }, 30000), k408);
    EXPECT_EQ(endpoint->openConnections(), 1);
    // The begun one is still read: the rest of its request completes it.
    EXPECT_EQ(whileServing(
                  [&] {
                      ::send(begun, kRequest.data() + 10, kRequest.size() - 10, MSG_NOSIGNAL);
                      return replyOn(begun);
                  },
                  30000),
              kOk);
    EXPECT_EQ(stub.seen.size(), 2u);
}

// Every slot held by a request begun and then trickled a byte at a time: a fresh request
// takes the slot of the slowest of them (answered 408, nothing run) and is answered.
TEST_F(HttpSlots, TricklingRequestsGiveWayToFreshOnes) {
    for (int i = 0; i < HttpEndpoint::kConnectionLimit; ++i) {
        const int fd = connectHeld();
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, "GET /", 5, MSG_NOSIGNAL), 5);
    }
    ASSERT_TRUE(serveUntil([&] { return endpoint->openConnections() == HttpEndpoint::kConnectionLimit; }));
    const auto answered = [](int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    };
    std::vector<std::string> fresh;
    for (int round = 0; round < 5; ++round) {
        // The next byte of each (not to those answered already: they are closed).
        for (int fd : held)
            if (!answered(fd)) ::send(fd, "d", 1, MSG_NOSIGNAL);
        fresh.push_back(request());
    }
    EXPECT_EQ(std::count(fresh.begin(), fresh.end(), kOk), 5);
    EXPECT_EQ(stub.seen.size(), 5u);
    // The first took a trickler's slot, the rest the one it freed; whoever lost a slot was
    // answered 408.
    int evicted = 0;
    for (int fd : held) {
        if (!answered(fd)) continue;
        EXPECT_EQ(replyOn(fd), k408);
        ++evicted;
    }
    EXPECT_GE(evicted, 1);
}

} // namespace
