#pragma once
// The simulated machine: displays with real EDID bytes, modes, backlight, gamma ramps,
// presets, HDR, a light sensor, a battery and the pointer, loaded from a rig. It is the
// `sim` backend of every os/ interface (backend()), and tests steer it through the control
// API below as "another program" or the hardware would.
//
// Main thread only. Notices are queued and delivered from the Qt event loop (a queued call
// on QCoreApplication) or, without an event loop, when the test calls flushNotices().

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "os/backend.hpp"
#include "os/sim/rig.hpp"

namespace vistrel::os::sim {

// One change the program made through an os/ interface. Changes the control API makes
// ("another program", the hardware) are not recorded.
struct ChangeRecord {
    std::uint64_t sequence = 0;
    // "origin", "mirror", "mode", "enabled", "rotation", "main" (configuration, with a scope);
    // "gamma", "gammaRestore", "brightness", "preset", "prefersHDR", "dithering",
    // "nightLight", "nightLightStrength", "trueTone", "virtualDisplayCreate",
    // "virtualDisplayDestroy", "virtualDisplayRelease" (let go of, left online), "tablet",
    // "keepAwake", "keepAwakeEnd", "privileged" (the programs asked to run with administrator
    // rights and whether the user approved), "edrSurface" (made: frame, value, multiply),
    // "edrSurfaceChange", "edrSurfaceEnd".
    std::string operation;
    DisplayId display = 0;          // 0 for changes that concern no display
    nlohmann::json value;           // the new value
    std::optional<ConfigScope> scope;
};

nlohmann::json toJson(const ChangeRecord& change);

class Machine;
// Fills the system-information, privileged and override-folder slots (system_tools.cpp).
void addSystemTools(Backend& backend, const std::shared_ptr<Machine>& machine);

// The state of one display of the machine (connected or not).
struct SimDisplay {
    RigDisplay rig;                 // as described; origin, rotation, mode, mirrorOf, enabled change
    bool connected = true;
    std::optional<double> backlight;
    std::vector<std::uint16_t> rampRed, rampGreen, rampBlue;     // current
    std::optional<std::vector<std::uint16_t>> originalRed, originalGreen, originalBlue; // first seen
};

class Machine : public std::enable_shared_from_this<Machine> {
public:
    static std::shared_ptr<Machine> create(Rig rig);
    // The rig named by VISTREL_RIG, else the default rig. Throws RigError.
    static std::shared_ptr<Machine> fromEnvironment();
    ~Machine();

    // Every os/ interface over this machine; name "sim". The `keys` and `i2c` slots are left
    // empty for their owners to fill (os/keys, os/ddc).
    std::shared_ptr<Backend> backend();

    const Rig& rig() const { return rig_; }

    // For sim sides kept outside this folder (os/appearance/sim_*): records a change the
    // program made through their os/ interface, like the machine's own interfaces do.
    void recordChange(std::string operation, DisplayId display, nlohmann::json value,
                      std::optional<ConfigScope> scope = std::nullopt) {
        record(std::move(operation), display, std::move(value), scope);
    }

    // ---- control API: the world outside the program ----
    // Plugs in a new display (its id and connector must be free) or, by id, a display of the
    // rig that is unplugged. False when that is not possible.
    bool plug(const RigDisplay& display);
    bool plug(DisplayId id);
    bool unplug(DisplayId id);
    // Another program switches the mode / moves the display (global points).
    bool setModeExternally(DisplayId id, std::int64_t modeNumber);
    bool setOriginExternally(DisplayId id, Point origin);
    // The user changes the panel brightness with the machine's own keys.
    bool setBrightnessExternally(DisplayId id, double level);
    void sleep();
    void wake();
    void screensSleep();
    void screensWake();
    // Nothing = the pointer cannot be read.
    void setPointer(std::optional<Point> location);
    // Nothing = no sensor.
    void setLux(std::optional<double> lux);
    void setBattery(std::optional<BatteryState> battery);
    void setTabletConnected(const std::string& name, bool connected);
    // The machine gets hotter or cooler (a thermal-state event follows); nothing = unknown.
    void setThermalState(std::optional<ThermalState> state);
    // The window that has the focus (its frame in global points); nothing = none.
    void setFocusedWindow(std::optional<Rect> frame) { focusedWindow_ = frame; }
    // The sound server's default output; nothing = no sound server.
    void setAudioOutput(std::optional<AudioOutputInfo> output) { audioOutput_ = output; }
    // Whether the user approves the next requests for administrator rights (default yes).
    void setPrivilegedApproves(bool approve) { privilegedApproves_ = approve; }
    bool privilegedApproves() const { return privilegedApproves_; }
    // The folder that stands for the machine's file system root: the rig's "fileRoot", one
    // set here, else a temporary folder made on first use and removed with the machine (or,
    // for a machine that lives as long as the process, when the process exits).
    std::string fileRoot();
    // Any display-reconfiguration notice, as the system might send on its own.
    void postDisplayNotice(DisplayNotice notice);
    // Whether a virtual display stays online after the program lets go of it, as some
    // systems keep one for a while (default: it goes at once).
    void setVirtualDisplaysStay(bool stay) { virtualDisplaysStay_ = stay; }
    bool virtualDisplaysStay() const { return virtualDisplaysStay_; }

