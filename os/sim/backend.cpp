// The os/ interfaces over the simulated machine.

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "core/layout/layout_planner.hpp"
#include "os/display/configuration_failure.hpp"

#include "os/sim/machine.hpp"
#include "os/sim/sim_capture.hpp"

namespace vistrel::os::sim {

using Json = nlohmann::json;

namespace {
// A minimal valid EDID base block for a virtual display.
std::vector<std::uint8_t> virtualEdid(const VirtualDisplaySpec& spec) {
    std::vector<std::uint8_t> b(128, 0);
    const std::uint8_t header[8] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::copy(header, header + 8, b.begin());
    b[8] = 0xED; // manufacturer word 0xEDC0, the virtual displays' vendor
    b[9] = 0xC0;
    b[10] = 1;   // product 1, little-endian
    for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<std::uint8_t>(spec.serial >> (8 * i));
    b[17] = 2024 - 1990;
    b[18] = 1;
    b[19] = 4;
    // Display name descriptor in the second slot.
    b[72 + 3] = 0xFC;
    std::size_t n = std::min<std::size_t>(spec.name.size(), 13);
    for (std::size_t i = 0; i < 13; ++i) b[72 + 5 + i] = i < n ? static_cast<std::uint8_t>(spec.name[i]) : (i == n ? 0x0A : 0x20);
    for (int slot : {54, 90, 108}) b[slot + 3] = 0x10;
    unsigned sum = 0;
    for (int i = 0; i < 127; ++i) sum += b[i];
    b[127] = static_cast<std::uint8_t>((256 - sum % 256) % 256);
    return b;
}

} // namespace

class SimDisplaysImpl final : public Displays {
public:
    explicit SimDisplaysImpl(std::shared_ptr<Machine> m) : m_(std::move(m)) {}

    std::vector<DisplayId> online() override { return m_->onlineIds(); }

    std::vector<DisplayId> connected() override {
        std::vector<DisplayId> ids;
        for (const auto& d : m_->displays_)
            if (d.connected) ids.push_back(d.rig.id);
        return ids;
    }

    std::optional<DisplayFacts> facts(DisplayId id) override {
        const SimDisplay* d = m_->display(id);
        if (!d || !d->connected) return std::nullopt;
        return m_->factsOf(*d);
    }

    std::optional<DisplayId> mainDisplay() override { return m_->mainId(); }

    Json info(DisplayId id) override {
        const SimDisplay* d = m_->display(id);
        if (!d || !d->connected) return Json::object();
        Json info = d->rig.info.is_object() ? d->rig.info : Json::object();
        info["IODisplayLocation"] = d->rig.connector;
        if (!info.contains("DisplayProductName") && !d->rig.name.empty())
            info["DisplayProductName"] = {{"en_US", d->rig.name}};
        const auto& e = d->rig.edid;
        if (e.size() >= 128) {
            info["DisplayWeekManufacture"] = e[16];
            info["DisplayYearManufacture"] = static_cast<int>(e[17]) + 1990;
        }
        return info;
    }

    Subscription observe(std::function<void(const DisplayNotice&)> listener) override {
        return subscribe(m_->displayListeners_, std::move(listener));
    }

private:
    std::shared_ptr<Machine> m_;
};

class SimModesImpl final : public Modes {
public:
    explicit SimModesImpl(std::shared_ptr<Machine> m) : m_(std::move(m)) {}

    bool hasRichModes() override { return m_->rig_.richModes; }

    std::optional<std::vector<DisplayModeInfo>> richModes(DisplayId id) override {
        if (!m_->rig_.richModes) return std::nullopt;
        const SimDisplay* d = m_->display(id);
        if (!d || !d->connected) return std::nullopt;
        return d->rig.modes;
    }

    std::vector<DisplayModeInfo> publicModes(DisplayId id) override {
        const SimDisplay* d = m_->display(id);
        if (!d || !d->connected) return {};
        return d->rig.publicModes;
    }

