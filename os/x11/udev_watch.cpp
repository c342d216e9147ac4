/*
 * Turns a udev monitor's socket into callbacks on the Qt event loop. The factory function opens
 * and filters the monitor, then hands it to a watch object whose notifier drains it on each
 * wake-up.
 */
#include "os/x11/udev_watch.hpp"

#include <libudev.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace vistrel::os::x11 {
namespace {

class UdevWatch final : public QObject {
public:
    UdevWatch(udev* context, udev_monitor* monitor, std::function<void()> changed)
        : context_(context), monitor_(monitor), changed_(std::move(changed)) {
        notifier_ = new QSocketNotifier(static_cast<qintptr>(udev_monitor_get_fd(monitor_)), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { receive(); });
    }
    ~UdevWatch() override {
        // Deleted by hand, before the monitor's descriptor can close: as a child object it would
        // otherwise live until the base destructor, after the unref.
        delete notifier_;
        udev_monitor_unref(monitor_);
        udev_unref(context_);
    }

private:
    void receive() {
        // Everything waiting now, one notice for the lot.
        bool any = false;
        // The monitor's socket does not block, so an empty queue returns null and ends the loop.
        while (udev_device* device = udev_monitor_receive_device(monitor_)) {
            udev_device_unref(device);
            any = true;
        }
        if (any && changed_) changed_();
    }

    udev* context_;
    udev_monitor* monitor_;
    std::function<void()> changed_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace

std::unique_ptr<QObject> watchUdevSubsystem(const char* subsystem, std::function<void()> changed) {
    // Without the daemon a monitor opens fine and never hears anything.
    if (::access("/run/udev/control", F_OK) != 0) return nullptr;
    udev* context = udev_new();
    if (!context) return nullptr;
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    // The filter has to be in place before receiving is enabled.
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, subsystem, nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        if (monitor) udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    // From here the watch owns both references; the failure paths above release them themselves.
    return std::make_unique<UdevWatch>(context, monitor, std::move(changed));
}

} // namespace vistrel::os::x11
