#pragma once
// The application and the reconnect watcher live in a shared library that the `vistrel`
// executable opens only for those modes: the command-line client then starts without
// mapping Qt, X11 and the rest, which is most of a start's time. No Qt here: main.cpp
// includes this.

namespace vistrel {

// The library's file name; it lies beside the executable in the build tree and in
// ../lib/vistrel/ once installed.
inline constexpr const char* kAppModuleFile = "libvistrel-app.so";
// Its one entry point: int vistrel_app_main(int argc, char** argv, int mode).
inline constexpr const char* kAppModuleEntry = "vistrel_app_main";
using AppModuleMain = int (*)(int argc, char** argv, int mode);

// The modes the entry point runs (fixed numbers: they cross the library boundary).
inline constexpr int kAppModeApplication = 0;
inline constexpr int kAppModeReconnectWatcher = 1;

} // namespace vistrel