    std::optional<std::int64_t> currentMode(DisplayId id) override {
        const SimDisplay* d = m_->display(id);
        if (!d || !m_->isOnline(*d)) return std::nullopt;
        return d->rig.mode;
    }

private:
    std::shared_ptr<Machine> m_;
};

class SimTransaction final : public ConfigTransaction, public ExplainedTransaction {
public:
    explicit SimTransaction(std::shared_ptr<Machine> m) : m_(std::move(m)) {}

    bool setOrigin(DisplayId id, Point origin) override {
        if (!online(id) || !std::isfinite(origin.x) || !std::isfinite(origin.y)) return false;
        Op op(Op::origin, id);
        op.point = origin;
        ops_.push_back(op);
        return true;
    }
    bool setMirror(DisplayId id, std::optional<DisplayId> source) override {
        if (!online(id)) return false;
        if (source && (*source == id || !online(*source))) return false;
        Op op(Op::mirror, id);
        op.source = source;
        ops_.push_back(op);
        return true;
    }
    bool setMode(DisplayId id, std::int64_t number) override {
        const SimDisplay* d = m_->display(id);
        if (!d || !m_->isOnline(*d) || !m_->modeOf(*d, number)) return false;
        Op op(Op::mode, id);
        op.number = number;
        ops_.push_back(op);
        return true;
    }
    bool setEnabled(DisplayId id, bool enabled) override {
        const SimDisplay* d = m_->display(id);
        if (!d || !d->connected) return false;
        Op op(Op::enabled, id);
        op.flag = enabled;
        ops_.push_back(op);
        return true;
    }
    bool setRotation(DisplayId id, int degrees) override {
        const SimDisplay* d = m_->display(id);
        if (!d || !m_->isOnline(*d) || !d->rig.canRotate) return false;
        if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270) return false;
        Op op(Op::rotation, id);
        op.number = degrees;
        ops_.push_back(op);
        return true;
    }
    bool setMain(DisplayId id) override {
        // One switched on in the same transaction may be named; the plan refuses a main
        // display that stays off.
        const SimDisplay* d = m_->display(id);
        if (!d || !d->connected) return false;
        ops_.push_back(Op(Op::main, id));
        return true;
    }

    bool complete(ConfigScope scope) override {
        if (done_) return false;
        done_ = true;
        auto& M = *m_;
        const auto planned = LayoutPlanner::plan(plannerLayout(), plannerChanges());
        if (!planned.plan) {
            failure_ = planned.refusal;
            return false;
        }
        const LayoutPlanner::Plan& plan = *planned.plan;

        std::map<DisplayId, Point> before;
        for (const auto& d : M.displays_)
            if (M.isOnline(d)) before[d.rig.id] = M.boundsOf(d).origin();
        const auto mainBefore = M.main_;
        for (const auto& p : plan.displays) {
            SimDisplay* d = M.find(p.id);
            d->rig.enabled = p.on;
            if (p.mode) d->rig.mode = p.mode;
            if (p.placed) d->rig.origin = p.origin;
            d->rig.rotation = p.rotation;
            d->rig.mirrorOf = p.mirrorOf;
        }
        M.main_ = plan.main;

        std::set<DisplayId> movedByRequest;
        bool mainAsked = false;
        for (const auto& op : ops_) {
            std::uint32_t flag = 0;
            Json value;
            std::string name;
            switch (op.kind) {
            case Op::origin:
                name = "origin";
                flag = change::moved;
                value = {op.point.x, op.point.y};
                movedByRequest.insert(op.id);
                break;
            case Op::mirror:
                name = "mirror";
                flag = op.source ? change::mirror : change::unmirror;
                value = op.source ? Json(*op.source) : Json();
                break;
            case Op::mode: name = "mode"; flag = change::setMode; value = op.number; break;
            case Op::enabled:
                name = "enabled";
                flag = op.flag ? change::enabled : change::disabled;
                value = op.flag;
                break;
            case Op::rotation: name = "rotation"; flag = change::rotated; value = op.number; break;
            case Op::main:
                name = "main";
                flag = change::setMain;
                value = true;
                mainAsked = true;
                break;
            }
            M.record(name, op.id, value, scope);
            M.queue(DisplayNotice{op.id, change::beginConfiguration});
            M.queue(DisplayNotice{op.id, flag});
        }
        // What the plan moved besides: displays shifted so the main display's corner stays
        // at (0, 0), mirrors that followed their source, a main display handed over.
        for (const auto& p : plan.displays) {
            const SimDisplay* d = M.display(p.id);
            if (!M.isOnline(*d) || movedByRequest.count(p.id)) continue;
            auto was = before.find(p.id);
            if (was != before.end() && was->second != M.boundsOf(*d).origin()) M.queue(DisplayNotice{p.id, change::moved});
        }
        if (!mainAsked && mainBefore != M.main_) M.queue(DisplayNotice{plan.main, change::setMain});
        return true;
    }

