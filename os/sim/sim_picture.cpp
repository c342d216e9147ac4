// The sim picture controls: colour tables, compositing, backlight, panel features, night
// light and true tone, and extended-range surfaces.

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "core/common/clamp01.hpp"
#include "os/sim/backend_parts.hpp"

namespace vistrel::os::sim {

using Json = nlohmann::json;

namespace {

// Builds a straight-line table of n samples from 0 to 65535, rounding each to the nearest step.
// With n = 256, sample 1 is 65535 * 1 / 255 = 257; with n = 3 the table is 0, 32768, 65535. n must
// be at least 2 because the divisor is n - 1; withRamp() turns away displays with shorter tables
// before the gamma methods get here.
std::vector<std::uint16_t> identitySamples(std::size_t n) {
    std::vector<std::uint16_t> identity(n);
    for (std::size_t i = 0; i < n; ++i)
        identity[i] = static_cast<std::uint16_t>(std::lround(65535.0 * static_cast<double>(i) / static_cast<double>(n - 1)));
    return identity;
}

} // namespace

// Keeps no tables of its own: the live ramp and the saved original both sit in the machine's
// SimDisplay. The original is saved lazily, the first time a ramp is read or set, and later calls
// leave it alone, so restore() goes back to the state before the first touch and not to the
// previous setRamp().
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
        // Reading counts as touching the display: a caller that has fetched the ramp can ask for
        // original() afterwards, even if it has not set anything yet.
        keepOriginal(*d);
        return GammaRamp{d->rampRed, d->rampGreen, d->rampBlue};
    }
    bool setRamp(DisplayId id, const GammaRamp& ramp) override {
        SimDisplay* d = withRamp(id);
        if (!d) return false;
        auto n = d->rampRed.size();
        // All three channels must match the display's current table size. As a result the size
        // never changes here, and since withRamp() guarantees at least two samples, the back()
        // calls below always have an element to read.
        if (ramp.red.size() != n || ramp.green.size() != n || ramp.blue.size() != n) return false;
        keepOriginal(*d);
        d->rampRed = ramp.red;
        d->rampGreen = ramp.green;
        d->rampBlue = ramp.blue;
        // The record holds only the table size and the last sample of each channel, enough to tell
        // a dimmed ramp from a full one without storing whole tables.
        m_->record("gamma", id, {{"size", n}, {"red", ramp.red.back()}, {"green", ramp.green.back()}, {"blue", ramp.blue.back()}});
        return true;
    }
    std::optional<GammaRamp> original(DisplayId id) override {
        SimDisplay* d = withRamp(id);
        if (!d || !d->originalRed) return std::nullopt; // never touched: it shows its own
        // keepOriginal() fills the three originals together, so the test of originalRed above also
        // covers green and blue.
        GammaRamp own{*d->originalRed, *d->originalGreen, *d->originalBlue};
        auto isZero = [](const std::vector<std::uint16_t>& v) {
            return std::all_of(v.begin(), v.end(), [](std::uint16_t s) { return s == 0; });
        };
        // A saved table of nothing but zeros would map every input to black, so the identity table
        // is returned in its place. All three channels have to be zero for this; a ramp with only
        // one zero channel is returned as it was saved.
        if (isZero(own.red) && isZero(own.green) && isZero(own.blue)) own.red = own.green = own.blue = identitySamples(own.red.size());
        return own;
    }
    // Puts the saved ramp back, with the same replacement of an all-zero original as original().
    // The saved copy is kept, so restoring twice gives the same ramp and a later setRamp() can be
    // undone as well. An untouched display counts as success but leaves no record.
    bool restore(DisplayId id) override {
        SimDisplay* d = withRamp(id);
        if (!d) return false;
        if (!d->originalRed) return true; // never touched: it shows its original
        auto isZero = [](const std::vector<std::uint16_t>& v) {
            return std::all_of(v.begin(), v.end(), [](std::uint16_t s) { return s == 0; });
        };
        if (isZero(*d->originalRed) && isZero(*d->originalGreen) && isZero(*d->originalBlue)) {
            d->rampRed = d->rampGreen = d->rampBlue = identitySamples(d->rampRed.size());
        } else {
            d->rampRed = *d->originalRed;
            d->rampGreen = *d->originalGreen;
            d->rampBlue = *d->originalBlue;
        }
        m_->record("gammaRestore", id, true);
        return true;
    }
    // Goes through restore() by id, which checks again that the display is online. One that is
    // connected but not online therefore keeps its current ramp, and its saved original stays for
    // a later call.
    void restoreAll() override {
        for (const auto& d : m_->displays_)
            if (d.connected && d.originalRed) restore(d.rig.id);
    }
    bool hasNoEffect() override { return m_->rig_.gammaHasNoEffect; }

