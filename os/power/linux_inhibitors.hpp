#pragma once
// Keeping the displays awake on a Linux desktop, beside what the display server offers
// (the x11 backend suspends the X screen saver):
// - logind's "idle" inhibitor on the system bus (org.freedesktop.login1), held as a file
//   descriptor;
// - the desktop's screen-saver interface on the session bus (org.freedesktop.ScreenSaver),
//   held as a cookie.
// DesktopPower adds them to another os::Power: a keep-awake hold takes every one that
// answers and gives them all back together. A bus is asked only once its link says it is
// there: while it is still being looked for, the hold takes that inhibitor when it is
// (never waiting for it); on a bus that is not there, the inhibitor is unavailable.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/system/power.hpp"

namespace vistrel::os {
class BusLink;
}

namespace vistrel::os::power {

// One way to keep the displays awake; nullptr when it is not there or refuses.
using InhibitorMaker = std::function<std::unique_ptr<KeepAwake>(const std::string& reason)>;

// logind's idle inhibitor ("Vistrel" as who, `reason` as why, mode "block").
std::unique_ptr<KeepAwake> logindIdleInhibitor(BusLink& systemBus, const std::string& reason);
// The session's org.freedesktop.ScreenSaver Inhibit / UnInhibit.
std::unique_ptr<KeepAwake> screenSaverInhibitor(BusLink& sessionBus, const std::string& reason);

class DesktopPower final : public Power {
public:
    // `inner` may be null (no battery, no inhibitor of its own).
    DesktopPower(std::shared_ptr<Power> inner, std::vector<InhibitorMaker> makers);

    // The inner power's battery.
    std::optional<BatteryState> battery() override;
    // The inner hold and every desktop inhibitor that answers; nullptr when none does.
    std::unique_ptr<KeepAwake> keepDisplaysAwake(const std::string& reason) override;

private:
    std::shared_ptr<Power> inner_;
    std::vector<InhibitorMaker> makers_;
};

// `inner` with logind's and the screen saver's inhibitors added. The links outlive it.
std::shared_ptr<Power> withDesktopInhibitors(std::shared_ptr<Power> inner, BusLink& systemBus, BusLink& sessionBus);

} // namespace vistrel::os::power
