#pragma once
// A refresh timer the test fires by hand: start() only remembers the callback, the delay
// asked for and how many times it was started.

#include <chrono>
#include <functional>

#include "services/displays/refresh_timer.hpp"

namespace vistrel::test {

class ManualTimer final : public RefreshTimer {
public:
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override {
        fire_ = std::move(fire);
        pending_ = true;
        delay_ = delay;
        ++starts_;
    }
    bool isPending() const override { return pending_; }
    void stop() override { pending_ = false; }
    // Runs the pending refresh as if its time had come.
    void fire() {
        pending_ = false;
        auto f = fire_;
        if (f) f();
    }

    std::chrono::milliseconds delay() const { return delay_; }
    int starts() const { return starts_; }

private:
    std::function<void()> fire_;
    bool pending_ = false;
    std::chrono::milliseconds delay_{0};
    int starts_ = 0;
};

} // namespace vistrel::test
