// A picture in the whole running program, on a private Xorg dummy server with a 1920 × 1080
// display: the program's resident memory at rest, while a floating picture of the display
// shows (480 × 270 window, 60 frames a second, no filters) and after `perform
// stoppictures`; and the processor time the program and the X server spend per frame while
// it shows. One run each (the figures are counters; the iteration time means nothing).
//
//   idle_MiB, showing_MiB, stopped_MiB   resident size at rest, showing, 1.5 s after the stop
//   stopped_over_idle_MiB                 what the picture left behind
//   program_ms_per_frame, xserver_ms_per_frame   processor time over 5 s ÷ frames shown

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/harness.hpp"
#include "tests/os/x11/xorg_dummy.hpp"

using namespace vistrel;

namespace {

std::optional<double> residentMiB(qint64 pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return std::nullopt;
}

// User plus system time of a process, in milliseconds.
std::optional<double> cpuMs(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double user = 0, system = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) user = std::stod(field);
        if (i == 15) {
            system = std::stod(field);
            return (user + system) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
        }
    }
    return std::nullopt;
}

// The X server writing `logFile` (its command line names it; the display number is not
// there, the server hands it back through -displayfd).
qint64 serverPid(const std::string& logFile) {
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number) continue;
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> words = file.readAll().split('\0');
        if (words.isEmpty() || !words.front().contains("Xorg")) continue;
        for (const QByteArray& w : words)
            if (w.toStdString() == logFile) return pid;
    }
    return -1;
}


void BM_PictureInTheProgram(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "bench_picture_process";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    test::XorgDummy xorg;
    if (!xorg.start()) return state.SkipWithError("no Xorg dummy server");
    xorg.xrandr({"--output", "DUMMY0", "--mode", "1920x1080"});
    e2e::Home home;
    QProcessEnvironment env = home.environment();
    env.insert(QStringLiteral("VISTREL_BACKEND"), QStringLiteral("x11"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(xorg.displayName()));
    env.remove(QStringLiteral("VISTREL_SIM_CONTROL"));
    auto client = [&](const QStringList& words) {
        return e2e::runProgram(e2e::executable(), QStringList{QStringLiteral("display")} + words, env);
    };
    // A first run makes the database and the picture (as the display action does); it is
    // then made a 60-frame one.
    {
        e2e::Instance first(home, {}, env);
        if (!first.start()) return state.SkipWithError("the program did not start");
        e2e::storeSetting(home, "displays_automation", "1");
        first.stop(SIGTERM);
    }
    {
        e2e::Instance second(home, {}, env);
        if (!second.start()) return state.SkipWithError("the program did not start");
        if (client({QStringLiteral("perform"), QStringLiteral("pip")}).exitCode != 0) return state.SkipWithError("pip refused");
        client({QStringLiteral("perform"), QStringLiteral("stoppictures")});
        second.stop(SIGTERM);
    }
    try {
        SQLite::Database db(home.databasePath().toStdString(), SQLite::OPEN_READWRITE);
        db.exec("UPDATE stream_config SET json = json_set(json, '$.framesPerSecond', 60)");
        // The figures below divide by 60 frames a second: a picture left at another rate
        // (a field renamed, the update matching nothing) would give wrong figures quietly.
        SQLite::Statement rates(db, "SELECT COUNT(*), SUM(json_extract(json, '$.framesPerSecond') = 60) FROM stream_config");
        if (!rates.executeStep() || rates.getColumn(0).getInt() == 0 ||
            rates.getColumn(0).getInt() != rates.getColumn(1).getInt())
            return state.SkipWithError("the picture was not made a 60-frame one");
    } catch (const std::exception& e) {
        return state.SkipWithError(e.what());
    }

    e2e::Instance app(home, {}, env);
    if (!app.start()) return state.SkipWithError("the program did not start");
    const qint64 server = serverPid(xorg.logFile());
    if (server < 0) return state.SkipWithError("the X server's process not found");
    using namespace std::chrono_literals;
    for (auto _ : state) {
        std::this_thread::sleep_for(2s);
        const auto idle = residentMiB(app.pid());
        if (client({QStringLiteral("perform"), QStringLiteral("pip")}).exitCode != 0) return state.SkipWithError("pip refused");
        std::this_thread::sleep_for(2s);
        const auto program0 = cpuMs(app.pid()), server0 = cpuMs(server);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(5s);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto program1 = cpuMs(app.pid()), server1 = cpuMs(server);
        const auto showing = residentMiB(app.pid());
        client({QStringLiteral("perform"), QStringLiteral("stoppictures")});
        std::this_thread::sleep_for(1500ms);
        const auto stopped = residentMiB(app.pid());
        app.log();
        if (!idle || !showing || !stopped || !program0 || !program1) return state.SkipWithError("/proc not readable");
        const double shown = 60 * seconds; // the capture thread paces itself at the picture's rate
        state.counters["idle_MiB"] = *idle;
        state.counters["showing_MiB"] = *showing;
        state.counters["stopped_MiB"] = *stopped;
        state.counters["stopped_over_idle_MiB"] = *stopped - *idle;
        state.counters["program_ms_per_frame"] = (*program1 - *program0) / shown;
        if (server0 && server1) state.counters["xserver_ms_per_frame"] = (*server1 - *server0) / shown;
    }
}
BENCHMARK(BM_PictureInTheProgram)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
