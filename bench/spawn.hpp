#pragma once
// Starting whole processes from a benchmark, as a script would: by path, with an environment
// of their own, output thrown away.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcessEnvironment>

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

inline std::vector<std::string> environmentOf(const QProcessEnvironment& env) {
    std::vector<std::string> out;
    for (const QString& line : env.toStringList()) out.push_back(line.toStdString());
    return out;
}

} // namespace vistrel::bench
