#pragma once
// Device events from udev on the event loop: what lets the backlight be followed without
// waking up to poll it.

#include <functional>
#include <memory>

#include <QObject>

namespace vistrel::os::x11 {

// Calls `changed` from the event loop for every udev event (add, remove, change) of the
// devices of `subsystem`. The watch lasts as long as the returned object. Nothing when no
// udev daemon answers (no /run/udev/control) or the monitor cannot be made.
std::unique_ptr<QObject> watchUdevSubsystem(const char* subsystem, std::function<void()> changed);

} // namespace vistrel::os::x11
