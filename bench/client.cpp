// The command-line client's round trip as a script sees it: start `vistrel display get`,
// wait for its end. Against a running instance on sim with automation on (the end-to-end
// harness: throw-away HOME and XDG folders, offscreen Qt), timed in pairs with /bin/true (the
// cost of any process here) and reported as their ratio with its spread; next to it, paired
// with /bin/true alike, the same process with no instance to answer (its start alone) and
// `xrandr --query` on a private Xorg dummy server (needs root, like the x11 tests).
// And the program's own start as a script waiting for it sees it: from starting `vistrel`
// to the first answered `get` on its command socket, with the processor time it took,
// paired with a Qt Widgets program that only answers on a local socket.
// Every paired row's time is the median ratio of its pairs (bench/spawn.hpp).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <SQLiteCpp/SQLiteCpp.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/spawn.hpp"
#include "tests/e2e/harness.hpp"
#include "tests/os/x11/xorg_dummy.hpp"

using namespace vistrel;
using vistrel::bench::environmentOf;
using vistrel::bench::spawnAndWait;
using vistrel::bench::spawnOnly;

namespace {

// A started and stopped program leaves its database in `home`; automation is switched on
// in it. The reason when that failed.
std::string prepareHome(const e2e::Home& home) {
    {
        e2e::Instance first(home);
        if (!first.start() || first.stop(SIGTERM) != 0) return "the application did not start: " + first.log().toStdString();
    }
    try {
        SQLite::Database db(home.databasePath().toStdString(), SQLite::OPEN_READWRITE);
        db.exec("INSERT OR REPLACE INTO app_settings (key, value) VALUES ('displays_automation', '1')");
    } catch (const std::exception& e) {
        return std::string("no database: ") + e.what();
    }
    return {};
}

// A running instance with automation on.
struct Running {
    e2e::Home home;
    std::unique_ptr<e2e::Instance> app;
    std::vector<std::string> env;
    std::vector<std::string> noInstanceEnv;
    std::string error;

    Running() {
        static int argc = 1;
        static char name[] = "bench_client";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        error = prepareHome(home);
        if (!error.empty()) return;
        app = std::make_unique<e2e::Instance>(home);
        if (!app->start()) {
            error = "the application did not start: " + app->log().toStdString();
            return;
        }
        env = environmentOf(home.environment());
        QProcessEnvironment other = home.environment();
        const QString empty = home.path() + QStringLiteral("/empty-run");
        QDir().mkpath(empty);
        QFile::setPermissions(empty, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        other.insert(QStringLiteral("XDG_RUNTIME_DIR"), empty);
        noInstanceEnv = environmentOf(other);
    }
};

Running& running() {
    static Running r;
    return r;
}

// `vistrel display get` against the running instance (A) paired with /bin/true (B), the
// cost of any process here: the ratio is what the client costs over a process that does
// nothing.
void BM_ClientGet(benchmark::State& state) {
    auto& r = running();
    if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
    const std::vector<std::string> argv{e2e::executable().toStdString(), "display", "get"};
    const std::vector<std::string> nothing{"/bin/true"};
    bench::pairedProcesses(
        state, [&] { return spawnAndWait(argv, r.env) == 0; }, [&] { return spawnAndWait(nothing, {}) == 0; });
    // The instance logs each command: its output is read after the timed runs (a few lines
    // each, far from filling the pipe).
    r.app->log();
}
BENCHMARK(BM_ClientGet)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

// One `get` on the socket: true when it was answered OK.
bool answeredGet(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, "[\"get\"]\n", 8, MSG_NOSIGNAL) == 8) {
        char head[3] = {};
        pollfd p{fd, POLLIN, 0};
        ok = ::poll(&p, 1, 5000) > 0 && ::recv(fd, head, 2, MSG_WAITALL) == 2 && std::memcmp(head, "OK", 2) == 0;
    }
    ::close(fd);
    return ok;
}

// The processor time of every thread of `pid` so far, in milliseconds.
double cpuMillis(pid_t pid) {
    double total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream stat(tasks.filePath(task + QStringLiteral("/schedstat")).toStdString());
        double nanos = 0;
        if (stat >> nanos) total += nanos / 1e6;
    }
    return total;
}

// From starting `argv` to its first answered `get` on `socketPath`, polling every half
// millisecond as a waiting script would, in milliseconds; then it is ended with SIGTERM.
// `cpuMs` gets the processor time it had used by then. Nothing when it did not start or
// answer within 20 s.
std::optional<double> startToAnswer(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                    const std::string& socketPath, double* cpuMs = nullptr) {
    ::unlink(socketPath.c_str());
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = spawnOnly(argv, env);
    if (pid < 0) return std::nullopt;
    bool answered = false;
    while (!(answered = answeredGet(socketPath))) {
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(20)) break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (cpuMs) *cpuMs = cpuMillis(pid);
    ::kill(pid, SIGTERM);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (!answered) return std::nullopt;
    return took;
}