private:
    // The gate for every method that works on one display's ramp: null for an unknown id, a
    // display that is not online, or a table with fewer than two samples. The pointer leads into
    // the machine's own display, so writes through it change the simulated state directly.
    SimDisplay* withRamp(DisplayId id) {
        SimDisplay* d = m_->find(id);
        if (!d || !m_->isOnline(*d) || d->rampRed.size() < 2) return nullptr;
        return d;
    }
    // Must run before the live ramp is overwritten. The early return is what protects the first
    // copy: without it, a second setRamp() would save the first caller's ramp as the original.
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

// An empty backlight value means the display has no adjustable backlight, and lit() turns that
// into a null pointer, so reads give nothing and writes are refused.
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
        // NaN and infinities are refused outright, before the level reaches the clamp or the
        // stored state.
        if (!d || !std::isfinite(level)) return false;
        d->backlight = clamp01(level);
        m_->record("brightness", id, *d->backlight);
        // The record and the queued change both carry the stored level after clamping, not the
        // level the caller passed, so listeners agree with what brightness() returns.
        m_->queueBrightness(id, *d->backlight);
        return true;
    }
    // Scales the panel's full brightness by the backlight level: a level of 0.5 on a 500 nit panel
    // gives 250. The first online built-in display that has both values answers; one that lacks
    // either is passed over, not treated as zero.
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

// Reads and writes the features in each display's own rig entry. There an empty optional means the
// feature is missing, and a setter refuses to fill it, so a display cannot gain a feature by being
// set.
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
        // The index is matched against each preset's own index field, not its position in the
        // list. With presets indexed 3 and 7, asking for 7 activates the second one and asking for
        // 1 fails, leaving the active preset as it was.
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
        // Compared before the value is overwritten, because afterwards the difference is lost.
        // Setting the same value again still succeeds and is recorded, but queues no notices.
        const bool changed = *d->rig.prefersHDR != on;
        d->rig.prefersHDR = on;
        m_->record("prefersHDR", id, on);
        // Switching HDR reconfigures the display (another mode depth), on as off: its
        // notice is what colour pause and every other display-change handler wait for.
        if (changed) {
            // The order matters to listeners: the start of the reconfiguration is queued ahead of
            // the mode change it announces.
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
    // Finds a display by connector name and asks only that it is connected, not that it is online
    // as onlineDisplay() does. An empty name is refused first, since it would otherwise match a
    // display whose rig gives no connector.
    SimDisplay* byConnector(const std::string& connector) {
        if (connector.empty()) return nullptr;
        for (auto& d : m_->displays_)
            if (d.connected && d.rig.connector == connector) return &d;
        return nullptr;
    }
    std::shared_ptr<Machine> m_;
};

// These settings belong to the whole machine, so their records use display id 0. As with the panel
// features, an empty optional means the feature is missing: getters pass it on and setters return
// false without filling it.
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
        // Out-of-range strengths are refused, not clamped: 1.2 returns false and the old strength
        // stays. The finite test is needed for NaN, which passes both comparisons because each of
        // them is false for it.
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

namespace {
// A rectangle becomes a four-element array in the order x, y, width, height, the form used in the
// surface records.
Json frameJson(const Rect& f) { return Json{f.x, f.y, f.width, f.height}; }
} // namespace

// A handle to one numbered entry in the machine's edrSurfaces_. It shares ownership of the
// machine, so the entry can still be removed in the destructor however late the handle is
// released. The setters record only real changes: repeating the current frame or value leaves no
// trace.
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
        // Refused before a number is taken, so a failed request leaves neither a record nor a gap
        // in the surface numbers.
        if (!std::isfinite(value) || frame.isEmpty()) return nullptr;
        const int number = m_->nextSurface_++;
        // The entry has to exist before the handle is handed out: the handle's setters look it up
        // with operator[], which would create a blank one if it were absent.
        m_->edrSurfaces_[number] = Machine::EDRSurface{frame, value, multiply};
        m_->record("edrSurface", 0,
                   Json{{"surface", number}, {"frame", frameJson(frame)}, {"value", value}, {"multiply", multiply}});
        return std::make_unique<SimEDRSurface>(m_, number);
    }

private:
    std::shared_ptr<Machine> m_;
};

// All six controls share the one machine, so a change made through any of them is seen by the
// others and lands in the same record.
void addPictureControls(Backend& backend, const std::shared_ptr<Machine>& machine) {
    backend.gamma = std::make_shared<SimGammaImpl>(machine);
    backend.backlight = std::make_shared<SimBacklightImpl>(machine);
    backend.compositing = std::make_shared<SimCompositingImpl>(machine);
    backend.panel = std::make_shared<SimPanelImpl>(machine);
    backend.color = std::make_shared<SimColorImpl>(machine);
    backend.extendedRange = std::make_shared<SimExtendedRangeImpl>(machine);
}

} // namespace vistrel::os::sim