    void cancel() override {
        ops_.clear();
        done_ = true;
    }
    std::string failure() const override { return failure_; }

private:
    struct Op {
        enum Kind { origin, mirror, mode, enabled, rotation, main } kind;
        Op(Kind k, DisplayId i) : kind(k), id(i) {}
        DisplayId id = 0;
        Point point;
        std::optional<DisplayId> source;
        std::int64_t number = 0;
        bool flag = false;
    };

    bool online(DisplayId id) const {
        const SimDisplay* d = m_->display(id);
        return d && m_->isOnline(*d);
    }

    // The machine's connected displays as the planner sees them. A display that is off
    // keeps its origin and mode in the rig: it comes back there.
    LayoutPlanner::Layout plannerLayout() const {
        LayoutPlanner::Layout layout;
        layout.main = m_->main_;
        for (const auto& d : m_->displays_) {
            if (!d.connected) continue;
            LayoutPlanner::Display p;
            p.id = d.rig.id;
            p.on = m_->isOnline(d);
            p.mode = d.rig.mode;
            p.origin = d.rig.origin;
            p.rotation = d.rig.rotation;
            p.mirrorOf = d.rig.mirrorOf;
            std::set<std::int64_t> seen;
            for (const auto* list : {&d.rig.modes, &d.rig.publicModes}) {
                for (const auto& m : *list) {
                    if (!seen.insert(m.number).second) continue;
                    p.modes.push_back(m);
                    if (m.isNative && !p.preferredMode) p.preferredMode = m.number;
                }
            }
            layout.displays.push_back(std::move(p));
        }
        return layout;
    }

    std::vector<LayoutPlanner::Change> plannerChanges() const {
        using LayoutPlanner::Change;
        std::vector<Change> changes;
        for (const auto& op : ops_) {
            switch (op.kind) {
            case Op::origin: changes.push_back(Change::moveTo(op.id, op.point)); break;
            case Op::mirror: changes.push_back(Change::mirror(op.id, op.source)); break;
            case Op::mode: changes.push_back(Change::setMode(op.id, op.number)); break;
            case Op::enabled: changes.push_back(Change::enable(op.id, op.flag)); break;
            case Op::rotation: changes.push_back(Change::rotate(op.id, static_cast<int>(op.number))); break;
            case Op::main: changes.push_back(Change::makeMain(op.id)); break;
            }
        }
        return changes;
    }

    std::shared_ptr<Machine> m_;
    std::vector<Op> ops_;
    bool done_ = false;
    std::string failure_;
};

class SimConfigurationImpl final : public Configuration {
public:
    explicit SimConfigurationImpl(std::shared_ptr<Machine> m) : m_(std::move(m)) {}
    std::unique_ptr<ConfigTransaction> begin() override { return std::make_unique<SimTransaction>(m_); }

private:
    std::shared_ptr<Machine> m_;
};

class SimGammaImpl final : public Gamma {
public:
    explicit SimGammaImpl(std::shared_ptr<Machine> m) : m_(std::move(m)) {}

