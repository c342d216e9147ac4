#pragma once
// The application is a program of its own, `vistrel-app`, and the reconnect watcher
// another, `vistrel-watcher`; the `vistrel` executable starts the one the arguments ask
// for in its place (exec, same process). `vistrel` itself is the command-line client, linked without Qt, X11 or even the
// dynamic loader, so `vistrel display get` costs less than a small dynamically linked
// tool. No Qt here: main.cpp includes this.

namespace vistrel {

// The program's file name; it lies beside the executable in the build tree and in
// ../lib/vistrel/ once installed.
inline constexpr const char* kAppProgramFile = "vistrel-app";
// The watcher's program, beside it: Qt Core and the display backends only.
inline constexpr const char* kWatcherProgramFile = "vistrel-watcher";

// Set by `vistrel` for the program it starts: its own full path, the one users run, so
// the application names that (login item, automation page) rather than its own file.
inline constexpr const char* kLauncherVariable = "VISTREL_LAUNCHER";

} // namespace vistrel
