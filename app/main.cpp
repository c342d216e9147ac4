#include <cstdio>

#include "core/common/log.hpp"

int main() {
    vistrel::log::notice("vistrel %s: the application shell is not built yet", VISTREL_VERSION);
    return 0;
}