    std::optional<std::size_t> rampSize(DisplayId id) override {
        SimDisplay* d = withRamp(id);
        if (!d) return std::nullopt;
        return d->rampRed.size();
    }
    std::optional<GammaRamp> ramp(DisplayId id) override {
        SimDisplay* d = withRamp(id);
        if (!d) return std::nullopt;
        keepOriginal(*d);
        return GammaRamp{d->rampRed, d->rampGreen, d->rampBlue};
    }
    bool setRamp(DisplayId id, const GammaRamp& ramp) override {
        SimDisplay* d = withRamp(id);
        if (!d) return false;
        auto n = d->rampRed.size();
        if (ramp.red.size() != n || ramp.green.size() != n || ramp.blue.size() != n) return false;
        keepOriginal(*d);
        d->rampRed = ramp.red;
        d->rampGreen = ramp.green;
        d->rampBlue = ramp.blue;
        m_->record("gamma", id, {{"size", n}, {"red", ramp.red.back()}, {"green", ramp.green.back()}, {"blue", ramp.blue.back()}});
        return true;
    }
    bool restore(DisplayId id) override {
        SimDisplay* d = withRamp(id);
        if (!d) return false;
        if (!d->originalRed) return true; // never touched: it shows its original
        auto isZero = [](const std::vector<std::uint16_t>& v) {
            return std::all_of(v.begin(), v.end(), [](std::uint16_t s) { return s == 0; });
        };
        if (isZero(*d->originalRed) && isZero(*d->originalGreen) && isZero(*d->originalBlue)) {
            auto n = d->rampRed.size();
            std::vector<std::uint16_t> identity(n);
            for (std::size_t i = 0; i < n; ++i)
                identity[i] = static_cast<std::uint16_t>(std::lround(65535.0 * static_cast<double>(i) / static_cast<double>(n - 1)));
            d->rampRed = d->rampGreen = d->rampBlue = identity;
        } else {
            d->rampRed = *d->originalRed;
            d->rampGreen = *d->originalGreen;
            d->rampBlue = *d->originalBlue;
        }
        m_->record("gammaRestore", id, true);
        return true;
    }
    void restoreAll() override {
        for (const auto& d : m_->displays_)
            if (d.connected && d.originalRed) restore(d.rig.id);
    }
    bool hasNoEffect() override { return m_->rig_.gammaHasNoEffect; }

private:
    SimDisplay* withRamp(DisplayId id) {
        SimDisplay* d = m_->find(id);
        if (!d || !m_->isOnline(*d) || d->rampRed.size() < 2) return nullptr;
        return d;
    }
    static void keepOriginal(SimDisplay& d) {
        if (d.originalRed) return;
        d.originalRed = d.rampRed;
        d.originalGreen = d.rampGreen;
        d.originalBlue = d.rampBlue;
    }
    std::shared_ptr<Machine> m_;
};

class SimCompositingImpl final : public Compositing {
public:
    explicit SimCompositingImpl(std::shared_ptr<Machine> m) : m_(std::move(m)) {}
    bool translucentWindows() override { return m_->rig_.compositor; }
    // The rig's compositor never comes or goes.
    Subscription observe(std::function<void(bool)>) override { return {}; }

private:
    std::shared_ptr<Machine> m_;
};

class SimBacklightImpl final : public Backlight {
public:
    explicit SimBacklightImpl(std::shared_ptr<Machine> m) : m_(std::move(m)) {}

    bool canChange(DisplayId id) override { return lit(id) != nullptr; }
    std::optional<double> brightness(DisplayId id) override {
        SimDisplay* d = lit(id);
        if (!d) return std::nullopt;
        return d->backlight;
    }
    bool setBrightness(DisplayId id, double level) override {
        SimDisplay* d = lit(id);
        if (!d || !std::isfinite(level)) return false;
        d->backlight = std::clamp(level, 0.0, 1.0);
        m_->record("brightness", id, *d->backlight);
        m_->queueBrightness(id, *d->backlight);
        return true;
    }
    std::optional<double> builtInNits() override {
        for (const auto& d : m_->displays_)
            if (m_->isOnline(d) && d.rig.builtIn() && d.backlight && d.rig.nits) return *d.backlight * *d.rig.nits;
        return std::nullopt;
    }
    Subscription observe(std::function<void(DisplayId, double)> listener) override {
        return subscribe(m_->brightnessListeners_, std::move(listener));
    }

private:
    SimDisplay* lit(DisplayId id) {
        SimDisplay* d = m_->find(id);
        if (!d || !m_->isOnline(*d) || !d->backlight) return nullptr;
        return d;
    }
    std::shared_ptr<Machine> m_;
};

