#pragma once
// Panel backlight from /sys/class/backlight. Reads the device's level; writes it where the
// node is writable, otherwise through logind's Session.SetBrightness (which lets the user
// of the active session change it without privileges). While someone listens, changes are
// followed through udev's change events; only where no udev answers is the device polled,
// and only when there is one.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/display/backlight.hpp"

class QObject;
class QTimer;

namespace vistrel::os {
class BusLink;
} // namespace vistrel::os

namespace vistrel::os::x11 {

class SysfsBacklight : public os::Backlight {
public:
    // The displays the backlight belongs to (the online built-in panels).
    using BuiltInDisplays = std::function<std::vector<DisplayId>()>;
    // Writes a raw level through the session manager; false when that is unavailable.
    using SessionWriter = std::function<bool(const std::string& device, std::uint32_t value)>;
    // Starts following the backlight devices' events, calling `changed` for each; nothing
    // when no such events can be had. The watch lasts as long as the returned object.
    using ChangeWatch = std::function<std::unique_ptr<QObject>(std::function<void()> changed)>;

    static constexpr const char* kRoot = "/sys/class/backlight";

    // `writer` empty: only a writable node changes the level. `systemBus`: the link the
    // writer goes through; while it is still being looked for the writer may yet work.
    explicit SysfsBacklight(BuiltInDisplays builtIn, std::string root = kRoot, SessionWriter writer = {},
                            ChangeWatch watch = udevWatch(), BusLink* systemBus = nullptr);
    ~SysfsBacklight() override;

    bool canChange(DisplayId id) override;
    std::optional<double> brightness(DisplayId id) override;
    bool setBrightness(DisplayId id, double level) override;
    std::optional<double> builtInNits() override { return std::nullopt; }
    Subscription observe(std::function<void(DisplayId, double)> listener) override;

    // The device the backlight is read from: firmware before platform before raw
    // interfaces, as the kernel documents their preference; nothing without one.
    std::optional<std::string> device() const;

    // logind's SetBrightness on `systemBus`, which outlives the writer; false where no
    // system bus runs.
    static SessionWriter logindWriter(BusLink& systemBus);
    // udev's events of the "backlight" subsystem.
    static ChangeWatch udevWatch();

    // Whether changes are being polled for (no udev, a device, someone listening).
    bool isPolling() const;

    static constexpr int kPollMilliseconds = 500;

private:
    bool isBuiltIn(DisplayId id) const;
    std::optional<double> level() const;
    void poll();

    BuiltInDisplays builtIn_;
    std::string root_;
    SessionWriter writer_;
    ChangeWatch watch_;
    BusLink* systemBus_ = nullptr;
    std::shared_ptr<ListenerList<DisplayId, double>> listeners_;
    std::unique_ptr<QObject> context_; // queued re-reads after our own writes
    std::unique_ptr<QObject> events_;  // the udev watch while someone listens
    std::unique_ptr<QTimer> timer_;    // polling, only where no udev answers
    bool following_ = false;
    std::optional<double> last_;
};

} // namespace vistrel::os::x11
