/*
 * Carries the display services' questions and changes to the matching part of one shared
 * os::Backend. A part that is a null pointer is caught before it is used, so callers see only a
 * missing answer. On the way through, the code shapes the data: rates that are not finite become
 * 0, levels are clamped, and invalid presets, unnamed tablets and oversized virtual modes are
 * dropped. No answer is cached; the backend pointer is the only state, so two calls in a row may
 * disagree when the hardware changes between them.
 */
#include "services/displays/display_features.hpp"

#include <algorithm>
#include <cmath>

#include "core/common/clamp01.hpp"

namespace vistrel {

namespace {

// Backends promise finite rates; a fake or a future backend that breaks the promise must
// not hand the mode queries a rate they cannot compare.
std::vector<DisplayModeInfo> withFiniteRates(std::vector<DisplayModeInfo> modes) {
    // NaN is unequal even to itself and breaks the ordering a sort relies on. The mode stays in
    // the list and only its rate changes: 60, NaN, 120 becomes 60, 0, 120.
    for (auto& m : modes)
        if (!std::isfinite(m.refreshRate)) m.refreshRate = 0;
    return modes;
}

} // namespace

DisplayFeatures::DisplayFeatures(std::shared_ptr<os::Backend> backend) : backend_(std::move(backend)) {
    // With a default backend in place of null, the methods and the reference that backend()
    // returns can dereference backend_ without a test.
    if (!backend_) backend_ = std::make_shared<os::Backend>();
}

std::vector<std::uint32_t> DisplayFeatures::onlineDisplays() const {
    if (!backend_->displays) return {};
    auto ids = backend_->displays->online();
    if (ids.size() > 16) ids.resize(16); // the registry never lists a 17th display
    return ids;
}

std::optional<os::DisplayFacts> DisplayFeatures::facts(DisplayId display) const {
    if (!backend_->displays) return std::nullopt;
    return backend_->displays->facts(display);
}

std::optional<std::uint32_t> DisplayFeatures::mainDisplay() const {
    if (!backend_->displays) return std::nullopt;
    return backend_->displays->mainDisplay();
}

nlohmann::json DisplayFeatures::info(DisplayId display) const {
    if (!backend_->displays) return nlohmann::json::object();
    auto info = backend_->displays->info(display);
    // Callers look keys up in the result, so an answer of null, an array or a bare value becomes
    // an empty object, where a look-up simply misses.
    return info.is_object() ? info : nlohmann::json::object();
}

std::optional<Point> DisplayFeatures::pointerLocation() const {
    if (!backend_->pointer) return std::nullopt;
    return backend_->pointer->location();
}

bool DisplayFeatures::hasRichModes() const {
    // A backend that can list rich modes but has no configuration part also answers false, and
    // modes() then gives nothing without asking it.
    return backend_->modes && backend_->configuration && backend_->modes->hasRichModes();
}

std::optional<std::vector<DisplayModeInfo>> DisplayFeatures::modes(DisplayId display) const {
    if (!hasRichModes()) return std::nullopt;
    auto modes = backend_->modes->richModes(display);
    // A failed query stays distinct from a display without modes: the first gives nothing, the
    // second an empty list.
    if (!modes) return std::nullopt;
    return withFiniteRates(std::move(*modes));
}

std::vector<DisplayModeInfo> DisplayFeatures::publicModes(DisplayId display) const {
    if (!backend_->modes) return {};
    return withFiniteRates(backend_->modes->publicModes(display));
}

std::optional<std::int64_t> DisplayFeatures::currentMode(DisplayId display) const {
    if (!backend_->modes) return std::nullopt;
    return backend_->modes->currentMode(display);
}

bool DisplayFeatures::canChangeBrightness(DisplayId display) const {
    return backend_->backlight && backend_->backlight->canChange(display);
}

std::optional<double> DisplayFeatures::brightness(DisplayId display) const {
    if (!backend_->backlight) return std::nullopt;
    return backend_->backlight->brightness(display);
}

bool DisplayFeatures::setBrightness(DisplayId display, double level) const {
    // An infinite or NaN level is refused, not clamped, so no write reaches the backlight; a
    // finite 1.7 is sent as 1.
    if (!backend_->backlight || !std::isfinite(level)) return false;
    return backend_->backlight->setBrightness(display, clamp01(level));
}

std::optional<double> DisplayFeatures::builtInNits() const {
    if (!backend_->backlight) return std::nullopt;
    return backend_->backlight->builtInNits();
}

bool DisplayFeatures::hasHDRModes(DisplayId display) const {
    return backend_->panel && backend_->panel->hasHDRModes(display);
}

std::optional<bool> DisplayFeatures::prefersHDR(DisplayId display) const {
    if (!backend_->panel) return std::nullopt;
    return backend_->panel->prefersHDR(display);
}

// The RiskyWrite parameter is unnamed because its value is not read. It only obliges the caller to
// have one in hand for the call to compile.
bool DisplayFeatures::setPrefersHDR(bool on, DisplayId display, const RiskyWrite&) const {
    return backend_->panel && backend_->panel->setPrefersHDR(display, on);
}

// A display whose facts are missing, or that is not enabled, counts as unable to rotate, whatever
// its canRotate fact says.
bool DisplayFeatures::canRotate(DisplayId display) const {
    if (!backend_->configuration) return false;
    auto f = facts(display);
    return f && f->enabled && f->canRotate;
}

bool DisplayFeatures::setRotation(int degrees, DisplayId display, const RiskyWrite&) const {
    // This test also establishes that the configuration part exists, which is why begin() is
    // called on it below without a check of its own.
    if (!canRotate(display)) return false;
    auto transaction = backend_->configuration->begin();
    // The angle is passed on as given, so judging a value such as 45 is left to the transaction.
    // complete() is reached only after setRotation() has accepted it.
    if (!transaction || !transaction->setRotation(display, degrees)) return false;
    return transaction->complete(os::ConfigScope::permanent);
}

std::optional<bool> DisplayFeatures::dithering(const std::string& location) const {
    if (!backend_->panel || location.empty()) return std::nullopt;
    return backend_->panel->dithering(location);
}

bool DisplayFeatures::setDithering(bool on, const std::string& location) const {
    if (!backend_->panel || location.empty()) return false;
    return backend_->panel->setDithering(location, on);
}

DisplayFeatures::Presets DisplayFeatures::presets(DisplayId display) const {
    if (!backend_->panel) return {};
    auto list = backend_->panel->presets(display);
    if (!list) return {};
    Presets result;
    for (const auto& p : list->all) {
        // Leaving an entry out does not renumber the rest, because the id is the panel's index and
        // not the position in the result: with index 1 invalid, indexes 0, 1, 2 give the ids 0 and
        // 2. setActivePreset() expects that same index.
        if (!p.valid) continue;
        Preset preset;
        preset.id = p.index;
        preset.name = p.name;
        // Both limits must be given. Limits of 100 and 100 mean fixed; 50 and 100 do not, nor does
        // a lone limit of 100.
        preset.isFixedBrightness = p.hostMinBrightness && p.hostMaxBrightness && *p.hostMinBrightness == *p.hostMaxBrightness;
        result.all.push_back(preset);
    }
    // Copied without the validity filter, so the active id may name a preset that is absent from
    // `all`; a look-up there must allow for a miss.
    result.active = list->active;
    return result;
}

bool DisplayFeatures::setActivePreset(std::int64_t id, DisplayId display) const {
    return backend_->panel && backend_->panel->activatePreset(display, id);
}

std::optional<bool> DisplayFeatures::nightShiftIsOn() const {
    if (!backend_->color) return std::nullopt;
    return backend_->color->nightLightOn();
}

bool DisplayFeatures::setNightShift(bool on) const { return backend_->color && backend_->color->setNightLight(on); }

std::optional<double> DisplayFeatures::nightShiftStrength() const {
    if (!backend_->color) return std::nullopt;
    return backend_->color->nightLightStrength();
}

bool DisplayFeatures::setNightShiftStrength(double value) const {
    if (!backend_->color) return false;
    // Strengths out of range are clamped and still sent, so 1.5 goes out as 1; there is no refusal
    // as in setBrightness().
    return backend_->color->setNightLightStrength(clamp01(value));
}

std::optional<bool> DisplayFeatures::trueToneIsOn() const {
    if (!backend_->color) return std::nullopt;
    return backend_->color->trueToneOn();
}

bool DisplayFeatures::setTrueTone(bool on) const { return backend_->color && backend_->color->setTrueTone(on); }

std::optional<double> DisplayFeatures::ambientLux() const {
    if (!backend_->lightSensor) return std::nullopt;
    return backend_->lightSensor->lux();
}

bool DisplayFeatures::canMakeVirtualDisplays() const {
    return backend_->virtualDisplays && backend_->virtualDisplays->available();
}

std::unique_ptr<os::VirtualDisplay> DisplayFeatures::makeVirtualDisplay(const std::string& name, std::uint32_t serial,
                                                                           PixelSize maxPixels, Size sizeInMillimeters,
                                                                           const std::vector<VirtualMode>& modes,
                                                                           bool hiDPI, bool hdr) const {
    // Covers the null case too: past this line virtualDisplays can be dereferenced for create().
    if (!canMakeVirtualDisplays()) return nullptr;
    os::VirtualDisplaySpec spec;
    spec.name = name;
    spec.serial = serial;
    spec.maxPixelsWide = maxPixels.width;
    spec.maxPixelsHigh = maxPixels.height;
    spec.sizeMillimeters = sizeInMillimeters;
    spec.hiDPI = hiDPI;
    spec.hdr = hdr;
    // Modes keep the order given. A width of 4294967295 passes and 4294967296 does not; create()
    // is called even when no mode is left.
    for (const auto& m : modes) {
        // A size outside 0...2^32-1 is refused: that mode is not made.
        if (m.width < 0 || m.height < 0 || m.width > 0xFFFFFFFFll || m.height > 0xFFFFFFFFll) continue;
        spec.modes.push_back({m.width, m.height, m.refreshRate});
    }
    auto display = backend_->virtualDisplays->create(spec);
    // An object with id 0 counts as a failure and is destroyed here, so callers need to test only
    // the pointer.
    if (!display || display->id() == 0) return nullptr;
    return display;
}

std::vector<DisplayFeatures::Tablet> DisplayFeatures::sidecarDevices() const {
    if (!backend_->tablets) return {};
    std::vector<Tablet> result;
    // The name is the handle setSidecar() takes, so an entry without one could not be addressed
    // and is left out.
    for (const auto& t : backend_->tablets->list())
        if (!t.name.empty()) result.push_back({t.name, t.connected});
    return result;
}

void DisplayFeatures::setSidecar(const std::string& name, bool connected) const {
    if (backend_->tablets) backend_->tablets->setConnected(name, connected);
}

} // namespace vistrel
