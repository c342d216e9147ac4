#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTcpSocket>

#include <algorithm>

#include "services/automation/http_endpoint.hpp"
#include "tests/services/automation/support.hpp"
#include "tests/support/qt_application.hpp"
#include "tests/support/raw_sockets.hpp"

using namespace vistrel;
using namespace vistrel::testing;

namespace {

const std::string kToken(64, 'c');
const std::string kReport = "{\n  \"displays\": []\n}";

std::string response(const std::string& status, const std::string& type, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

const std::string kOk = response("200 OK", "application/json", kReport + "\n");
const std::string k401 = response("401 Unauthorized", "text/plain", "a valid token is required\n");
const std::string k404 = response("404 Not Found", "text/plain", "not found\n");

// Reads `fd` to the end of stream (giving up after 30 s of silence) and closes it.
std::string readToEnd(int fd) {
    std::string reply;
    char buffer[4096];
    while (true) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0) break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return reply;
}

} // namespace

TEST(HttpRespond, AnswersByteExact) {
    StubRouter stub;
    const std::string bearer = "Authorization: Bearer " + kToken + "\r\n";
    struct Case {
        std::string request;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"GET /display/get HTTP/1.1\r\n" + bearer + "\r\n", kOk},
        {"get /display/get HTTP/1.1\r\n" + bearer + "\r\n", k404},
        {"PUT /display/get HTTP/1.1\r\n" + bearer + "\r\n", k404},
        {"GET /display HTTP/1.1\r\n" + bearer + "\r\n", k404},
        {"GET /other/get HTTP/1.1\r\n\r\n", k404}, // another path: 404 before the token is looked at
        {"GET\r\n\r\n", k404},
        {"", k404},
        {"GET /display/get%zz HTTP/1.1\r\n" + bearer + "\r\n", k404},
        {"GET /display/get HTTP/1.1\r\nAuthorization: Bearer wrong\r\n\r\n", k401},
        {"GET /display/get HTTP/1.1\r\n\r\n", k401},
        {"GET /display/get HTTP/1.1\r\nAUTHORIZATION: BEARER " + kToken + "\r\n\r\n", kOk},
        {"GET /display/get HTTP/1.1\r\nAuthorization: Bearer  " + kToken + "\r\n\r\n", k401},
        {"GET /display/get HTTP/1.1\r\nAuthorization: Bearer " + kToken + " \r\n\r\n", k401},
        {"GET /display/get?token=" + kToken + " HTTP/1.1\r\n\r\n", kOk},
        {"GET /display/get?token=" + kToken + " HTTP/1.1\r\nAuthorization: Bearer x\r\n\r\n", k401},
        {"GET /display/get?token=x HTTP/1.1\r\n" + bearer + "\r\n", kOk}, // the bearer line decides
        {"GET /display/get?token=x&token=" + kToken + " HTTP/1.1\r\n\r\n", k401}, // the first item counts
        {"GET /display/get\r\n" + bearer + "\r\n", kOk},                          // no version
        {"POST /display/get HTTP/1.1\r\nContent-Length: 60\r\n\r\nAuthorization: Bearer " + kToken, kOk},
        // A bare line feed ends no line: the header below is part of the request line.
        {"GET /display/get HTTP/1.1\n" + bearer + "\r\n", k401},
        {"GET /display/set?brightness=1 HTTP/1.1\r\n" + bearer + "\r\n",
         response("400 Bad Request", "text/plain", "stub says no\n")},
        {"GET /display/jump HTTP/1.1\r\n" + bearer + "\r\n",
         response("400 Bad Request", "text/plain", "unknown command \"jump\": use get, set, toggle or perform\n")},
        {"GET /display/set HTTP/1.1\r\n" + bearer + "\r\n",
         response("400 Bad Request", "text/plain", "nothing to do: name a setting\n")},
    };
    for (const auto& c : cases) EXPECT_EQ(HttpEndpoint::respond(c.request, kToken, stub.runner()), c.expected) << c.request;

    // The token never reaches the command.
    stub.seen.clear();
    HttpEndpoint::respond("GET /display/get?token=" + kToken + "&display=main HTTP/1.1\r\n\r\n", kToken, stub.runner());
    ASSERT_EQ(stub.seen.size(), 1u);
    EXPECT_EQ(stub.seen[0], DisplayCommand(DisplayCommand::Verb::get, DisplayCommand::Target::main()));

    // No stored token authorizes nothing, not even an empty one.
    EXPECT_EQ(HttpEndpoint::respond("GET /display/get?token= HTTP/1.1\r\n\r\n", "", stub.runner()), k401);
    EXPECT_EQ(HttpEndpoint::respond("GET /display/get HTTP/1.1\r\n\r\n", "", stub.runner()), k401);
}

class HttpEndpointTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        endpoint = std::make_unique<HttpEndpoint>(stub.runner(), token);
        endpoint->setReadDeadline(std::chrono::milliseconds(400));
        ASSERT_TRUE(endpoint->listen(0));
        port = endpoint->boundPort();
        ASSERT_NE(port, 0);
    }
    StubRouter stub;
    FixedToken token{kToken};
    std::unique_ptr<HttpEndpoint> endpoint;
    std::uint16_t port = 0;
};

