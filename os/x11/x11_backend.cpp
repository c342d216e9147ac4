#include "os/x11/x11_backend.hpp"

#include <QCoreApplication>

#include "os/audio/pulse_audio_output.hpp"
#include "os/x11/connection.hpp"
#include "os/x11/event_pump.hpp"
#include "os/x11/randr_screen.hpp"
#include "os/x11/x11_capture.hpp"
#include "os/x11/x11_displays.hpp"
#include "os/system/linux_system.hpp"
#include "os/x11/sysfs_backlight.hpp"
#include "os/x11/sysfs_light_sensor.hpp"
#include "os/x11/x11_global_keys.hpp"
#include "os/x11/x11_power.hpp"
#include "os/x11/x11_system_events.hpp"
#include "os/x11/x11_windows.hpp"

namespace vistrel::os::x11 {

namespace {

// Keeps the pump (a QObject on the main thread) alive with the backend's slots.
struct Keeper {
    std::shared_ptr<Connection> connection;
    std::unique_ptr<EventPump> pump;
    std::shared_ptr<RandrScreen> screen;
};

template <typename T>
std::shared_ptr<T> kept(std::shared_ptr<Keeper> keeper, std::shared_ptr<T> object) {
    // Aliasing: the interface keeps the shared state alive as long as it lives.
    auto holder = std::make_shared<std::pair<std::shared_ptr<Keeper>, std::shared_ptr<T>>>(keeper, object);
    return std::shared_ptr<T>(holder, holder->second.get());
}

} // namespace

bool available(const char* displayName) { return Connection::open(displayName) != nullptr; }

std::shared_ptr<Backend> makeBackend(BusLink& systemBus, const char* displayName) {
    auto connection = Connection::open(displayName);
    if (!connection) return nullptr;
    auto keeper = std::make_shared<Keeper>();
    keeper->connection = connection;
    keeper->screen = std::make_shared<RandrScreen>(connection);
    keeper->pump = std::make_unique<EventPump>(connection);

    auto backend = std::make_shared<Backend>();
    backend->name = "x11";
    backend->displays = kept<os::Displays>(keeper, std::make_shared<X11Displays>(keeper->screen));
    backend->modes = kept<os::Modes>(keeper, std::make_shared<X11Modes>(keeper->screen));
    backend->configuration = kept<os::Configuration>(keeper, std::make_shared<X11Configuration>(keeper->screen));
    backend->gamma = kept<os::Gamma>(keeper, std::make_shared<X11Gamma>(keeper->screen));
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
    std::weak_ptr<RandrScreen> weakScreen = keeper->screen;
    auto builtIn = [weakScreen] {
        std::vector<DisplayId> ids;
        auto screen = weakScreen.lock();
        if (!screen) return ids;
        for (auto id : screen->online())
            if (auto f = screen->facts(id); f && f->builtIn) ids.push_back(id);
        return ids;
    };
    backend->backlight = kept<os::Backlight>(
        keeper, std::make_shared<SysfsBacklight>(builtIn, SysfsBacklight::kRoot, SysfsBacklight::logindWriter(systemBus),
                                                 SysfsBacklight::udevWatch(), &systemBus));
    backend->systemInfo = std::make_shared<LinuxSystemInfo>();
    backend->privileged = std::make_shared<PkexecPrivileged>();
    // The X server reads no display override files: `overrides` stays null.
    return backend;
}

} // namespace vistrel::os::x11
