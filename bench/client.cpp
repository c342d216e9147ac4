// The command-line client's round trip as a script sees it: start `vistrel display get`,
// wait for its end. Against a running instance on sim with automation on (the end-to-end
// harness: throw-away HOME and XDG folders, offscreen Qt); next to it the same process
// with no instance to answer (its start alone), `xrandr --query` on a private Xorg dummy
// server (needs root, like the x11 tests) and /bin/true, the cost of any process here.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <SQLiteCpp/SQLiteCpp.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/harness.hpp"
#include "tests/os/x11/xorg_dummy.hpp"

using namespace vistrel;

namespace {

// Runs `argv` with `env`, its output thrown away; the exit status, -1 when it did not end normally.
int spawnAndWait(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> environmentOf(const QProcessEnvironment& env) {
    std::vector<std::string> out;
    for (const QString& line : env.toStringList()) out.push_back(line.toStdString());
    return out;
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
        {
            e2e::Instance first(home);
            if (!first.start() || first.stop(SIGTERM) != 0) {
                error = "the application did not start: " + first.log().toStdString();
                return;
            }
        }
        try {
            SQLite::Database db(home.databasePath().toStdString(), SQLite::OPEN_READWRITE);
            db.exec("INSERT OR REPLACE INTO app_settings (key, value) VALUES ('displays_automation', '1')");
        } catch (const std::exception& e) {
            error = std::string("no database: ") + e.what();
            return;
        }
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

void BM_ClientGet(benchmark::State& state) {
    auto& r = running();
    if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
    const std::vector<std::string> argv{e2e::executable().toStdString(), "display", "get"};
    std::size_t runs = 0;
    for (auto _ : state) {
        if (spawnAndWait(argv, r.env) != 0) return state.SkipWithError("vistrel display get failed");
        // The instance logs each command: read its output now and then so it never blocks.
        if (++runs % 64 == 0) {
            state.PauseTiming();
            r.app->log();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_ClientGet)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClientWithNoInstance(benchmark::State& state) {
    auto& r = running();
    if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
    const std::vector<std::string> argv{e2e::executable().toStdString(), "display", "get"};
    for (auto _ : state) {
        if (spawnAndWait(argv, r.noInstanceEnv) != 1) return state.SkipWithError("expected the not-running answer");
    }
}
BENCHMARK(BM_ClientWithNoInstance)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_XrandrQuery(benchmark::State& state) {
    static test::XorgDummy xorg;
    static const bool ok = xorg.start();
    if (!ok) return state.SkipWithError("no Xorg dummy server");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.emplace_back(*e);
    }
    env.push_back("DISPLAY=" + xorg.displayName());
    const std::vector<std::string> argv{"/usr/bin/xrandr", "--query"};
    for (auto _ : state) {
        if (spawnAndWait(argv, env) != 0) return state.SkipWithError("xrandr failed");
    }
}
BENCHMARK(BM_XrandrQuery)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NothingProcess(benchmark::State& state) {
    const std::vector<std::string> argv{"/bin/true"};
    const std::vector<std::string> env;
    for (auto _ : state) {
        if (spawnAndWait(argv, env) != 0) return state.SkipWithError("/bin/true failed");
    }
}
BENCHMARK(BM_NothingProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