    // ---- inspection ----
    const SimDisplay* display(DisplayId id) const;
    std::vector<DisplayId> onlineIds() const;
    std::optional<DisplayId> mainId() const;
    std::optional<Point> pointer() const { return pointer_; }
    // An extended-range surface the program shows (os::ExtendedRange::makeSurface).
    struct EDRSurface {
        Rect frame;
        double value = 1;
        bool multiply = false;
    };
    // Surface number → surface, while it lives.
    const std::map<int, EDRSurface>& edrSurfaces() const { return edrSurfaces_; }
    // The display's potential headroom when online (1 without an extended-range panel); its
    // current headroom is the potential while a non-multiplying surface above 1 lies on it.
    std::optional<double> potentialHeadroom(DisplayId id) const;
    // The panel's headroom changes (another panel in the same place); false for an unknown
    // display or a value below 1.
    bool setPotentialHeadroom(DisplayId id, double headroom);
    std::optional<double> currentHeadroom(DisplayId id) const;
    // Whether the program has the pointer hidden, and how often it hid it.
    bool pointerHidden() const { return pointerHidden_; }
    int pointerHides() const { return pointerHides_; }
    bool asleep() const { return asleep_; }
    int keepAwakeCount() const { return keepAwakeCount_; }
    std::vector<ChangeRecord> changes() const { return {changes_.begin(), changes_.end()}; }
    std::vector<ChangeRecord> changesSince(std::uint64_t sequence) const;
    std::uint64_t lastChangeSequence() const { return nextChange_ - 1; }
    void clearChanges() { changes_.clear(); }
    // A JSON picture of the machine (the control socket's "state").
    nlohmann::json state() const;

    // ---- notices ----
    // Delivers every queued notice now, in order.
    void flushNotices();
    std::size_t pendingNotices() const { return queue_.size(); }

private:
    explicit Machine(Rig rig);
    friend class SimFacade;
    friend class SimDisplaysImpl;
    friend class SimModesImpl;
    friend class SimConfigurationImpl;
    friend class SimTransaction;
    friend class SimGammaImpl;
    friend class SimBacklightImpl;
    friend class SimCompositingImpl;
    friend class SimPanelImpl;
    friend class SimVirtualDisplaysImpl;
    friend class SimVirtualDisplay;
    friend class SimTabletsImpl;
    friend class SimPowerImpl;
    friend class SimKeepAwake;
    friend class SimLightImpl;
    friend class SimColorImpl;
    friend class SimPointerImpl;
    friend class SimEventsImpl;
    friend class SimExtendedRangeImpl;
    friend class SimEDRSurface;
    friend class SimAudioImpl;
    friend class SimWindowsImpl;

    SimDisplay* find(DisplayId id);
    bool isOnline(const SimDisplay& d) const { return d.connected && d.rig.enabled; }
    Rect boundsOf(const SimDisplay& d) const;
    const DisplayModeInfo* modeOf(const SimDisplay& d, std::int64_t number) const;
    DisplayFacts factsOf(const SimDisplay& d) const;
    void record(std::string operation, DisplayId display, nlohmann::json value,
                std::optional<ConfigScope> scope = std::nullopt);
    void queue(DisplayNotice notice);
    void queue(SystemEvent event);
    void queueBrightness(DisplayId id, double level);
    void scheduleFlush();
    // After a display leaves or the main display changes: keep a main display at (0, 0).
    void settleMain();
    void shiftAll(double dx, double dy);
    Point freeSpotRightOfAll() const;
    void initGamma(SimDisplay& d);
    DisplayId nextFreeId() const;

    struct Pending {
        enum class Kind { display, system, brightness } kind;
        DisplayNotice notice;
        SystemEvent event = SystemEvent::didWake;
        DisplayId display = 0;
        double level = 0;
    };

    Rig rig_;
    std::vector<SimDisplay> displays_;       // rig order, then plugged later
    std::optional<DisplayId> main_;
    std::optional<Point> pointer_;
    bool pointerHidden_ = false;
    int pointerHides_ = 0;
    std::optional<double> lux_;
    std::optional<BatteryState> battery_;
    std::optional<ThermalState> thermal_;
    std::optional<Rect> focusedWindow_;
    std::optional<AudioOutputInfo> audioOutput_;
    std::map<int, EDRSurface> edrSurfaces_;
    int nextSurface_ = 1;
    std::optional<bool> nightLight_;
    std::optional<double> nightLightStrength_;
    std::optional<bool> trueTone_;
    std::vector<Tablet> tablets_;
    bool privilegedApproves_ = true;
    bool virtualDisplaysStay_ = false;
    std::optional<std::string> fileRoot_;
    bool madeFileRoot_ = false;
    bool asleep_ = false;
    bool screensAsleep_ = false;
    int keepAwakeCount_ = 0;

    std::deque<ChangeRecord> changes_;
    std::uint64_t nextChange_ = 1;

    std::deque<Pending> queue_;
    bool flushScheduled_ = false;
    std::shared_ptr<ListenerList<DisplayNotice>> displayListeners_;
    std::shared_ptr<ListenerList<SystemEvent>> systemListeners_;
    std::shared_ptr<ListenerList<DisplayId, double>> brightnessListeners_;
    std::shared_ptr<Backend> backend_;
};

} // namespace vistrel::os::sim
