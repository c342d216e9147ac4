// Automation throughput: parsing, the report, and whole commands through the command
// socket and the HTTP endpoint (sequential, one connection each), served by the real
// router over a three-display environment on a server thread with its own event loop.
// Under load: a burst of socket clients, a get while silent clients hold connections,
// HTTP concurrency while slow connections are held, and sustained HTTP from several
// client threads.

#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include "core/common/log.hpp"
#include "services/automation/automation_client.hpp"
#include "services/automation/automation_router.hpp"
#include "services/automation/command_socket.hpp"
#include "services/automation/http_endpoint.hpp"
#include "tests/support/raw_sockets.hpp"

using namespace vistrel;

namespace {

// Fixed answers for the router, so the measurements do not depend on the machine's real displays.
// The list is filled in the constructor and only copied afterwards, which lets the server thread
// and the benchmark's own thread read it without a lock.
class BenchEnvironment final : public AutomationEnvironment {
public:
    BenchEnvironment() {
        for (std::uint32_t i = 1; i <= 3; ++i) {
            AutomationDisplay d;
            d.id = i;
            // Gives each display a key of its own, for example 10ac-a0c4-00000001 for the first.
            d.key = "10ac-a0c4-0000000" + std::to_string(i);
            d.kind = i == 1 ? DisplayKind::builtIn : DisplayKind::external;
            d.systemName = "Display " + std::to_string(i);
            d.isMain = i == 1;
            list_.push_back(d);
        }
    }
    std::vector<AutomationDisplay> displays() override { return list_; }
    // Display 1 is also the built-in and the main one, so the environment's answers agree with
    // each other.
    std::optional<std::uint32_t> displayUnderPointer() override { return 1; }
    std::vector<AutomationGroup> displayGroups() override { return {}; }
    bool advancedSettings() override { return false; }
    // The same mode for any id, including ids that are not in the list.
    std::optional<DisplayModeInfo> currentMode(std::uint32_t) override {
        DisplayModeInfo m;
        m.width = 1920;
        m.height = 1080;
        m.refreshRate = 59.94;
        return m;
    }

private:
    std::vector<AutomationDisplay> list_;
};

BenchEnvironment& benchEnvironment() {
    static BenchEnvironment environment;
    return environment;
}

// One router serves the socket, the HTTP endpoint and the direct report benchmark. The environment
// is constructed while the router is being initialised, so at exit it is destroyed after the
// router that refers to it.
AutomationRouter& benchRouter() {
    static AutomationRouter router(benchEnvironment());
    return router;
}

// Used on both sides: BenchToken hands it to the endpoint and the requests carry it in their
// Authorization header, so the two cannot drift apart.
const std::string kToken(64, 'b');

struct BenchToken final : TokenSource {
    std::string current() override { return kToken; }
};

BenchToken& benchToken() {
    static BenchToken token;
    return token;
}

// The endpoints, living on a thread of their own so the benchmark loop can be the client.
struct Server {
    // Declared first and so destroyed last: the folder is removed only after the destructor's body
    // has deleted the socket that lives in it.
    QTemporaryDir folder;
    std::string socketPath;
    std::uint16_t httpPort = 0;
    QThread thread;
    CommandSocket* socket = nullptr;
    HttpEndpoint* http = nullptr;

