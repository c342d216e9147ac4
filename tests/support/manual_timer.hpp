#pragma once
// A registry refresh timer the test fires by hand: start() only remembers the callback.

#include <chrono>
#include <functional>

#include "services/displays/refresh_timer.hpp"

namespace vistrel::test {

class ManualTimer final : public RefreshTimer {
public:
    void start(std::chrono::milliseconds, std::function<void()> fire) override {
        fire_ = std::move(fire);
        pending_ = true;
    }
    bool isPending() const override { return pending_; }
    void stop() override { pending_ = false; }
    // Runs the pending refresh as if its time had come.
    void fire() {
        pending_ = false;
        auto f = fire_;
        if (f) f();
    }

private:
    std::function<void()> fire_;
    bool pending_ = false;
};

} // namespace vistrel::test