TEST_F(HttpEndpointTest, SegmentedRequestGetsTheSameAnswerAsAWholeOne) {
    // Room enough that only a fault ends the exchanges below at the deadline.
    endpoint->setReadDeadline(std::chrono::seconds(30));
    const std::string request = "GET /display/get HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + kToken + "\r\n\r\n";
    EXPECT_EQ(whileServing([&] { return tcpExchange(port, {{request}}, false); }), kOk);
    // Split inside the request line, and again inside the token.
    EXPECT_EQ(whileServing([&] {
                  return tcpExchange(port, {{request.substr(0, 7)}, {request.substr(7, 40), 80}, {request.substr(47), 80}},
                                     false);
              }),
              kOk);
}

TEST_F(HttpEndpointTest, OnlyAWholeRequestRuns) {
    const std::string k408 = response("408 Request Timeout", "text/plain", "the request did not arrive whole in time\n");
    const std::string k431 = response("431 Request Header Fields Too Large", "text/plain", "the request is too long\n");
    const std::string partial = "GET /display/set?rotation=180 HTTP/1.1\r\nAuthorization: Bearer " + kToken + "\r\n";
    struct Case {
        std::string name;
        std::vector<Chunk> chunks;
        bool shutdownWrite;
        std::string reply;
    };
    const std::vector<Case> cases{
        // A header never ended by a blank line, held open past the read deadline.
        {"never finished", {{partial}}, false, k408},
        {"nothing sent", {}, false, k408},
        // The peer stops sending before the blank line. The socket layer closes the
        // connection at the end of the peer's stream, so no answer reaches it either.
        {"cut short", {{partial}}, true, ""},
        {"closed at once", {}, true, ""},
        // Past the size limit without a blank line: a cut request could mean something else.
        {"too long",
         {{"GET /display/set?token=" + kToken + "&rotation=180&pad=" + std::string(20000, 'p') + " HTTP/1.1\r\n\r\n"}},
         false,
         k431},
    };
    // The client waits 8 s for each reply, far past the read deadline: a 408 shows the
    // deadline ended the exchange.
    for (const auto& c : cases)
        EXPECT_EQ(whileServing([&] { return tcpExchange(port, c.chunks, c.shutdownWrite); }), c.reply) << c.name;
    EXPECT_TRUE(stub.seen.empty()) << "an unfinished request ran";
    EXPECT_EQ(endpoint->openConnections(), 0);
}

TEST_F(HttpEndpointTest, PastTheCapConnectionsWaitTheirTurn) {
    endpoint->setConnectionLimit(2);
    // No deadline ends an exchange here: the slow connections hold their slots until they
    // close. (A connection that has sent nothing at all gives way to a newcomer instead.)
    endpoint->setReadDeadline(std::chrono::seconds(60));
    const std::string request = "GET /display/get HTTP/1.1\r\nAuthorization: Bearer " + kToken + "\r\n\r\n";
    // Two connections that have begun their requests fill the slots.
    const int a = test::connectToLoopback(port);
    const int b = test::connectToLoopback(port);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    for (int fd : {a, b}) ASSERT_EQ(::send(fd, request.data(), 10, MSG_NOSIGNAL), 10);
    ASSERT_TRUE(test::waitFor([&] { return endpoint->openConnections() == 2; }, 30000));
    test::spin();
    // Two more, their requests whole before the server looks: neither is taken.
    const int c = test::connectToLoopback(port);
    const int d = test::connectToLoopback(port);
    ASSERT_GE(c, 0);
    ASSERT_GE(d, 0);
    for (int fd : {c, d}) ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    endpoint->serveWaiting();
    test::spin();
    EXPECT_EQ(endpoint->openConnections(), 2);
    EXPECT_TRUE(stub.seen.empty()) << "a connection past the cap was served";
    // The slow ones leave; the waiting ones are answered once a slot frees, not reset.
    ::close(a);
    ::close(b);
    const auto replies = whileServing([&] { return std::vector<std::string>{readToEnd(c), readToEnd(d)}; }, 60000);
    EXPECT_EQ(replies[0], kOk);
    EXPECT_EQ(replies[1], kOk);
    EXPECT_TRUE(test::waitFor([&] { return endpoint->openConnections() == 0; }, 30000));
}

namespace {

// Counts the timer events delivered anywhere in the application.
struct TimerEvents : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Timer) ++count;
        return false;
    }
};

} // namespace

TEST_F(HttpEndpointTest, NothingStaysArmedOnceTheExchangesAreOver) {
    const std::string request = "GET /display/get HTTP/1.1\r\nAuthorization: Bearer " + kToken + "\r\n\r\n";
    const auto replies = whileServing([&] {
        std::vector<std::string> out;
        for (int i = 0; i < 20; ++i) out.push_back(tcpExchange(port, {{request}}, false));
        return out;
    });
    EXPECT_EQ(std::count(replies.begin(), replies.end(), kOk), 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Well past both deadlines of every exchange: no timer of theirs may wake the program.
    TimerEvents timers;
    QCoreApplication::instance()->installEventFilter(&timers);
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 1200) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::instance()->removeEventFilter(&timers);
    EXPECT_EQ(timers.count, 0);
    EXPECT_TRUE(endpoint->findChildren<QTcpSocket*>().isEmpty());
}

TEST_F(HttpEndpointTest, StopsAndRestarts) {
    endpoint->stop();
    EXPECT_FALSE(endpoint->isListening());
    EXPECT_EQ(tcpExchange(port, {{"GET /display/get\r\n\r\n"}}, false), "<connect failed>");
    ASSERT_TRUE(endpoint->listen(port));
    EXPECT_EQ(endpoint->generation(), 2);
    // Another listener on a taken port is not made.
    HttpEndpoint other(stub.runner(), token);
    EXPECT_FALSE(other.listen(port));
}
