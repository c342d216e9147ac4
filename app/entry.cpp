/*
 * Decides the process mode from the arguments alone: a well-formed watcher line wins, then a
 * client request, and the rest is the application.
 */
#include "app/entry.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "services/automation/automation_client.hpp"

namespace vistrel {
namespace {

// The digit check comes first because strtoll would accept leading spaces and trailing text;
// 2147483648 passes it but fails the range.
bool isProcessId(const std::string& text) {
    if (text.empty()) return false;
    std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size()) return false;
    for (std::size_t k = i; k < text.size(); ++k) {
        if (text[k] < '0' || text[k] > '9') return false;
    }
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return errno == 0 && value >= INT32_MIN && value <= INT32_MAX;
}

} // namespace

ProcessMode decideProcessMode(const std::vector<std::string>& arguments) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] != kReconnectWatcherFlag) continue;
        // Only the first occurrence counts.
        if (arguments.size() - i - 1 >= 2 && isProcessId(arguments[i + 1])) return ProcessMode::reconnectWatcher;
        break;
    }
    if (isAutomationClientRequest(arguments)) return ProcessMode::commandLineClient;
    return ProcessMode::application;
}

} // namespace vistrel
