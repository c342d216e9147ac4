/*
 * Describes the machine from uname and kernel text files, and runs programs with administrator
 * rights through a helper. Nothing is cached: each query reads its source again, and a source that
 * cannot be read turns into an empty string, a JSON null or a left-out key. For privileged work,
 * script() and run() must count the arguments alike, since the script refers to them by position
 * only.
 */
#include "os/system/linux_system.hpp"

#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace vistrel::os {
namespace {

std::string trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// At most 4096 bytes come back; the rest is dropped. A short read sets the stream's fail bit, so
// gcount() tells how much arrived. An empty file gives an empty string, not nullopt.
std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::string text;
    char buffer[4096];
    in.read(buffer, sizeof buffer);
    text.assign(buffer, static_cast<std::size_t>(in.gcount()));
    return text;
}

// "HDMI-A-1" → "HDMI-1": the kernel's connector name as X servers usually write it.
std::string xName(const std::string& kernelName) {
    for (const char* prefix : {"HDMI-A-", "HDMI-B-"}) {
        const std::string p(prefix);
        if (kernelName.rfind(p, 0) == 0) return "HDMI-" + kernelName.substr(p.size());
    }
    return kernelName;
}

} // namespace

std::string LinuxSystemInfo::kernelRelease() {
    utsname names{};
    if (uname(&names) != 0) return {};
    return names.release;
}

std::string LinuxSystemInfo::processor() {
    std::ifstream in(cpuInfo_);
    if (!in) return {};
    std::string line;
    std::string fallback;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = trimmed(line.substr(0, colon));
        const std::string value = trimmed(line.substr(colon + 1));
        if (value.empty()) continue;
        if (key == "model name") return value;
        // Kept only as a fallback, first one wins: a "model name" further down still takes
        // precedence. The match is case sensitive, so x86's numeric "model" line is not taken.
        if ((key == "Hardware" || key == "Model") && fallback.empty()) fallback = value;
    }
    return fallback;
}

nlohmann::json LinuxSystemInfo::connection(const std::string& connector) {
    if (connector.empty()) return nullptr;
    std::error_code error;
    std::filesystem::path found;
    // With the error code, a folder that cannot be opened yields no entries, and the result is
    // null instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(drmRoot_, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("card", 0) != 0) continue;
        // "card0" has no dash and is skipped; "card0-HDMI-A-1" is cut at its first dash only,
        // leaving "HDMI-A-1".
        const auto dash = name.find('-');
        if (dash == std::string::npos) continue;
        const std::string kernelName = name.substr(dash + 1);
        if (kernelName == connector || xName(kernelName) == connector) {
            found = entry.path();
            break;
        }
    }
    if (found.empty()) return nullptr;

    nlohmann::json transport = nlohmann::json::object();
    for (const char* attribute : {"status", "enabled", "dpms", "connector_id", "subconnector"}) {
        if (auto text = readSmallFile(found / attribute)) transport[attribute] = trimmed(*text);
    }
    nlohmann::json result = {{"Transport", transport}};
    if (auto modes = readSmallFile(found / "modes")) {
        std::istringstream lines(*modes);
        std::string first;
        std::getline(lines, first);
        const auto x = first.find('x');
        if (x != std::string::npos) {
            // "1920x1080" splits at index 4 into 1920 and 1080. stol stops at the first non-digit,
            // so "1080i" still gives 1080; it throws when no number is there.
            try {
                const long width = std::stol(first.substr(0, x));
                const long height = std::stol(first.substr(x + 1));
                result["DisplayAttributes"] = {{"NativeFormatHorizontalPixels", width},
                                               {"NativeFormatVerticalPixels", height}};
            } catch (const std::exception&) {
                // Not a mode line: no native format.
            }
        }
    }
    return result;
}

std::string PkexecPrivileged::script(const std::vector<std::vector<std::string>>& programs) {
    std::string text;
    std::size_t position = 1;
    for (const auto& program : programs) {
        if (program.empty()) continue;
        if (!text.empty()) text += " && ";
        // The position runs on across programs: {a, b} and {c} give "${1}" "${2}" && "${3}". The
        // braces matter from ten on, as $10 means $1 followed by 0, and the quotes keep an
        // argument with spaces whole.
        for (std::size_t i = 0; i < program.size(); ++i, ++position) {
            if (i > 0) text += ' ';
            text += "\"${" + std::to_string(position) + "}\"";
        }
    }
    return text;
}

bool PkexecPrivileged::run(const std::vector<std::vector<std::string>>& programs) {
    const std::string text = script(programs);
    if (text.empty()) return false;
    // The shell takes the word after the script as $0, so the first program's path lands in $1,
    // where script() starts counting.
    std::vector<std::string> words = {elevator_, "/bin/sh", "-c", text, "vistrel"};
    for (const auto& program : programs)
        for (const auto& argument : program) words.push_back(argument);
    // argv points into the strings of words, so words must not change before the spawn.
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (posix_spawn(&pid, elevator_.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    // pkexec answers 126 when the user dismissed the prompt and 127 when not authorised.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace vistrel::os
