// The entry point of libvistrel-app.so (app/app_module.hpp); the only symbol it exports.

#include "app/app_module.hpp"

#include <cstdio>
#include <type_traits>

#include "app/application.hpp"

extern "C" __attribute__((visibility("default"))) int vistrel_app_main(int argc, char** argv, int mode) {
    switch (mode) {
    case vistrel::kAppModeApplication: return vistrel::runApplication(argc, argv);
    case vistrel::kAppModeReconnectWatcher: return vistrel::runReconnectWatcher(argc, argv);
    default: break;
    }
    std::fprintf(stderr, "vistrel: unknown mode %d\n", mode);
    return 1;
}

// The executable calls it through this type.
static_assert(std::is_same_v<decltype(&vistrel_app_main), vistrel::AppModuleMain>);
