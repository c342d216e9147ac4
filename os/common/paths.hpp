#pragma once
// Where the program keeps its files, following the XDG base directories.

#include <optional>
#include <string>

namespace vistrel::os {

inline constexpr const char* kAppFolder = "com.qelvora.vistrel";

// $XDG_DATA_HOME/com.qelvora.vistrel (default ~/.local/share/...): the database and the token file.
std::string dataDirectory();
// $XDG_CONFIG_HOME/com.qelvora.vistrel (default ~/.config/...): user preferences.
std::string configDirectory();
// $XDG_RUNTIME_DIR, or a per-user 0700 folder the program creates and checks (owner and
// mode). Nothing when no safe folder can be had.
std::optional<std::string> runtimeDirectory();

// Creates `path` and its parents with `mode` for the folders it creates. True when the
// folder exists afterwards.
bool makeDirectories(const std::string& path, unsigned mode = 0700);

// Creates `path` as an empty file of mode 0600 when it does not exist, and takes the
// rights of others away from an existing regular file of this user. False when neither
// could be done (a link or another user's file is left alone).
bool makePrivateFile(const std::string& path);

// True when `path` is a folder owned by this user and not reachable by anybody else.
bool isPrivateDirectory(const std::string& path);

} // namespace vistrel::os