class SimPanelImpl final : public PanelFeatures {
public:
    explicit SimPanelImpl(std::shared_ptr<Machine> m) : m_(std::move(m)) {}

    std::optional<PresetList> presets(DisplayId id) override {
        SimDisplay* d = onlineDisplay(id);
        if (!d || !d->rig.presets) return std::nullopt;
        return d->rig.presets;
    }
    bool activatePreset(DisplayId id, std::int64_t index) override {
        SimDisplay* d = onlineDisplay(id);
        if (!d || !d->rig.presets) return false;
        for (const auto& p : d->rig.presets->all) {
            if (p.index != index) continue;
            d->rig.presets->active = index;
            m_->record("preset", id, index);
            return true;
        }
        return false;
    }
    bool hasHDRModes(DisplayId id) override {
        SimDisplay* d = onlineDisplay(id);
        return d && d->rig.hdrModes;
    }
    std::optional<bool> prefersHDR(DisplayId id) override {
        SimDisplay* d = onlineDisplay(id);
        if (!d) return std::nullopt;
        return d->rig.prefersHDR;
    }
    bool setPrefersHDR(DisplayId id, bool on) override {
        SimDisplay* d = onlineDisplay(id);
        if (!d || !d->rig.prefersHDR) return false;
        const bool changed = *d->rig.prefersHDR != on;
        d->rig.prefersHDR = on;
        m_->record("prefersHDR", id, on);
        // Switching HDR reconfigures the display (another mode depth), on as off: its
        // notice is what colour pause and every other display-change handler wait for.
        if (changed) {
            m_->queue(DisplayNotice{id, change::beginConfiguration});
            m_->queue(DisplayNotice{id, change::setMode});
        }
        return true;
    }
    std::optional<bool> dithering(const std::string& connector) override {
        SimDisplay* d = byConnector(connector);
        if (!d) return std::nullopt;
        return d->rig.dithering;
    }
    bool setDithering(const std::string& connector, bool on) override {
        SimDisplay* d = byConnector(connector);
        if (!d || !d->rig.dithering) return false;
        d->rig.dithering = on;
        m_->record("dithering", d->rig.id, on);
        return true;
    }

private:
    SimDisplay* onlineDisplay(DisplayId id) {
        SimDisplay* d = m_->find(id);
        return d && m_->isOnline(*d) ? d : nullptr;
    }
    SimDisplay* byConnector(const std::string& connector) {
        if (connector.empty()) return nullptr;
        for (auto& d : m_->displays_)
            if (d.connected && d.rig.connector == connector) return &d;
        return nullptr;
    }
    std::shared_ptr<Machine> m_;
};

class SimVirtualDisplay final : public VirtualDisplay {
public:
    SimVirtualDisplay(std::weak_ptr<Machine> m, DisplayId id) : m_(std::move(m)), id_(id) {}
    ~SimVirtualDisplay() override {
        auto m = m_.lock();
        if (!m) return;
        SimDisplay* d = m->find(id_);
        if (!d || !d->connected) return;
        if (m->virtualDisplaysStay_) {
            m->record("virtualDisplayRelease", id_, true);
            return;
        }
        m->unplug(id_);
        m->record("virtualDisplayDestroy", id_, true);
    }
    DisplayId id() const override { return id_; }

private:
    std::weak_ptr<Machine> m_;
    DisplayId id_;
};

class SimVirtualDisplaysImpl final : public VirtualDisplays {
public:
    explicit SimVirtualDisplaysImpl(std::shared_ptr<Machine> m) : m_(std::move(m)) {}

    bool available() override { return m_->rig_.virtualDisplays; }

