#pragma once
// Where the command socket lives. Plain POSIX, no Qt: the command-line client links it
// without the application, so that `vistrel display …` starts in a few milliseconds.

#include <optional>
#include <string>
#include <string_view>

namespace vistrel {

inline constexpr const char* kCommandSocketName = "com.qelvora.vistrel.display.sock";

// The socket path in the runtime folder; nothing when there is no safe folder.
std::optional<std::string> commandSocketPath();
// Whether `path` fits a local socket address whole (with its terminating zero).
bool socketPathFits(std::string_view path);

} // namespace vistrel
