// The os/ interfaces over the simulated machine: the small ones here, the display
// configuration, picture controls and virtual displays in sim_*.cpp beside it.

#include <algorithm>

#include "os/sim/backend_parts.hpp"
#include "os/sim/sim_capture.hpp"

namespace vistrel::os::sim {

using Json = nlohmann::json;

// Holds the machine by shared ownership, so it stays alive while a backend still has this part.
// The other parts below do the same.
class SimTabletsImpl final : public Tablets {
public:
    explicit SimTabletsImpl(std::shared_ptr<Machine> m) : m_(std::move(m)) {}
    // Returns a copy, so a caller's list does not follow later connects and disconnects.
    std::vector<Tablet> list() override { return m_->tablets_; }
    // Changes the first tablet with this name and logs it, even when the tablet already was in
    // that state. An unknown name gives false and leaves no record. The 0 passed to record stands
    // where a display id would, as no display is concerned.
    bool setConnected(const std::string& name, bool connected) override {
        for (auto& t : m_->tablets_) {
            if (t.name != name) continue;
            t.connected = connected;
            m_->record("tablet", 0, {{"name", name}, {"connected", connected}});
            return true;
        }
        return false;
    }

private:
    std::shared_ptr<Machine> m_;
};

// The request lasts as long as this object. The machine is held weakly, so a token that outlives
// it does nothing when destroyed.
class SimKeepAwake final : public KeepAwake {
public:
    SimKeepAwake(std::weak_ptr<Machine> m, std::string reason) : m_(std::move(m)), reason_(std::move(reason)) {}
    ~SimKeepAwake() override {
        if (auto m = m_.lock()) {
            // Undoes the increment made in keepDisplaysAwake: with two tokens alive the count is
            // 2, and dropping one leaves 1.
            --m->keepAwakeCount_;
            m->record("keepAwakeEnd", 0, reason_);
        }
    }

private:
    std::weak_ptr<Machine> m_;
    std::string reason_;
};

class SimPowerImpl final : public Power {
public:
    explicit SimPowerImpl(std::shared_ptr<Machine> m) : m_(std::move(m)) {}
    std::optional<BatteryState> battery() override { return m_->battery_; }
    std::optional<ThermalState> thermalState() override { return m_->thermal_; }
    // Null means the rig does not offer keep-awake; nothing is counted or recorded then.
    std::unique_ptr<KeepAwake> keepDisplaysAwake(const std::string& reason) override {
        if (!m_->rig_.keepAwake) return nullptr;
        ++m_->keepAwakeCount_;
        m_->record("keepAwake", 0, reason);
        return std::make_unique<SimKeepAwake>(m_, reason);
    }

private:
    std::shared_ptr<Machine> m_;
};

class SimLightImpl final : public LightSensor {
public:
    explicit SimLightImpl(std::shared_ptr<Machine> m) : m_(std::move(m)) {}
    std::optional<double> lux() override { return m_->lux_; }

private:
    std::shared_ptr<Machine> m_;
};

class SimPointerImpl final : public Pointer {
public:
    explicit SimPointerImpl(std::shared_ptr<Machine> m) : m_(std::move(m)) {}
    std::optional<Point> location() override { return m_->pointer_; }
    // Asking for the current state succeeds without touching the hide counter or the log, so hide,
    // hide, show counts one hide.
    bool setHidden(bool hidden) override {
        if (hidden == m_->pointerHidden_) return true;
        m_->pointerHidden_ = hidden;
        if (hidden) ++m_->pointerHides_;
        m_->recordChange("pointerHidden", 0, hidden);
        return true;
    }

private:
    std::shared_ptr<Machine> m_;
};

class SimEventsImpl final : public SystemEvents {
public:
    explicit SimEventsImpl(std::shared_ptr<Machine> m) : m_(std::move(m)) {}
    // Joins the list that Machine::flushNotices notifies, so the listener hears an event when the
    // queue is drained, not at the moment the machine changes.
    Subscription observe(std::function<void(SystemEvent)> listener) override {
        return subscribe(m_->systemListeners_, std::move(listener));
    }

private:
    std::shared_ptr<Machine> m_;
};

class SimAudioImpl final : public AudioOutput {
public:
    explicit SimAudioImpl(std::shared_ptr<Machine> m) : m_(std::move(m)) {}
    std::optional<AudioOutputInfo> defaultOutput() override { return m_->audioOutput_; }

private:
    std::shared_ptr<Machine> m_;
};

class SimWindowsImpl final : public Windows {
public:
    explicit SimWindowsImpl(std::shared_ptr<Machine> m) : m_(std::move(m)) {}
    std::optional<Rect> focusedWindowFrame() override { return m_->focusedWindow_; }
    // No window system here: the toolkit's own placing stands.
    bool placeOwnWindow(std::uintptr_t, const Rect&) override { return false; }
    std::optional<OwnWindowPlace> ownWindowPlace(std::uintptr_t) override { return std::nullopt; }

private:
    std::shared_ptr<Machine> m_;
};

// Needs a machine already owned by a shared_ptr, as Machine::create gives, because
// shared_from_this throws otherwise. Each call builds a new Backend over the same machine state.
std::shared_ptr<Backend> Machine::backend() {
    auto self = shared_from_this();
    auto b = std::make_shared<Backend>();
    b->name = "sim";
    addDisplayConfiguration(*b, self);
    addPictureControls(*b, self);
    // Without this rig setting the slot is not filled here; tablets follow the same pattern on the
    // next line.
    if (rig_.virtualDisplays) addVirtualDisplays(*b, self);
    if (rig_.tablets) b->tablets = std::make_shared<SimTabletsImpl>(self);
    b->pointer = std::make_shared<SimPointerImpl>(self);
    auto capture = std::make_shared<SimScreenCapture>(self);
    b->capture = capture;
    // Built on the very object placed in the capture slot, so both slots work from one capture.
    b->applications = std::make_shared<SimRunningApplications>(capture);
    b->power = std::make_shared<SimPowerImpl>(self);
    b->lightSensor = std::make_shared<SimLightImpl>(self);
    b->events = std::make_shared<SimEventsImpl>(self);
    b->audio = std::make_shared<SimAudioImpl>(self);
    b->windows = std::make_shared<SimWindowsImpl>(self);
    addSystemTools(*b, self);
    return b;
}

} // namespace vistrel::os::sim
