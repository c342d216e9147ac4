// The running program under load and as scripts use it, on sim and on a private Xorg dummy
// server with two outputs (the x11 rows need root, like the x11 tests), each next to its
// anchor measured in the same run:
// - 8 concurrent clients doing socket `get`, and HTTP `get` one request per connection,
//   for VISTREL_LOAD_SECONDS (default 10; 60 for the long run): requests a second, the
//   slowest request and how many took over 50 ms, and the program's resident size idle, at
//   the end of the load and VISTREL_LOAD_SETTLE seconds (default 10) after it (idle is
//   taken after the program was left alone as long), with the anonymous part; the socket
//   rows beside the same clients against a bare one-thread server (the machine's ceiling);
// - `vistrel display get` as a whole process on x11, paired with /bin/true;
// - `vistrel display set … resolution=…` on x11, paired with `xrandr --output … --mode …`,
//   and a brightness round trip paired with `xrandr --brightness` (pairs run A B, A B, …;
//   the row's time is the median ratio per pair, with its spread, bench/spawn.hpp);
// - from starting the program to its first answered `get`, on sim and on x11, next to a
//   Qt Core and a Qt Widgets program that only answer on a local socket (bench/start_anchor.cpp).
// Debug lines are not written to the program's stderr here (as in normal use).

#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/spawn.hpp"
#include "tests/e2e/harness.hpp"
#include "tests/os/x11/xorg_dummy.hpp"
#include "tests/support/raw_sockets.hpp"

using namespace vistrel;
using vistrel::bench::environmentOf;
using vistrel::bench::spawnAndWait;
using vistrel::bench::spawnOnly;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(const char* variable, double fallback) {
    const char* text = std::getenv(variable);
    if (!text || !*text) return fallback;
    const double value = std::atof(text);
    return value > 0 ? value : fallback;
}

// The program's resident size and its anonymous part (heap, stacks; the rest is pages of
// the executable, libraries and other mapped files), in MiB.
struct Resident {
    double total = 0;
    double anonymous = 0;
};

Resident residentOf(qint64 pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    Resident r;
    std::string line;
    while (std::getline(rollup, line)) {
        if (line.starts_with("Rss:")) r.total = std::stod(line.substr(4)) / 1024.0;
        else if (line.starts_with("Anonymous:")) r.anonymous = std::stod(line.substr(10)) / 1024.0;
    }
    return r;
}

std::uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// One running program with the command socket and the HTTP endpoint on, on sim or on a
// dummy X server of its own.
struct Target {
    e2e::Home home;
    std::unique_ptr<test::XorgDummy> xorg;
    std::unique_ptr<e2e::Instance> app;
    QProcessEnvironment env;
    std::string socketPath;
    std::uint16_t port = 0;
    std::string token;
    std::string error;

    explicit Target(bool x11) {
        e2e::ensureApplication("bench_load");
        env = home.environment();
        env.remove(QStringLiteral("VISTREL_LOG_DEBUG"));
        if (x11) {
            xorg = std::make_unique<test::XorgDummy>();
            if (!xorg->start() || !xorg->connectOutputs(2) ||
                xorg->xrandr({"--output", "DUMMY1", "--mode", "1280x1024", "--right-of", "DUMMY0"}).status != 0) {
                error = "no Xorg dummy server: " + xorg->error();
                return;
            }
            env.insert(QStringLiteral("VISTREL_BACKEND"), QStringLiteral("x11"));
            env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(xorg->displayName()));
            // Windows on the X server, as in use.
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.remove(QStringLiteral("VISTREL_SIM_CONTROL"));
        }
        error = e2e::createDatabase(home);
        if (!error.empty()) return;
        port = freePort();
        e2e::storeSetting(home, "displays_automation", "1");
        e2e::storeSetting(home, "displays_http_enabled", "1");
        e2e::storeSetting(home, "displays_http_port", std::to_string(port));
        app = std::make_unique<e2e::Instance>(home, QStringList{}, env);
        if (!app->start()) {
            error = "the program did not start: " + app->log().toStdString();
            return;
        }
        socketPath = (home.runtimeFolder() + QStringLiteral("/com.qelvora.vistrel.display.sock")).toStdString();
        QFile file(home.dataFolder() + QStringLiteral("/http-token"));
        if (file.open(QIODevice::ReadOnly)) token = file.readAll().trimmed().toStdString();
    }
};

