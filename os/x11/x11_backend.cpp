/*
 * Assembles the backend for one X display. Opening the displays comes first, because it yields the
 * keeper whose connection and screen the X services share; sound, system information and
 * privileged commands are built without it. The backlight joins sysfs, logind and udev.
 */
#include "os/x11/x11_backend.hpp"

#include <QCoreApplication>

#include "os/audio/pulse_audio_output.hpp"
#include "os/x11/display_core.hpp"
#include "os/x11/x11_capture.hpp"
#include "os/x11/x11_desktop.hpp"
#include "os/system/linux_system.hpp"
#include "os/x11/sysfs_backlight.hpp"
#include "os/x11/sysfs_light_sensor.hpp"
#include "os/x11/x11_global_keys.hpp"
#include "os/x11/x11_power.hpp"
#include "os/x11/x11_system_events.hpp"
#include "os/x11/x11_windows.hpp"

namespace vistrel::os::x11 {

std::shared_ptr<Backend> makeBackend(BusLink& systemBus, const char* displayName) {
    auto backend = std::make_shared<Backend>();
    const auto keeper = openDisplays(*backend, displayName);
    // Without a keeper there is no connection to build on, so the backend begun above is dropped.
    if (!keeper) return nullptr;
    const auto& connection = keeper->connection;
    backend->pointer = kept<os::Pointer>(keeper, std::make_shared<X11Pointer>(keeper->screen));
    backend->compositing = kept<os::Compositing>(keeper, std::make_shared<X11Compositing>(connection));
    backend->capture = kept<os::ScreenCapture>(keeper, std::make_shared<X11ScreenCapture>(keeper->screen));
    backend->applications = kept<os::RunningApplications>(keeper, std::make_shared<X11RunningApplications>(keeper->screen));
    backend->keys = kept<os::GlobalKeys>(keeper, std::make_shared<X11GlobalKeys>(connection));
    backend->lightSensor = kept<os::LightSensor>(keeper, std::make_shared<SysfsLightSensor>());
    backend->power = kept<os::Power>(keeper, std::make_shared<X11Power>(connection));
    backend->events = kept<os::SystemEvents>(keeper, std::make_shared<X11SystemEvents>(connection, systemBus));
    backend->audio = std::make_shared<PulseAudioOutput>();
    backend->windows = kept<os::Windows>(keeper, std::make_shared<X11Windows>(keeper->screen));
    // Held weakly, so that this callback alone does not keep the screen alive; once the screen is
    // gone it reports no built-in displays.
    std::weak_ptr<RandrScreen> weakScreen = keeper->screen;
    auto builtIn = [weakScreen] {
        std::vector<DisplayId> ids;
        auto screen = weakScreen.lock();
        if (!screen) return ids;
        // An id without facts is skipped like an external display: with 65 and 70 online and only
        // 65 built in, the result is {65}.
        for (auto id : screen->online())
            if (auto f = screen->facts(id); f && f->builtIn) ids.push_back(id);
        return ids;
    };
    // The root and the watch equal the constructor's defaults and are spelled out only to reach
    // the last parameter, the bus link that the writer also uses.
    backend->backlight = kept<os::Backlight>(
        keeper, std::make_shared<SysfsBacklight>(builtIn, SysfsBacklight::kRoot, SysfsBacklight::logindWriter(systemBus),
                                                 SysfsBacklight::udevWatch(), &systemBus));
    backend->systemInfo = std::make_shared<LinuxSystemInfo>();
    backend->privileged = std::make_shared<PkexecPrivileged>();
    // The X server reads no display override files: `overrides` stays null.
    return backend;
}

} // namespace vistrel::os::x11
