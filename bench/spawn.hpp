#pragma once
// Starting whole processes from a benchmark, as a script would: by path, with an environment
// of their own, output thrown away; and timing two of them as interleaved pairs.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcessEnvironment>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <string>
#include <vector>

namespace vistrel::bench {

// Starts `argv` with `env`, output thrown away; its process id, -1 on failure.
inline pid_t spawnOnly(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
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
    return failed ? -1 : pid;
}

// Runs `argv` with `env`, its output thrown away; the exit status, -1 when it did not end normally.
inline int spawnAndWait(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    const pid_t pid = spawnOnly(argv, env);
    if (pid < 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The q-quantile of `values` (the nearest rank); 0 for none.
inline double quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

// Reports `ratios` (A ÷ B of each pair) as the row's time: the median ratio, whatever the
// unit column says (the label says so), since a mean of the times would follow the
// machine's load rather than the program. Call in every iteration with the pairs so far:
// every iteration but the last adds nothing to the manual time, the last the median times
// the iterations, so the mean the library prints is the median ratio.
// `unit` is the row's (Unit(…)): the library prints the seconds given converted to it.
inline void reportMedianRatio(benchmark::State& state, const std::vector<double>& ratios,
                              benchmark::TimeUnit unit = benchmark::kMillisecond) {
    const bool last = static_cast<benchmark::IterationCount>(ratios.size()) == state.max_iterations;
    const double median = quantile(ratios, 0.5);
    const double perUnit = unit == benchmark::kSecond        ? 1.0
                           : unit == benchmark::kMillisecond ? 1e-3
                           : unit == benchmark::kMicrosecond ? 1e-6
                                                             : 1e-9;
    state.SetIterationTime(last ? median * perUnit * static_cast<double>(ratios.size()) : 0.0);
    if (last) {
        state.SetLabel("time: median A/B ratio");
        state.counters["ratio"] = median;
        state.counters["ratio_p10"] = quantile(ratios, 0.1);
        state.counters["ratio_p90"] = quantile(ratios, 0.9);
    }
}

// Two whole processes timed as a pair, one after the other in every iteration (A B, A B, …),
// so a change of the machine's load falls on both alike. The row's time is the median of
// A ÷ B per pair (reportMedianRatio), with the 10th and 90th percentiles as its spread;
// a_median_ms and b_median_ms are the two medians. Register with Iterations(n),
// UseManualTime() and Unit(kMillisecond). `runA` and `runB` answer false when their
// process failed.
template <typename RunA, typename RunB>
void pairedProcesses(benchmark::State& state, RunA runA, RunB runB) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> a, b, ratio;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!runA()) return state.SkipWithError("the program failed");
        const auto t1 = Clock::now();
        if (!runB()) return state.SkipWithError("the anchor failed");
        const auto t2 = Clock::now();
        const double ta = std::chrono::duration<double, std::milli>(t1 - t0).count();
        const double tb = std::chrono::duration<double, std::milli>(t2 - t1).count();
        a.push_back(ta);
        b.push_back(tb);
        ratio.push_back(ta / tb);
        reportMedianRatio(state, ratio);
    }
    state.counters["a_median_ms"] = quantile(a, 0.5);
    state.counters["b_median_ms"] = quantile(b, 0.5);
}

inline std::vector<std::string> environmentOf(const QProcessEnvironment& env) {
    std::vector<std::string> out;
    for (const QString& line : env.toStringList()) out.push_back(line.toStdString());
    return out;
}

} // namespace vistrel::bench
