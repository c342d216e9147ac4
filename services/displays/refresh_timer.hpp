#pragma once
// The registry's one pending refresh: start() replaces whatever is pending. Injectable so
// tests can see the delays and fire the refresh without waiting.

#include <chrono>
#include <functional>
#include <memory>

#include <QObject>
#include <QTimer>

namespace vistrel {

class RefreshTimer {
public:
    virtual ~RefreshTimer() = default;
    // Cancels the pending call (if any) and schedules `fire` after `delay`.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    virtual bool isPending() const = 0;
    // Cancels the pending call, if any.
    virtual void stop() = 0;
};

// A single-shot QTimer on the main thread.
class QtRefreshTimer final : public RefreshTimer {
public:
    QtRefreshTimer() {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto fire = fire_;
            if (fire) fire();
        });
    }
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override {
        timer_.stop();
        fire_ = std::move(fire);
        timer_.start(delay);
    }
    bool isPending() const override { return timer_.isActive(); }
    void stop() override { timer_.stop(); }

private:
    QTimer timer_;
    std::function<void()> fire_;
};

} // namespace vistrel
