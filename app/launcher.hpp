#pragma once
// The executable users run to start Vistrel, as the application names it to the outside
// (the login item's command, the path the automation page shows). That is `vistrel`,
// which hands the application mode to `vistrel-app` (app/app_program.hpp) and says so in
// the environment; run any other way, it is the running program itself.

#include <string>

namespace vistrel {

// Keeps `path` when it is an absolute path to an executable regular file; otherwise (null
// included) the running program's own path is used.
void rememberLauncher(const char* path);

std::string launcherExecutable();

} // namespace vistrel