Target& target(bool x11) {
    static Target sim(false);
    if (!x11) return sim;
    static Target onX(true);
    return onX;
}

// One exchange: true when the reply starts with `good`.
bool exchange(int fd, const std::string& request, const char* good) {
    return test::exchangeOn(fd, request).starts_with(good);
}

struct LoadResult {
    std::uint64_t answered = 0;
    std::uint64_t failed = 0;
    double seconds = 0;
    double slowestMs = 0;
    std::uint64_t over50ms = 0; // requests that took longer than 50 ms
};

LoadResult load(int clients, double duration, const std::function<bool()>& one) {
    std::atomic<std::uint64_t> answered{0}, failed{0}, slow{0};
    std::mutex slowestLock;
    double slowest = 0;
    const auto started = Clock::now();
    const auto end = started + std::chrono::duration<double>(duration);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&] {
            double mine = 0;
            while (Clock::now() < end) {
                const auto t = Clock::now();
                const bool ok = one();
                const double took = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
                mine = std::max(mine, took);
                if (took > 50) slow++;
                (ok ? answered : failed)++;
            }
            std::lock_guard lock(slowestLock);
            slowest = std::max(slowest, mine);
        });
    for (auto& t : threads) t.join();
    return {answered, failed, std::chrono::duration<double>(Clock::now() - started).count(), slowest, slow};
}

void reportLoad(benchmark::State& state, const LoadResult& r) {
    state.SetIterationTime(r.seconds);
    state.counters["per_s"] = double(r.answered) / r.seconds;
    state.counters["failed"] = double(r.failed);
    state.counters["slowest_ms"] = r.slowestMs;
    state.counters["over_50ms"] = double(r.over50ms);
}

// The anchor of the socket rows: the same clients against the least a server can do, one
// thread accepting, reading the request line and writing a fixed reply the size of a `get`
// answer on sim, with blocking calls. What the machine allows for one connection per request.
void BM_SocketAnchorLoad(benchmark::State& state) {
    const std::string path = QDir::tempPath().toStdString() + "/bench_load_anchor." + std::to_string(::getpid());
    ::unlink(path.c_str());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4096) != 0) {
        ::close(listener);
        return state.SkipWithError("no anchor socket");
    }
    std::atomic<bool> stop{false};
    std::thread server([&] {
        const std::string reply = "OK\n" + std::string(900, 'x') + "\n";
        char buffer[4096];
        while (!stop) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::string request;
            while (request.find('\n') == std::string::npos) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(fd);
        }
    });
    const double duration = seconds("VISTREL_LOAD_SECONDS", 10);
    for (auto _ : state)
        reportLoad(state, load(8, duration, [&path] { return exchange(test::connectToPath(path), "[\"get\"]\n", "OK\n"); }));
    stop = true;
    ::close(test::connectToPath(path)); // wakes the accept
    server.join();
    ::close(listener);
    ::unlink(path.c_str());
}
BENCHMARK(BM_SocketAnchorLoad)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Runs the load against `t` and reports it with the program's resident size around it.
void runLoad(benchmark::State& state, Target& t, const std::function<bool()>& one) {
    const double duration = seconds("VISTREL_LOAD_SECONDS", 10);
    const double settle = seconds("VISTREL_LOAD_SETTLE", 10);
    const qint64 pid = t.app->pid();
    for (auto _ : state) {
        t.app->log(); // drain its output so far
        // A program just started is still paging in its libraries: idle is taken once it has
        // been left alone for the settling time (and once more after one request).
        std::this_thread::sleep_for(std::chrono::duration<double>(settle));
        const Resident idle = residentOf(pid);
        one();
        const Resident answered = residentOf(pid);
        const LoadResult r = load(8, duration, one);
        const Resident loaded = residentOf(pid);
        std::this_thread::sleep_for(std::chrono::duration<double>(settle));
        t.app->log();
        const Resident after = residentOf(pid);
        reportLoad(state, r);
        state.counters["rss_idle_MiB"] = idle.total;
        state.counters["rss_one_MiB"] = answered.total;
        state.counters["rss_loaded_MiB"] = loaded.total;
        state.counters["rss_after_MiB"] = after.total;
        state.counters["rss_kept_MiB"] = after.total - idle.total;
        state.counters["anon_idle_MiB"] = idle.anonymous;
        state.counters["anon_kept_MiB"] = after.anonymous - idle.anonymous;
    }
}

