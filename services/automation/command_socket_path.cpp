/*
 * Joins the runtime folder and the fixed socket name into one path, passing on a missing folder as
 * no path.
 */
#include "services/automation/command_socket_path.hpp"

#include "os/common/paths.hpp"
#include "os/ipc/local_socket.hpp"

namespace vistrel {

std::optional<std::string> commandSocketPath() {
    auto folder = os::runtimeDirectory();
    if (!folder) return std::nullopt;
    return *folder + "/" + kCommandSocketName;
}

bool socketPathFits(std::string_view path) { return os::ipc::pathFits(path); }

} // namespace vistrel