    Server() {
        socketPath = folder.filePath("bench.sock").toStdString();
        thread.start();
        std::promise<void> ready;
        // A plain object moved to the server thread serves as the address for a queued call, so
        // the lambda runs in that thread's event loop and the endpoints are created there.
        auto* anchor = new QObject;
        anchor->moveToThread(&thread);
        QMetaObject::invokeMethod(
            anchor,
            [this, &ready] {
                socket = new CommandSocket(benchRouter());
                // Silent clients stay silent for the whole measurement.
                socket->setExchangeDeadline(std::chrono::seconds(60));
                socket->open(socketPath);
                http = new HttpEndpoint(benchRouter(), benchToken());
                http->setReadDeadline(std::chrono::seconds(60));
                // Port 0 lets the system pick a free port, so runs do not collide; the number is
                // read back from the endpoint right after.
                http->listen(0);
                httpPort = http->boundPort();
                ready.set_value();
            },
            Qt::QueuedConnection);
        // The constructor must not return earlier: the lambda uses the local promise, and the
        // benchmarks need the port and the open socket.
        ready.get_future().wait();
        // The anchor belongs to the server thread by now, so its deletion is left to that thread's
        // event loop.
        anchor->deleteLater();
    }
    ~Server() {
        auto* anchor = new QObject;
        anchor->moveToThread(&thread);
        // The endpoints are deleted on the thread they were made on. The call blocks until that is
        // done, and it has to come before quit(), since without a running event loop the lambda
        // would never run.
        QMetaObject::invokeMethod(
            anchor,
            [this] {
                delete socket;
                delete http;
            },
            Qt::BlockingQueuedConnection);
        delete anchor;
        thread.quit();
        // A QThread must not be destroyed while it still runs, so the end of the loop is awaited
        // here.
        thread.wait();
    }
};

Server& server() {
    // Bursts need more descriptors than the usual soft limit.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    // Client and server share this process, so one connection takes two descriptors and a burst of
    // 1000 needs about 2000. A soft limit of 1024 with a hard limit of 4096 becomes 4096, a very
    // high hard limit gives 16384, and a soft limit already above that is kept.
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 16384));
    ::setrlimit(RLIMIT_NOFILE, &files);
    // QCoreApplication keeps referring to argc and argv after its constructor, so they are static.
    // The application object is never deleted and thus still exists when the static server is torn
    // down at exit.
    static int argc = 1;
    static char name[] = "bench_automation";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
    // Keeps the log lines of thousands of exchanges out of the terminal output and out of the
    // timing.
    log::Store::shared().setMirrorToStderr(false);
    // Started on the first call and shared by all benchmarks. The router and the token source are
    // first needed inside this constructor at the latest, so they are destroyed after the server
    // that uses them.
    static Server s;
    return s;
}

// One request per connection: the reply has no length check and ends when the server closes its
// side or a read fails. Takes over the descriptor and closes it.
std::string exchange(int fd, const std::string& request) {
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char buffer[8192];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return reply;
}

std::string socketCommand(const std::string& path, const std::string& request) {
    const int fd = test::connectToPath(path);
    // A failed connection gives an empty reply, which fails the callers' check of the first
    // characters and is reported as an error.
    if (fd < 0) return {};
    return exchange(fd, request);
}

std::string httpCommand(std::uint16_t port, const std::string& request) {
    const int fd = test::connectToLoopback(port);
    if (fd < 0) return {};
    return exchange(fd, request);
}

void BM_ParseWords(benchmark::State& state) {
    const std::vector<std::string> words{"set", "display=Office", "brightness=50%", "resolution=1920x1080", "hdr=on"};
    // DoNotOptimize keeps the compiler from dropping a parse whose result nobody uses.
    for (auto _ : state) benchmark::DoNotOptimize(DisplayCommand::fromArguments(words));
}
BENCHMARK(BM_ParseWords);

void BM_ParseUrl(benchmark::State& state) {
    // The %25 is an escaped percent sign, so the brightness value reads 50% once decoded, as in
    // the word list above.
    const std::string url = "vistrel://display/set?display=Office&brightness=50%25&resolution=1920x1080&token=abc";
    for (auto _ : state) benchmark::DoNotOptimize(DisplayCommand::fromUrl(url));
}
BENCHMARK(BM_ParseUrl);

void BM_ReportThreeDisplays(benchmark::State& state) {
    // Called for its set-up only, such as the silenced log; the report itself is made directly on
    // this thread, without a socket.
    server();
    const auto displays = benchEnvironment().displays();
    for (auto _ : state) benchmark::DoNotOptimize(benchRouter().report(displays));
}
BENCHMARK(BM_ReportThreeDisplays);