void BM_SocketGetLoad(benchmark::State& state) {
    auto& t = target(state.range(0) == 1);
    if (!t.error.empty()) return state.SkipWithError(t.error.c_str());
    const std::string path = t.socketPath;
    runLoad(state, t, [&path] { return exchange(test::connectToPath(path), "[\"get\"]\n", "OK\n"); });
}
BENCHMARK(BM_SocketGetLoad)->ArgName("x11")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_HttpGetLoad(benchmark::State& state) {
    auto& t = target(state.range(0) == 1);
    if (!t.error.empty()) return state.SkipWithError(t.error.c_str());
    if (t.token.empty()) return state.SkipWithError("no token");
    const std::uint16_t port = t.port;
    const std::string request = "GET /display/get HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + t.token + "\r\n\r\n";
    runLoad(state, t, [port, &request] { return exchange(test::connectToLoopback(port), request, "HTTP/1.1 200 OK"); });
}
BENCHMARK(BM_HttpGetLoad)->ArgName("x11")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// ---- whole processes on x11, each next to its anchor -------------------------------------

void BM_X11ClientGet(benchmark::State& state) {
    auto& t = target(true);
    if (!t.error.empty()) return state.SkipWithError(t.error.c_str());
    const std::vector<std::string> argv{e2e::executable().toStdString(), "display", "get"};
    const std::vector<std::string> nothing{"/bin/true"};
    const auto env = environmentOf(t.env);
    // Paired with /bin/true, the cost of any process here.
    bench::pairedProcesses(
        state, [&] { return spawnAndWait(argv, env) == 0; }, [&] { return spawnAndWait(nothing, {}) == 0; });
    t.app->log();
}
BENCHMARK(BM_X11ClientGet)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

// Back and forth between two modes of DUMMY1, paired with `xrandr --output … --mode …`
// doing the same change (each takes the other mode in turn, so both always change the
// mode); risky changes are kept at once here, so the figure is the change itself.
const char* const kModes[] = {"1024x768", "1280x1024"};

void BM_X11SetResolution(benchmark::State& state) {
    auto& t = target(true);
    if (!t.error.empty()) return state.SkipWithError(t.error.c_str());
    const auto env = environmentOf(t.env);
    int i = 0;
    bench::pairedProcesses(
        state,
        [&] {
            return spawnAndWait({e2e::executable().toStdString(), "display", "set", "name=DUMMY1",
                                 std::string("resolution=") + kModes[++i % 2]},
                                env) == 0;
        },
        [&] { return spawnAndWait({"/usr/bin/xrandr", "--output", "DUMMY1", "--mode", kModes[++i % 2]}, env) == 0; });
    // After the timed loop: draining the program's output is not timed.
    t.app->log();
}
BENCHMARK(BM_X11SetResolution)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

// A brightness round trip on DUMMY1, two `vistrel display set … brightness=…` processes,
// paired with `xrandr --output DUMMY1 --brightness …` to the same two levels. from_full=1:
// 100 % down to 40 % and back, where leaving full brightness puts a colour table of the
// program's on screen and so starts the reconnect watcher, and coming back ends it;
// from_full=0: between 50 % and 40 %, where the watcher keeps running.
void BM_X11BrightnessRoundTrip(benchmark::State& state) {
    auto& t = target(true);
    if (!t.error.empty()) return state.SkipWithError(t.error.c_str());
    const auto env = environmentOf(t.env);
    const bool fromFull = state.range(0) == 1;
    const std::string program = e2e::executable().toStdString();
    const std::pair<const char*, const char*> levels[] = {{"brightness=40%", "0.4"},
                                                          {fromFull ? "brightness=100%" : "brightness=50%", fromFull ? "1" : "0.5"}};
    // Both start at the upper level.
    if (spawnAndWait({program, "display", "set", "name=DUMMY1", levels[1].first}, env) != 0)
        return state.SkipWithError("the program did not set the brightness");
    bench::pairedProcesses(
        state,
        [&] {
            for (const auto& level : levels)
                if (spawnAndWait({program, "display", "set", "name=DUMMY1", level.first}, env) != 0) return false;
            return true;
        },
        [&] {
            for (const auto& level : levels)
                if (spawnAndWait({"/usr/bin/xrandr", "--output", "DUMMY1", "--brightness", level.second}, env) != 0)
                    return false;
            return true;
        });
    spawnAndWait({program, "display", "set", "name=DUMMY1", "brightness=100%"}, env);
    t.app->log();
}
BENCHMARK(BM_X11BrightnessRoundTrip)->ArgName("from_full")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

