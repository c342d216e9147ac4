#pragma once
// Panel backlight from /sys/class/backlight. Reads the device's level; writes it where the
// node is writable, otherwise through logind's Session.SetBrightness (which lets the user
// of the active session change it without privileges). Changes are noticed by polling, and
// only while someone listens.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/display/backlight.hpp"

class QTimer;

namespace vistrel::os::x11 {

class SysfsBacklight : public os::Backlight {
public:
    // The displays the backlight belongs to (the online built-in panels).
    using BuiltInDisplays = std::function<std::vector<DisplayId>()>;
    // Writes a raw level through the session manager; false when that is unavailable.
    using SessionWriter = std::function<bool(const std::string& device, std::uint32_t value)>;

    explicit SysfsBacklight(BuiltInDisplays builtIn, std::string root = "/sys/class/backlight",
                            SessionWriter writer = logindWriter());
    ~SysfsBacklight() override;

    bool canChange(DisplayId id) override;
    std::optional<double> brightness(DisplayId id) override;
    bool setBrightness(DisplayId id, double level) override;
    std::optional<double> builtInNits() override { return std::nullopt; }
    Subscription observe(std::function<void(DisplayId, double)> listener) override;

    // The device the backlight is read from: firmware before platform before raw
    // interfaces, as the kernel documents their preference; nothing without one.
    std::optional<std::string> device() const;

    // logind's SetBrightness on the system bus; false where no system bus runs.
    static SessionWriter logindWriter();

    static constexpr int kPollMilliseconds = 500;

private:
    bool isBuiltIn(DisplayId id) const;
    std::optional<double> level() const;
    void poll();

    BuiltInDisplays builtIn_;
    std::string root_;
    SessionWriter writer_;
    std::shared_ptr<ListenerList<DisplayId, double>> listeners_;
    std::unique_ptr<QTimer> timer_;
    std::optional<double> last_;
};

} // namespace vistrel::os::x11
