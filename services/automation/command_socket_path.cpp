#include "services/automation/command_socket_path.hpp"

#include <sys/un.h>

#include "os/common/paths.hpp"

namespace vistrel {

std::optional<std::string> commandSocketPath() {
    auto folder = os::runtimeDirectory();
    if (!folder) return std::nullopt;
    return *folder + "/" + kCommandSocketName;
}

bool socketPathFits(std::string_view path) { return !path.empty() && path.size() < sizeof(sockaddr_un::sun_path); }

} // namespace vistrel