// One start: from starting `argv` to its first answered `get` on `path`, polling every
// half millisecond as a waiting script would; then the program is ended with SIGTERM. In
// milliseconds; nothing when it did not start or answer within 20 s.
std::optional<double> startToAnswer(const std::vector<std::string>& argv, const std::vector<std::string>& envp,
                                    const std::string& path) {
    ::unlink(path.c_str());
    const auto started = Clock::now();
    const pid_t pid = spawnOnly(argv, envp);
    if (pid < 0) return std::nullopt;
    bool answered = false;
    while (!(answered = exchange(test::connectToPath(path), "[\"get\"]\n", "OK\n"))) {
        if (Clock::now() - started > std::chrono::seconds(20)) break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    ::kill(pid, SIGTERM);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (!answered) return std::nullopt;
    return took;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The program, with automation on in a home of its own, on sim and on x11, and in each
// iteration right after it its anchors in the same environment (so a change of the
// machine's load falls on all three alike): what Qt alone takes to start and answer on a
// local socket. core: a Qt Core application; widgets: a Qt Widgets application on the same
// platform as the program (offscreen beside sim, xcb on the same X server beside x11). The
// row's time is the program's; counters: the medians of the three, the program's slowest,
// and the median of the program's time over the Widgets anchor's in the same iteration.
void BM_StartToAnswer(benchmark::State& state) {
    const bool x11 = state.range(0) == 1;
    auto& running = target(x11);
    if (!running.error.empty()) return state.SkipWithError(running.error.c_str());
    static e2e::Home home;
    static const std::string problem = [] {
        auto made = e2e::createDatabase(home);
        if (made.empty()) e2e::storeSetting(home, "displays_automation", "1");
        return made;
    }();
    if (!problem.empty()) return state.SkipWithError(problem.c_str());
    // The running target's environment (backend, display), with a home of its own.
    QProcessEnvironment env = running.env;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
        env.insert(QString::fromLatin1(name), home.environment().value(QString::fromLatin1(name)));
    if (!x11) env.insert(QStringLiteral("VISTREL_SIM_CONTROL"), home.simControlPath());
    const std::string path = (home.runtimeFolder() + QStringLiteral("/com.qelvora.vistrel.display.sock")).toStdString();
    const auto programEnv = environmentOf(env);
    const auto anchorEnv = environmentOf(running.env);
    const std::string anchorPath =
        QDir::tempPath().toStdString() + "/bench_start_anchor." + std::to_string(::getpid()) + ".sock";

    std::vector<double> program, widgets, core, overWidgets;
    for (auto _ : state) {
        const auto took = startToAnswer({e2e::executable().toStdString()}, programEnv, path);
        const auto widgetsTook = startToAnswer({START_ANCHOR_WIDGETS, anchorPath}, anchorEnv, anchorPath);
        const auto coreTook = startToAnswer({START_ANCHOR_CORE, anchorPath}, anchorEnv, anchorPath);
        if (!took) return state.SkipWithError("the program did not answer within 20 s");
        if (!widgetsTook || !coreTook) return state.SkipWithError("an anchor did not answer within 20 s");
        state.SetIterationTime(*took / 1000.0);
        program.push_back(*took);
        widgets.push_back(*widgetsTook);
        core.push_back(*coreTook);
        overWidgets.push_back(*took - *widgetsTook);
    }
    ::unlink(anchorPath.c_str());
    state.counters["median_ms"] = median(program);
    state.counters["slowest_ms"] = program.empty() ? 0 : *std::max_element(program.begin(), program.end());
    state.counters["widgets_median_ms"] = median(widgets);
    state.counters["core_median_ms"] = median(core);
    state.counters["over_widgets_ms"] = median(overWidgets);
}
BENCHMARK(BM_StartToAnswer)->ArgName("x11")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

} // namespace