void BM_SocketGet(benchmark::State& state) {
    auto& s = server();
    for (auto _ : state) {
        // A whole round trip: connect, send one line with a JSON array of words, read to the end,
        // close.
        auto reply = socketCommand(s.socketPath, "[\"get\"]\n");
        if (!reply.starts_with("OK\n")) state.SkipWithError("no reply");
    }
    state.SetItemsProcessed(state.iterations());
}
// The work is done on the server thread, so wall-clock time is measured; the CPU time of this
// thread would leave most of it out.
BENCHMARK(BM_SocketGet)->UseRealTime();

void BM_SocketSetError(benchmark::State& state) {
    auto& s = server();
    for (auto _ : state) {
        // Times the refusal path: the rotation of 45 is expected to come back as an error, and a
        // reply of any other kind counts as a failure.
        auto reply = socketCommand(s.socketPath, "[\"set\",\"display=all\",\"rotation=45\"]\n");
        if (!reply.starts_with("ERROR\n")) state.SkipWithError("no reply");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SocketSetError)->UseRealTime();

void BM_ClientFunctionGet(benchmark::State& state) {
    auto& s = server();
    for (auto _ : state) {
        // Goes through the client's own function instead of a raw socket, so compared with
        // BM_SocketGet it shows what the client adds.
        auto result = runAutomationClient({"get"}, s.socketPath);
        if (result.status != 0) state.SkipWithError("client failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClientFunctionGet)->UseRealTime();

void BM_HttpGet(benchmark::State& state) {
    auto& s = server();
    const std::string request = "GET /display/get HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + kToken + "\r\n\r\n";
    for (auto _ : state) {
        auto reply = httpCommand(s.httpPort, request);
        if (!reply.starts_with("HTTP/1.1 200 OK")) state.SkipWithError("no reply");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HttpGet)->UseRealTime();

// --- Under load ---------------------------------------------------------------------

// Sends `request` on every descriptor, then reads every reply to its end; the replies that
// start with `good` are counted.
int sendAllThenReadAll(std::vector<int>& fds, const std::string& request, const std::string& good) {
    // All requests go out before the first read, so the server has the whole burst waiting at
    // once. Connections that failed to open are negative and are skipped here and below.
    for (int fd : fds)
        if (fd >= 0) ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    int answered = 0;
    for (int& fd : fds) {
        if (fd < 0) continue;
        std::string reply;
        char buffer[8192];
        pollfd p{fd, POLLIN, 0};
        // The 30 seconds apply to each wait for data, not to the whole reply. A connection that
        // times out keeps what has arrived so far and is judged by that.
        while (::poll(&p, 1, 30000) > 0) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            reply.append(buffer, static_cast<std::size_t>(n));
        }
        if (reply.starts_with(good)) ++answered;
        ::close(fd);
        // Marks the descriptor as closed in the caller's vector, so its number, which the system
        // may reuse, is not touched again.
        fd = -1;
    }
    return answered;
}

double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The line's value is in kB: for "VmRSS: 20480 kB" the number after the six-character label is
    // 20480, and divided by 1024 that gives 20 MiB. Without such a line the result is 0.
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// A burst: every client connects and sends before any reply is read.
void BM_SocketBurst(benchmark::State& state) {
    auto& s = server();
    const int clients = static_cast<int>(state.range(0));
    int answered = 0;
    for (auto _ : state) {
        std::vector<int> fds;
        fds.reserve(static_cast<std::size_t>(clients));
        // Connecting is inside the timed loop, so a measured burst covers opening, sending and
        // reading all of its connections.
        for (int i = 0; i < clients; ++i) fds.push_back(test::connectToPath(s.socketPath));
        answered = sendAllThenReadAll(fds, "[\"get\"]\n", "OK\n");
    }
    // The value of the last burst only, as each iteration overwrites it. Items, by contrast, count
    // the requests attempted, answered or not.
    state.counters["answered"] = answered;
    state.SetItemsProcessed(state.iterations() * clients);
}
BENCHMARK(BM_SocketBurst)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

// A whole client `get` while N silent clients hold connections open.
void BM_SocketGetWithSilentClients(benchmark::State& state) {
    auto& s = server();
    std::vector<int> silent;
    for (int i = 0; i < state.range(0); ++i) silent.push_back(test::connectToPath(s.socketPath));
    for (auto _ : state) {
        auto result = runAutomationClient({"get"}, s.socketPath);
        if (result.status != 0) state.SkipWithError("client failed");
    }
    for (int fd : silent)
        if (fd >= 0) ::close(fd);
    state.SetItemsProcessed(state.iterations());
}
// The run with 0 silent clients is the baseline for the one with 50.
BENCHMARK(BM_SocketGetWithSilentClients)->Arg(0)->Arg(50)->UseRealTime()->Unit(benchmark::kMicrosecond);

// N concurrent genuine HTTP requests while 50 slow connections are held.
void BM_HttpConcurrentWithSlowClients(benchmark::State& state) {
    auto& s = server();
    const std::string request = "GET /display/get HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + kToken + "\r\n\r\n";
    std::vector<int> slow;
    for (int i = 0; i < 50; ++i) {
        const int fd = test::connectToLoopback(s.httpPort);
        // The 27 bytes are the request line with its line end; without the blank line that closes
        // the headers the request stays incomplete.
        if (fd >= 0) ::send(fd, "GET /display/get HTTP/1.1\r\n", 27, MSG_NOSIGNAL); // never finished
        slow.push_back(fd);
    }
    const int clients = static_cast<int>(state.range(0));
    int answered = 0;
    for (auto _ : state) {
        std::vector<int> fds;
        for (int i = 0; i < clients; ++i) fds.push_back(test::connectToLoopback(s.httpPort));
        answered = sendAllThenReadAll(fds, request, "HTTP/1.1 200 OK");
    }
    for (int fd : slow)
        if (fd >= 0) ::close(fd);
    state.counters["answered"] = answered;
    state.SetItemsProcessed(state.iterations() * clients);
}
BENCHMARK(BM_HttpConcurrentWithSlowClients)->Arg(200)->UseRealTime()->Unit(benchmark::kMillisecond);

// A fresh HTTP `get` while more connections than the cap have begun a request and then send
// a byte a second: each fresh one takes the slot of the slowest trickler. Fixed iterations,
// fewer than the tricklers, so every one finds the slots full.
void BM_HttpGetWithTricklingClients(benchmark::State& state) {
    auto& s = server();
    const std::string request = "GET /display/get HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + kToken + "\r\n\r\n";
    std::vector<int> trickling;
    // Going 40 over the limit means the slots are full even before the first measured request.
    for (int i = 0; i < HttpEndpoint::kConnectionLimit + 40; ++i) {
        const int fd = test::connectToLoopback(s.httpPort);
        if (fd >= 0) ::send(fd, "GET /display/get HTTP/1.1\r\n", 27, MSG_NOSIGNAL);
        trickling.push_back(fd);
    }
    std::atomic<bool> stop{false};
    // Feeds from a thread of its own, so the bytes keep coming while the main thread measures. The
    // bound of 600 rounds, about ten minutes, ends it even if stop is never set.
    std::thread feeder([&] {
        for (int second = 0; second < 600 && !stop; ++second) {
            for (int fd : trickling)
                if (fd >= 0) ::send(fd, "X", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            // One second in 20 steps of 50 ms, so a stop request is noticed within about one step
            // instead of a full second.
            for (int tick = 0; tick < 20 && !stop; ++tick) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    // Leaves time for the connections to be taken in and for at least one further round of bytes
    // before measuring starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    for (auto _ : state) {
        if (!httpCommand(s.httpPort, request).starts_with("HTTP/1.1 200 OK")) state.SkipWithError("no reply");
    }
    stop = true;
    // Joined before the descriptors are closed: the feeder reads the vector by reference and could
    // otherwise write to a number that has been reused.
    feeder.join();
    for (int fd : trickling)
        if (fd >= 0) ::close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HttpGetWithTricklingClients)->Iterations(30)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same on the command socket: a fresh `get` while more connections than the cap have
// begun a request and send a byte a second.
void BM_SocketGetWithTricklingClients(benchmark::State& state) {
    auto& s = server();
    std::vector<int> trickling;
    for (int i = 0; i < CommandSocket::kConnectionLimit + 72; ++i) {
        const int fd = test::connectToPath(s.socketPath);
        // An opened JSON array without its closing bracket or line end, so the command stays
        // unfinished; the spaces sent later do not complete it either.
        if (fd >= 0) ::send(fd, "[\"get\"", 6, MSG_NOSIGNAL);
        trickling.push_back(fd);
    }
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        for (int second = 0; second < 600 && !stop; ++second) {
            for (int fd : trickling)
                if (fd >= 0) ::send(fd, " ", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            for (int tick = 0; tick < 20 && !stop; ++tick) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    for (auto _ : state) {
        if (!socketCommand(s.socketPath, "[\"get\"]\n").starts_with("OK\n")) state.SkipWithError("no reply");
    }
    stop = true;
    feeder.join();
    for (int fd : trickling)
        if (fd >= 0) ::close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SocketGetWithTricklingClients)->Iterations(30)->UseRealTime()->Unit(benchmark::kMillisecond);

// A fresh `get` on the command socket while 300 connections stay silent and connect again as
// soon as they are dropped.
void BM_SocketGetWithReconnectingSilentClients(benchmark::State& state) {
    auto& s = server();
    std::atomic<bool> stop{false};
    std::vector<std::thread> attackers;
    for (int t = 0; t < 3; ++t) {
        attackers.emplace_back([&] {
            // Three threads with 100 descriptors each make the 300 connections. All start at -1,
            // so the first pass opens them.
            std::vector<int> fds(100, -1);
            while (!stop) {
                for (int& fd : fds) {
                    if (fd >= 0) {
                        pollfd p{fd, POLLIN, 0};
                        char byte = 0;
                        // No event, or a byte that could be read, means the connection still
                        // stands and is kept. An end of stream or an error means the server
                        // dropped it, so it is closed and opened again.
                        if (::poll(&p, 1, 0) <= 0 || ::recv(fd, &byte, 1, MSG_DONTWAIT) > 0) continue;
                        ::close(fd);
                    }
                    // A failed connect leaves a negative value, which the next pass tries again.
                    fd = test::connectToPath(s.socketPath);
                }
                // A short pause between passes, so the three threads do not take whole cores away
                // from the server being measured.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            for (int fd : fds)
                if (fd >= 0) ::close(fd);
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    for (auto _ : state) {
        if (!socketCommand(s.socketPath, "[\"get\"]\n").starts_with("OK\n")) state.SkipWithError("no reply");
    }
    stop = true;
    // Each thread closes its own connections on the way out, so after the joins none of the 300 is
    // left for the next benchmark.
    for (auto& attacker : attackers) attacker.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SocketGetWithReconnectingSilentClients)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

// Sustained HTTP from several client threads, one request per connection, for 20 seconds;
// the resident size after the run shows whether anything of the exchanges stays behind.
void BM_HttpSustained(benchmark::State& state) {
    auto& s = server();
    const std::string request = "GET /display/get HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + kToken + "\r\n\r\n";
    for (auto _ : state) {
        auto reply = httpCommand(s.httpPort, request);
        if (!reply.starts_with("HTTP/1.1 200 OK")) state.SkipWithError("no reply");
    }
    state.SetItemsProcessed(state.iterations());
    // Counters are summed over the threads, so only one of the eight sets it; otherwise the figure
    // would be about eight times the real size.
    if (state.thread_index() == 0) state.counters["rss_MiB"] = residentMiB();
}
// Eight clients at once for at least 20 seconds, long enough for a small leftover per exchange to
// show in the resident size.
BENCHMARK(BM_HttpSustained)->Threads(8)->UseRealTime()->MinTime(20.0);

} // namespace