    std::unique_ptr<VirtualDisplay> create(const VirtualDisplaySpec& spec) override {
        if (!available() || spec.maxPixelsWide <= 0 || spec.maxPixelsHigh <= 0) return nullptr;
        RigDisplay r;
        // The system names a virtual display after its vendor, product and serial: one made
        // again with the serial of one that is gone comes back under the same id.
        r.id = m_->nextFreeId();
        for (auto it = m_->displays_.begin(); it != m_->displays_.end(); ++it) {
            if (it->rig.kind != "virtual" || it->connected || it->rig.edid.size() < 16) continue;
            std::uint32_t serial = 0;
            for (int i = 0; i < 4; ++i) serial |= static_cast<std::uint32_t>(it->rig.edid[12 + i]) << (8 * i);
            if (serial != spec.serial) continue;
            r.id = it->rig.id;
            m_->displays_.erase(it);
            break;
        }
        r.connector = "VIRTUAL-" + std::to_string(r.id);
        r.name = spec.name;
        r.kind = "virtual";
        r.sizeMillimeters = spec.sizeMillimeters;
        std::int64_t number = 1;
        auto addMode = [&](std::int64_t w, std::int64_t h, double rate) {
            DisplayModeInfo mode;
            mode.number = number++;
            mode.pixelWidth = w;
            mode.pixelHeight = h;
            mode.width = spec.hiDPI ? w / 2 : w;
            mode.height = spec.hiDPI ? h / 2 : h;
            mode.isHiDPI = spec.hiDPI;
            mode.refreshRate = rate;
            mode.bitsPerSample = spec.hdr ? 10 : 8;
            if (mode.width > 0 && mode.height > 0) r.modes.push_back(mode);
        };
        for (const auto& m : spec.modes) addMode(m.width, m.height, m.refreshRate);
        if (r.modes.empty()) addMode(spec.maxPixelsWide, spec.maxPixelsHigh, 60);
        if (r.modes.empty()) return nullptr;
        r.modes.front().isNative = true;
        r.publicModes = r.modes;
        r.mode = r.modes.front().number;
        r.gammaSize = 256;
        r.origin = m_->freeSpotRightOfAll();
        // A virtual display reports an EDID like any other, with the virtual vendor.
        r.edid = virtualEdid(spec);
        if (!m_->plug(r)) return nullptr;
        m_->record("virtualDisplayCreate", r.id, {{"name", spec.name}, {"serial", spec.serial}});
        return std::make_unique<SimVirtualDisplay>(m_, r.id);
    }

private:
    std::shared_ptr<Machine> m_;
};

