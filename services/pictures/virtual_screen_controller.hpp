#pragma once
// The user's virtual screens: loads the stored records, asks the system for a virtual
// display for each screen switched on and holds it while the screen is connected, stores
// every change, and keeps a headless screen connected when the setting asks for one and no
// real display is left.
//
// A screen disconnected while its display is still online 0.8 s later has that display
// switched off and remembered ("lingering"): connecting the screen again switches the same
// display back on instead of making a new one. Main thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>

#include "core/displays/display_id.hpp"
#include "core/pictures/virtual_screen.hpp"
#include "os/display/virtual_displays.hpp"

namespace vistrel {

class DisplayManager;
class PanicGuard;
class SettingsViewModel;

class VirtualScreenController : public QObject {
    Q_OBJECT
public:
    struct Uses {
        DisplayManager& manager;
        SettingsViewModel* settings = nullptr;     // none: the headless setting reads as off
        // The safety service: safe mode, and told when the connected set changes; none:
        // never a safe-mode launch and nobody to tell.
        PanicGuard* safety = nullptr;
        std::chrono::milliseconds switchOffDelay{800};
        // Runs `work` after `delay`; empty: a single-shot QTimer (tests run it by hand).
        std::function<void(std::chrono::milliseconds delay, std::function<void()> work)> runLater;
    };
    explicit VirtualScreenController(Uses uses, QObject* parent = nullptr);
    ~VirtualScreenController() override;

    // Once: loads the stored screens sorted by serial and joins the display-change handlers
    // (the headless rule). Outside safe mode it also connects every screen marked for
    // launch and applies the headless rule.
    void start();
    bool isStarted() const { return started_; }

    // Whether the system can make virtual displays at all.
    bool canMakeVirtualDisplays() const;

    const std::vector<VirtualScreen>& screens() const { return screens_; }
    // Screen → display id of the connected ones.
    const std::map<Uuid, std::uint32_t>& connected() const { return connected_; }
    // Screen → display switched off after a disconnect (for tests and the diagnostics).
    const std::map<Uuid, std::uint32_t>& lingering() const { return lingering_; }
    const std::optional<Uuid>& headless() const { return headless_; }

    // Appends, stores and connects a new screen. False (nothing added) when no serial is
    // free for it.
    bool add(VirtualScreen screen);
    // True when this call connected the stored screen.
    bool connect(const Uuid& id);
    // Nothing when the screen is not connected.
    void disconnect(const Uuid& id, bool forReplacement);
    // The page's switch: connects or disconnects and records the choice for the next launch.
    void setConnected(bool on, const Uuid& id);
    // Replaces the stored screen of the same id; an invalid record is ignored. Any change
    // besides connectAtLaunch gives the screen a new serial and reconnects a connected one.
    void update(const VirtualScreen& screen);
    // Disconnects the screen and forgets it for good.
    void remove(const Uuid& id);
    void disconnectAll();

    // The headless rule; what the display-change handler runs.
    void checkHeadless();

    // The name of the screen made for a computer without displays.
    static constexpr const char* kHeadlessName = "Vistrel Screen";

signals:
    void screensChanged();
    void connectedChanged();

private:
    void setScreens(std::vector<VirtualScreen> screens);
    void setConnectedMap(std::map<Uuid, std::uint32_t> connected);
    void save(const VirtualScreen& screen);
    bool setEnabled(bool on, DisplayId display);
    void panicKeyChanged();
    void switchOffLater(DisplayId display, const Uuid& id, bool forReplacement);
    VirtualScreen* find(const Uuid& id);

    Uses uses_;
    std::vector<VirtualScreen> screens_;
    std::map<Uuid, std::uint32_t> connected_;
    std::map<Uuid, std::unique_ptr<os::VirtualDisplay>> objects_;
    std::map<Uuid, std::uint32_t> lingering_;
    std::optional<Uuid> headless_;
    bool started_ = false;
};

} // namespace vistrel
