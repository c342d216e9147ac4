#pragma once
// The safety service as the picture services see it: safe mode as the test sets it, and a
// count of the panic-key updates they asked for.

#include "services/safety/panic_guard.hpp"

namespace vistrel::test {

struct FakeSafety : PanicGuard {
    bool isSafeMode() const override { return safeMode; }
    void updatePanicHotKey() override { ++panicUpdates; }

    bool safeMode = false;
    int panicUpdates = 0;
};

} // namespace vistrel::test