class SimTabletsImpl final : public Tablets {
public:
    explicit SimTabletsImpl(std::shared_ptr<Machine> m) : m_(std::move(m)) {}
    std::vector<Tablet> list() override { return m_->tablets_; }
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

class SimKeepAwake final : public KeepAwake {
public:
    SimKeepAwake(std::weak_ptr<Machine> m, std::string reason) : m_(std::move(m)), reason_(std::move(reason)) {}
    ~SimKeepAwake() override {
        if (auto m = m_.lock()) {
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

class SimColorImpl final : public ColorFeatures {
public:
    explicit SimColorImpl(std::shared_ptr<Machine> m) : m_(std::move(m)) {}
    std::optional<bool> nightLightOn() override { return m_->nightLight_; }
    bool setNightLight(bool on) override {
        if (!m_->nightLight_) return false;
        m_->nightLight_ = on;
        m_->record("nightLight", 0, on);
        return true;
    }
    std::optional<double> nightLightStrength() override { return m_->nightLightStrength_; }
    bool setNightLightStrength(double strength) override {
        if (!m_->nightLightStrength_ || !std::isfinite(strength) || strength < 0 || strength > 1) return false;
        m_->nightLightStrength_ = strength;
        m_->record("nightLightStrength", 0, strength);
        return true;
    }
    std::optional<bool> trueToneOn() override { return m_->trueTone_; }
    bool setTrueTone(bool on) override {
        if (!m_->trueTone_) return false;
        m_->trueTone_ = on;
        m_->record("trueTone", 0, on);
        return true;
    }

private:
    std::shared_ptr<Machine> m_;
};

class SimPointerImpl final : public Pointer {
public:
    explicit SimPointerImpl(std::shared_ptr<Machine> m) : m_(std::move(m)) {}
    std::optional<Point> location() override { return m_->pointer_; }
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
    Subscription observe(std::function<void(SystemEvent)> listener) override {
        return subscribe(m_->systemListeners_, std::move(listener));
    }

private:
    std::shared_ptr<Machine> m_;
};

namespace {
Json frameJson(const Rect& f) { return Json{f.x, f.y, f.width, f.height}; }
} // namespace

class SimEDRSurface final : public ExtendedRangeSurface {
public:
    SimEDRSurface(std::shared_ptr<Machine> m, int number) : m_(std::move(m)), number_(number) {}
    ~SimEDRSurface() override {
        m_->edrSurfaces_.erase(number_);
        m_->record("edrSurfaceEnd", 0, number_);
    }
    void setFrame(const Rect& frame) override {
        auto& s = m_->edrSurfaces_[number_];
        if (s.frame == frame) return;
        s.frame = frame;
        m_->record("edrSurfaceChange", 0, Json{{"surface", number_}, {"frame", frameJson(frame)}});
    }
    void setValue(double value) override {
        auto& s = m_->edrSurfaces_[number_];
        if (s.value == value) return;
        s.value = value;
        m_->record("edrSurfaceChange", 0, Json{{"surface", number_}, {"value", value}});
    }

private:
    std::shared_ptr<Machine> m_;
    int number_;
};

class SimExtendedRangeImpl final : public ExtendedRange {
public:
    explicit SimExtendedRangeImpl(std::shared_ptr<Machine> m) : m_(std::move(m)) {}
    std::optional<double> potentialHeadroom(DisplayId id) override { return m_->potentialHeadroom(id); }
    std::optional<double> currentHeadroom(DisplayId id) override { return m_->currentHeadroom(id); }
    std::unique_ptr<ExtendedRangeSurface> makeSurface(const Rect& frame, double value, bool multiply) override {
        if (!std::isfinite(value) || frame.isEmpty()) return nullptr;
        const int number = m_->nextSurface_++;
        m_->edrSurfaces_[number] = Machine::EDRSurface{frame, value, multiply};
        m_->record("edrSurface", 0,
                   Json{{"surface", number}, {"frame", frameJson(frame)}, {"value", value}, {"multiply", multiply}});
        return std::make_unique<SimEDRSurface>(m_, number);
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

private:
    std::shared_ptr<Machine> m_;
};

std::shared_ptr<Backend> Machine::backend() {
    auto self = shared_from_this();
    auto b = std::make_shared<Backend>();
    b->name = "sim";
    b->displays = std::make_shared<SimDisplaysImpl>(self);
    b->modes = std::make_shared<SimModesImpl>(self);
    b->configuration = std::make_shared<SimConfigurationImpl>(self);
    b->gamma = std::make_shared<SimGammaImpl>(self);
    b->backlight = std::make_shared<SimBacklightImpl>(self);
    b->compositing = std::make_shared<SimCompositingImpl>(self);
    b->panel = std::make_shared<SimPanelImpl>(self);
    if (rig_.virtualDisplays) b->virtualDisplays = std::make_shared<SimVirtualDisplaysImpl>(self);
    if (rig_.tablets) b->tablets = std::make_shared<SimTabletsImpl>(self);
    b->pointer = std::make_shared<SimPointerImpl>(self);
    auto capture = std::make_shared<SimScreenCapture>(self);
    b->capture = capture;
    b->applications = std::make_shared<SimRunningApplications>(capture);
    b->power = std::make_shared<SimPowerImpl>(self);
    b->lightSensor = std::make_shared<SimLightImpl>(self);
    b->color = std::make_shared<SimColorImpl>(self);
    b->events = std::make_shared<SimEventsImpl>(self);
    b->extendedRange = std::make_shared<SimExtendedRangeImpl>(self);
    b->audio = std::make_shared<SimAudioImpl>(self);
    b->windows = std::make_shared<SimWindowsImpl>(self);
    addSystemTools(*b, self);
    return b;
}

} // namespace vistrel::os::sim