// From starting the program (sim, automation on, offscreen) to its first answered `get`
// (A), paired with the same for a Qt Widgets program on the same platform that only
// answers on a local socket (B, bench/start_anchor.cpp); `cpu_ms` is the median processor
// time the program had used by its answer.
void BM_StartToAnswer(benchmark::State& state) {
    auto& r = running();
    if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
    // Its own folders (the running instance keeps the shared ones), with automation on.
    static e2e::Home home;
    static const std::string problem = prepareHome(home);
    if (!problem.empty()) return state.SkipWithError(problem.c_str());
    const std::vector<std::string> env = environmentOf(home.environment());
    const std::string socketPath = (home.runtimeFolder() + QStringLiteral("/com.qelvora.vistrel.display.sock")).toStdString();
    const std::string anchorPath = (home.runtimeFolder() + QStringLiteral("/start-anchor.sock")).toStdString();
    const std::vector<std::string> argv{e2e::executable().toStdString()};
    const std::vector<std::string> anchor{START_ANCHOR_WIDGETS, anchorPath};
    std::vector<double> cpu;
    bench::pairedProcesses(
        state,
        [&] {
            double used = 0;
            if (!startToAnswer(argv, env, socketPath, &used)) return false;
            cpu.push_back(used);
            return true;
        },
        [&] { return startToAnswer(anchor, env, anchorPath).has_value(); });
    state.counters["cpu_ms"] = bench::quantile(cpu, 0.5);
}
BENCHMARK(BM_StartToAnswer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

// The client with no instance to answer (its start alone, exit status 1) paired with
// /bin/true.
void BM_ClientWithNoInstance(benchmark::State& state) {
    auto& r = running();
    if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
    const std::vector<std::string> argv{e2e::executable().toStdString(), "display", "get"};
    const std::vector<std::string> nothing{"/bin/true"};
    bench::pairedProcesses(
        state, [&] { return spawnAndWait(argv, r.noInstanceEnv) == 1; }, [&] { return spawnAndWait(nothing, {}) == 0; });
}
BENCHMARK(BM_ClientWithNoInstance)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

// This process's environment on a private Xorg dummy server, started once; empty when no
// server can be had.
const std::vector<std::string>& onXorgDummy() {
    static test::XorgDummy xorg;
    static const std::vector<std::string> env = [] {
        std::vector<std::string> out;
        if (!xorg.start()) return out;
        for (char** e = environ; *e; ++e) {
            if (std::string(*e).rfind("DISPLAY=", 0) != 0) out.emplace_back(*e);
        }
        out.push_back("DISPLAY=" + xorg.displayName());
        return out;
    }();
    return env;
}

// `xrandr --query` on the Xorg dummy server paired with /bin/true: what the tool a script
// would otherwise run costs over a process that does nothing, as BM_ClientGet tells it for
// the client.
void BM_XrandrQuery(benchmark::State& state) {
    const std::vector<std::string>& env = onXorgDummy();
    if (env.empty()) return state.SkipWithError("no Xorg dummy server");
    const std::vector<std::string> argv{"/usr/bin/xrandr", "--query"};
    const std::vector<std::string> nothing{"/bin/true"};
    bench::pairedProcesses(
        state, [&] { return spawnAndWait(argv, env) == 0; }, [&] { return spawnAndWait(nothing, {}) == 0; });
}
BENCHMARK(BM_XrandrQuery)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

// The reconnect watcher's start on the Xorg dummy server, as the application pays for it at
// every switch-off and every dimming: `vistrel-watcher` (A) for a process that is gone (it
// starts its x11 backend, switches nothing and ends) paired with (B) beside_xrandr=0: the
// application's own program in the same mode, which loads everything the application
// links (the ratio is what the small program saves); beside_xrandr=1: `xrandr --query`, a
// process that opens the same server and reads its screen.
void BM_WatcherStart(benchmark::State& state) {
    std::vector<std::string> env = onXorgDummy();
    if (env.empty()) return state.SkipWithError("no Xorg dummy server");
    env.push_back("VISTREL_BACKEND=x11");
    const QString folder = QFileInfo(e2e::executable()).absolutePath();
    const std::vector<std::string> watcher{(folder + QStringLiteral("/vistrel-watcher")).toStdString(),
                                           "--reconnect-displays-after", "-1", "2"};
    const std::vector<std::string> reference =
        state.range(0) == 0 ? std::vector<std::string>{(folder + QStringLiteral("/vistrel-app")).toStdString(),
                                                       "--reconnect-displays-after", "-1", "2"}
                            : std::vector<std::string>{"/usr/bin/xrandr", "--query"};
    bench::pairedProcesses(
        state, [&] { return spawnAndWait(watcher, env) == 0; }, [&] { return spawnAndWait(reference, env) == 0; });
}
BENCHMARK(BM_WatcherStart)
    ->ArgName("beside_xrandr")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(40);

} // namespace
