/*
 * Keeps the state of a simulated computer and changes it the way hardware or the system would. The
 * constructor copies a rig into live state; later changes edit that state at once and queue
 * notices, which reach the listeners when flushNotices runs, from the Qt event loop or by a direct
 * call. Changes to which displays are online, or where they lie, end in settleMain, which keeps
 * the main display online and at the origin. Apart from the notices, record keeps a numbered log
 * of changes, and state gives a JSON snapshot of the whole.
 */
#include "os/sim/machine.hpp"

#include <stdlib.h>

#include <filesystem>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <set>

#include <QCoreApplication>
#include <QMetaObject>

#include "core/common/clamp01.hpp"
#include "core/common/log.hpp"

namespace vistrel::os::sim {

using Json = nlohmann::json;

Json toJson(const ChangeRecord& change) {
    Json j = {{"sequence", change.sequence}, {"operation", change.operation}, {"display", change.display},
              {"value", change.value}};
    // The key is left out when the change has no scope.
    if (change.scope) j["scope"] = *change.scope == ConfigScope::session ? "session" : "permanent";
    return j;
}

namespace {

// The temporary file roots made by the machines of this process. The application's machine
// lives as long as the process (its object graph is never taken down), so a destructor alone
// would leave its folder behind: what is still here when the process exits is removed then.
class MadeRoots {
public:
    static MadeRoots& shared() {
        // Never destroyed: the exit handler below may run after static destructors.
        static MadeRoots* const roots = new MadeRoots;
        return *roots;
    }
    void add(const std::string& path) {
        std::lock_guard lock(mutex_);
        // The exit handler is registered with the first folder, so a process that makes none gets
        // no handler, and further folders do not add a second one.
        if (!registered_) {
            registered_ = true;
            std::atexit([] { MadeRoots::shared().removeAll(); });
        }
        paths_.insert(path);
    }
    // Removes one folder and forgets it.
    void remove(const std::string& path) {
        std::lock_guard lock(mutex_);
        // Errors are dropped because a destructor calls this. The path is forgotten even when the
        // removal failed.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        paths_.erase(path);
    }

private:
    void removeAll() {
        std::lock_guard lock(mutex_);
        for (const auto& path : paths_) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
        paths_.clear();
    }

    std::mutex mutex_;
    std::set<std::string> paths_;
    bool registered_ = false;
};

// Needs a size of at least 2, which initGamma checks, since size - 1 is the divisor. With 256
// entries the step is 65535 / 255 = 257, so entry 1 is 257 and entry 255 is 65535.
std::vector<std::uint16_t> identityRamp(std::size_t size) {
    std::vector<std::uint16_t> ramp(size);
    for (std::size_t i = 0; i < size; ++i)
        ramp[i] = static_cast<std::uint16_t>(std::lround(65535.0 * static_cast<double>(i) / static_cast<double>(size - 1)));
    return ramp;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Machine

Machine::Machine(Rig rig)
    : rig_(std::move(rig)),
      displayListeners_(std::make_shared<ListenerList<DisplayNotice>>()),
      systemListeners_(std::make_shared<ListenerList<SystemEvent>>()),
      brightnessListeners_(std::make_shared<ListenerList<DisplayId, double>>()) {
    for (const auto& r : rig_.displays) {
        SimDisplay d;
        d.rig = r;
        // Connection and backlight get live fields of their own; settings such as mode and origin
        // are changed in the display's copy of the rig.
        d.connected = r.connected;
        d.backlight = r.backlight;
        initGamma(d);
        displays_.push_back(std::move(d));
    }
    pointer_ = rig_.pointer;
    lux_ = rig_.lux;
    audioOutput_ = rig_.audioOutput;
    battery_ = rig_.battery;
    nightLight_ = rig_.nightLight;
    // A strength given in the rig is dropped when the rig has no night light.
    nightLightStrength_ = rig_.nightLight ? rig_.nightLightStrength : std::nullopt;
    trueTone_ = rig_.trueTone;
    if (rig_.tablets) tablets_ = *rig_.tablets;
    main_ = rig_.main;
    // The rig's main display is only a wish: it is replaced if it is not online. The displays must
    // be in place before this call.
    settleMain();
    queue_.clear(); // the starting state is no change
}

// Removes just a folder this machine made itself; a root named by the rig is left in place.
Machine::~Machine() {
    if (madeFileRoot_ && fileRoot_) MadeRoots::shared().remove(*fileRoot_);
}

// Settled on first need and then reused: the rig's root if it has one, otherwise a new temporary
// folder. If none can be made the result is empty, and the next call tries again.
std::string Machine::fileRoot() {
    if (!fileRoot_) fileRoot_ = rig_.fileRoot;
    if (!fileRoot_) {
        std::error_code error;
        auto base = std::filesystem::temp_directory_path(error);
        if (error) base = "/tmp";
        std::string pattern = (base / "vistrel-sim-root-XXXXXX").string();
        // mkdtemp writes the chosen suffix over the X characters in place, so afterwards pattern
        // holds the real path.
        if (mkdtemp(pattern.data())) {
            fileRoot_ = pattern;
            madeFileRoot_ = true;
            MadeRoots::shared().add(pattern);
        } else {
            return {};
        }
    }
    return *fileRoot_;
}

// Shared ownership matters beyond lifetime: backend and scheduleFlush both get their pointer from
// the owning shared_ptr.
std::shared_ptr<Machine> Machine::create(Rig rig) { return std::shared_ptr<Machine>(new Machine(std::move(rig))); }

std::shared_ptr<Machine> Machine::fromEnvironment() {
    const char* path = std::getenv("VISTREL_RIG");
    // A variable that is set but empty counts as unset and gives the default rig.
    if (path && *path) return create(loadRig(path));
    return create(defaultRig());
}

// Also runs on every plug, so a reconnected display starts again with a straight ramp and no saved
// originals. A size below 2 means no gamma table and leaves the ramps empty.
void Machine::initGamma(SimDisplay& d) {
    if (d.rig.gammaSize >= 2) {
        d.rampRed = d.rampGreen = d.rampBlue = identityRamp(d.rig.gammaSize);
    } else {
        d.rampRed.clear();
        d.rampGreen.clear();
        d.rampBlue.clear();
    }
    d.originalRed.reset();
    d.originalGreen.reset();
    d.originalBlue.reset();
}

// Finds unplugged displays too, so callers test connected or isOnline themselves. Null for an
// unknown id.
SimDisplay* Machine::find(DisplayId id) {
    for (auto& d : displays_)
        if (d.rig.id == id) return &d;
    return nullptr;
}

const SimDisplay* Machine::display(DisplayId id) const {
    for (const auto& d : displays_)
        if (d.rig.id == id) return &d;
    return nullptr;
}

// Gives at most 16 ids in the order of displays_; further online displays are left out.
std::vector<DisplayId> Machine::onlineIds() const {
    std::vector<DisplayId> ids;
    for (const auto& d : displays_)
        if (isOnline(d) && ids.size() < 16) ids.push_back(d.rig.id);
    return ids;
}

std::optional<DisplayId> Machine::mainId() const { return main_; }

// Searches modes before publicModes, so an entry in modes wins when a number is in both.
const DisplayModeInfo* Machine::modeOf(const SimDisplay& d, std::int64_t number) const {
    for (const auto& m : d.rig.modes)
        if (m.number == number) return &m;
    for (const auto& m : d.rig.publicModes)
        if (m.number == number) return &m;
    return nullptr;
}

// Empty for a display that is not online, and of zero size when the current mode number is
// unknown.
Rect Machine::boundsOf(const SimDisplay& d) const {
    if (!isOnline(d)) return {};
    const DisplayModeInfo* m = modeOf(d, d.rig.mode);
    double w = m ? static_cast<double>(m->width) : 0;
    double h = m ? static_cast<double>(m->height) : 0;
    // A quarter turn swaps the sides: 1920 by 1080 at 90 degrees takes up 1080 by 1920.
    if (d.rig.rotation == 90 || d.rig.rotation == 270) std::swap(w, h);
    Point origin = d.rig.origin;
    // A mirroring display takes its source's origin but keeps its own size. If the source is not
    // online, its own origin counts.
    if (d.rig.mirrorOf) {
        if (const SimDisplay* source = display(*d.rig.mirrorOf); source && isOnline(*source))
            origin = source->rig.origin;
    }
    return {origin.x, origin.y, w, h};
}

DisplayFacts Machine::factsOf(const SimDisplay& d) const {
    DisplayFacts f;
    f.id = d.rig.id;
    f.connector = d.rig.connector;
    f.name = d.rig.name;
    f.setEdid(d.rig.edid);
    f.builtIn = d.rig.builtIn();
    f.enabled = d.rig.enabled;
    f.bounds = boundsOf(d);
    f.rotation = d.rig.rotation;
    if (d.rig.mirrorOf) {
        const SimDisplay* source = display(*d.rig.mirrorOf);
        // Reported only while both ends are online, which matches when boundsOf follows the
        // source.
        if (source && isOnline(*source) && isOnline(d)) f.mirrorOf = d.rig.mirrorOf;
    }
    f.canRotate = d.rig.canRotate;
    f.sizeMillimeters = d.rig.sizeMillimeters;
    // These compare one string, so at most one flag is true, and any other kind sets none.
    f.isTV = d.rig.kind == "tv";
    f.isAirPlay = d.rig.kind == "airPlay";
    f.isSidecar = d.rig.kind == "sidecar";
    f.isVirtual = d.rig.kind == "virtual";
    return f;
}

void Machine::record(std::string operation, DisplayId display, Json value, std::optional<ConfigScope> scope) {
    ChangeRecord c;
    // Numbers keep rising while old records are dropped, so a reader can tell from a gap that it
    // missed some.
    c.sequence = nextChange_++;
    c.operation = std::move(operation);
    c.display = display;
    c.value = std::move(value);
    c.scope = scope;
    changes_.push_back(std::move(c));
    // The record is for tests and the control socket; keep it bounded in a long run.
    while (changes_.size() > 10000) changes_.pop_front();
}

// Display, system and brightness notices share one queue, so listeners of different kinds are told
// in the order things happened.
void Machine::queue(DisplayNotice notice) {
    Pending p{Pending::Kind::display, notice};
    queue_.push_back(p);
    scheduleFlush();
}

void Machine::queue(SystemEvent event) {
    Pending p{Pending::Kind::system, {}};
    p.event = event;
    queue_.push_back(p);
    scheduleFlush();
}

void Machine::queueBrightness(DisplayId id, double level) {
    Pending p{Pending::Kind::brightness, {}};
    p.display = id;
    p.level = level;
    queue_.push_back(p);
    scheduleFlush();
}

void Machine::postDisplayNotice(DisplayNotice notice) { queue(notice); }

void Machine::scheduleFlush() {
    // One pending flush serves all notices queued before it runs, so a burst of changes posts a
    // single event.
    if (flushScheduled_) return;
    auto* app = QCoreApplication::instance();
    // Expired while the constructor runs, since no shared_ptr owns the machine yet. The flag then
    // stays false, so a later notice can still schedule.
    std::weak_ptr<Machine> weak = weak_from_this();
    if (!app || weak.expired()) return; // without an event loop tests call flushNotices()
    flushScheduled_ = true;
    // Queued, so listeners run after the changing call has returned. The weak capture lets a
    // machine destroyed in the meantime simply be skipped.
    QMetaObject::invokeMethod(
        app,
        [weak] {
            if (auto machine = weak.lock()) machine->flushNotices();
        },
        Qt::QueuedConnection);
}

void Machine::flushNotices() {
    // Cleared before the listeners run, so a notice they queue may schedule a flush of its own.
    // The loop below delivers such notices as well, and that later flush may find nothing to do.
    flushScheduled_ = false;
    while (!queue_.empty()) {
        // Copied and taken off before notifying, because a listener may add to the queue while it
        // runs.
        Pending p = queue_.front();
        queue_.pop_front();
        switch (p.kind) {
        case Pending::Kind::display: displayListeners_->notify(p.notice); break;
        case Pending::Kind::system: systemListeners_->notify(p.event); break;
        case Pending::Kind::brightness: brightnessListeners_->notify(p.display, p.level); break;
        }
    }
}

// Moves connected displays even when they are not online, to keep the layout together, but
// announces just the online ones. Unplugged displays keep their old origin.
void Machine::shiftAll(double dx, double dy) {
    if (dx == 0 && dy == 0) return;
    for (auto& d : displays_) {
        if (!d.connected) continue;
        d.rig.origin.x += dx;
        d.rig.origin.y += dy;
        if (isOnline(d)) queue(DisplayNotice{d.rig.id, change::moved});
    }
}

// Keeps the current main display while it is online. Otherwise it takes the first online display
// that mirrors nothing, then any online one, then none, and moves the layout so that the choice
// lies at (0, 0). Example: with the main display unplugged and the next one at (1920, 0), that one
// becomes main and all connected displays move by -1920.
void Machine::settleMain() {
    const SimDisplay* main = main_ ? display(*main_) : nullptr;
    if (!main || !isOnline(*main)) {
        main = nullptr;
        for (const auto& d : displays_)
            if (isOnline(d) && !d.rig.mirrorOf) { main = &d; break; }
        if (!main)
            for (const auto& d : displays_)
                if (isOnline(d)) { main = &d; break; }
        main_ = main ? std::optional<DisplayId>(main->rig.id) : std::nullopt;
        if (main) queue(DisplayNotice{main->rig.id, change::setMain});
    }
    // The offsets go by value, which matters because shiftAll changes this very origin during its
    // loop.
    if (main) shiftAll(-main->rig.origin.x, -main->rig.origin.y);
}

// Starts from 0, so displays lying wholly left of the origin still give x = 0. With one display
// ending at 1920 and another at 4480, the spot is (4480, 0).
Point Machine::freeSpotRightOfAll() const {
    double right = 0;
    for (const auto& d : displays_)
        if (isOnline(d)) right = std::max(right, boundsOf(d).maxX());
    return {right, 0};
}

// Counts unplugged displays too, so their ids are not handed out again. Ids start at 256; with 1
// and 300 known, the next is 301.
DisplayId Machine::nextFreeId() const {
    DisplayId id = 0x100;
    for (const auto& d : displays_) id = std::max<DisplayId>(id, d.rig.id + 1);
    return id;
}

// An id is refused even when its owner is unplugged, but a connector only while a connected
// display uses it, so another display can take a freed connector.
bool Machine::plug(const RigDisplay& display) {
    for (const auto& d : displays_)
        if (d.rig.id == display.id || (d.connected && d.rig.connector == display.connector)) return false;
    SimDisplay d;
    d.rig = display;
    d.connected = true;
    d.backlight = display.backlight;
    initGamma(d);
    displays_.push_back(std::move(d));
    // Queued before settleMain, so listeners hear of the arrival before any move or change of main
    // display that follows from it.
    queue(DisplayNotice{display.id, change::added});
    settleMain();
    return true;
}

// Reconnects a known display with the mode, origin and backlight it had; just the gamma tables
// start afresh. Its connector may have been taken in the meantime, hence the check.
bool Machine::plug(DisplayId id) {
    SimDisplay* d = find(id);
    if (!d || d->connected) return false;
    for (const auto& other : displays_)
        if (other.connected && other.rig.connector == d->rig.connector) return false;
    d->connected = true;
    initGamma(*d);
    queue(DisplayNotice{id, change::added});
    settleMain();
    return true;
}

bool Machine::unplug(DisplayId id) {
    SimDisplay* d = find(id);
    if (!d || !d->connected) return false;
    // Read before connected is cleared, since isOnline would no longer tell.
    bool wasOnline = isOnline(*d);
    d->connected = false;
    queue(DisplayNotice{id, change::removed});
    // Displays that mirrored it stand on their own again.
    for (auto& other : displays_) {
        if (other.rig.mirrorOf == id) {
            other.rig.mirrorOf.reset();
            if (isOnline(other)) queue(DisplayNotice{other.rig.id, change::unmirror});
        }
    }
    // If the display was already offline, the set of online displays is unchanged and the main
    // display can stay.
    if (wasOnline) settleMain();
    return true;
}

// Sets the number alone. The size follows from it in boundsOf, and neighbouring displays are not
// moved to fit.
bool Machine::setModeExternally(DisplayId id, std::int64_t number) {
    SimDisplay* d = find(id);
    if (!d || !isOnline(*d) || !modeOf(*d, number)) return false;
    d->rig.mode = number;
    queue(DisplayNotice{id, change::beginConfiguration});
    queue(DisplayNotice{id, change::setMode});
    return true;
}

bool Machine::setOriginExternally(DisplayId id, Point origin) {
    SimDisplay* d = find(id);
    if (!d || !isOnline(*d)) return false;
    d->rig.origin = origin;
    queue(DisplayNotice{id, change::beginConfiguration});
    queue(DisplayNotice{id, change::moved});
    // Moving the main display therefore moves the others: put at (100, 0), it ends at (0, 0) again
    // and the rest shift by -100.
    settleMain();
    return true;
}

// Listeners get the clamped level, so 1.4 is stored and announced as 1. Non-finite values and
// displays without a backlight are refused.
bool Machine::setBrightnessExternally(DisplayId id, double level) {
    SimDisplay* d = find(id);
    if (!d || !isOnline(*d) || !d->backlight || !std::isfinite(level)) return false;
    d->backlight = clamp01(level);
    queueBrightness(id, *d->backlight);
    return true;
}

// The machine's sleep and the screens' sleep are separate flags; setting one does not touch the
// other.
void Machine::sleep() {
    asleep_ = true;
    queue(SystemEvent::willSleep);
}

void Machine::wake() {
    asleep_ = false;
    queue(SystemEvent::didWake);
}

void Machine::screensSleep() {
    screensAsleep_ = true;
    queue(SystemEvent::screensDidSleep);
}

void Machine::screensWake() {
    screensAsleep_ = false;
    queue(SystemEvent::screensDidWake);
}

// Queues no event, and neither does setLux, so a change is seen at the next read. The battery and
// thermal setters do announce theirs.
void Machine::setPointer(std::optional<Point> location) { pointer_ = location; }

void Machine::setLux(std::optional<double> lux) { lux_ = lux; }

void Machine::setBattery(std::optional<BatteryState> battery) {
    battery_ = battery;
    queue(SystemEvent::powerSourceChanged);
}

void Machine::setThermalState(std::optional<ThermalState> state) {
    thermal_ = state;
    queue(SystemEvent::thermalStateChanged);
}

std::optional<double> Machine::potentialHeadroom(DisplayId id) const {
    const SimDisplay* d = display(id);
    if (!d || !isOnline(*d)) return std::nullopt;
    // An online display with no headroom in its rig counts as 1, while an unknown or offline one
    // has no value.
    return d->rig.edrHeadroom.value_or(1.0);
}

bool Machine::setPotentialHeadroom(DisplayId id, double headroom) {
    SimDisplay* d = find(id);
    // Written as a negated comparison so that NaN is refused too; headroom < 1 would let it
    // through.
    if (!d || !(headroom >= 1)) return false;
    d->rig.edrHeadroom = headroom;
    return true;
}

// Rises to the potential value while a non-multiplying surface brighter than 1 overlaps the
// display, and is 1 otherwise.
std::optional<double> Machine::currentHeadroom(DisplayId id) const {
    const SimDisplay* d = display(id);
    auto potential = potentialHeadroom(id);
    if (!d || !potential) return std::nullopt;
    const Rect b = boundsOf(*d);
    for (const auto& [n, surface] : edrSurfaces_) {
        const Rect& f = surface.frame;
        // The comparisons are strict, so touching edges do not count: a surface starting at x =
        // 1920 is outside a display that ends there.
        const bool inside = f.x < b.maxX() && f.maxX() > b.x && f.y < b.maxY() && f.maxY() > b.y;
        if (inside && !surface.multiply && surface.value > 1) return potential;
    }
    return 1.0;
}

// Sets all tablets with this name and writes no record, unlike the backend's setConnected, which
// stops at the first match and logs it.
void Machine::setTabletConnected(const std::string& name, bool connected) {
    for (auto& t : tablets_)
        if (t.name == name) t.connected = connected;
}

// Strictly greater, so passing 5 gives the records from 6 on.
std::vector<ChangeRecord> Machine::changesSince(std::uint64_t sequence) const {
    std::vector<ChangeRecord> out;
    for (const auto& c : changes_)
        if (c.sequence > sequence) out.push_back(c);
    return out;
}

// Lists unplugged displays as well. Most absent values appear as null.
Json Machine::state() const {
    Json displays = Json::array();
    for (const auto& d : displays_) {
        Rect b = boundsOf(d);
        Json j = {{"id", d.rig.id},
                  {"connector", d.rig.connector},
                  {"name", d.rig.name},
                  {"kind", d.rig.kind},
                  {"connected", d.connected},
                  {"enabled", d.rig.enabled},
                  {"online", isOnline(d)},
                  {"main", main_ == d.rig.id},
                  {"bounds", {b.x, b.y, b.width, b.height}},
                  {"rotation", d.rig.rotation},
                  {"mode", d.rig.mode}};
        j["mirrorOf"] = d.rig.mirrorOf ? Json(*d.rig.mirrorOf) : Json();
        j["brightness"] = d.backlight ? Json(*d.backlight) : Json();
        j["prefersHDR"] = d.rig.prefersHDR ? Json(*d.rig.prefersHDR) : Json();
        j["activePreset"] = d.rig.presets && d.rig.presets->active ? Json(*d.rig.presets->active) : Json();
        j["dithering"] = d.rig.dithering ? Json(*d.rig.dithering) : Json();
        displays.push_back(std::move(j));
    }
    // The keepAwake value is the number of live keep-awake tokens.
    Json s = {{"displays", displays}, {"asleep", asleep_}, {"screensAsleep", screensAsleep_},
              {"keepAwake", keepAwakeCount_}};
    s["pointer"] = pointer_ ? Json{pointer_->x, pointer_->y} : Json();
    s["pointerHidden"] = pointerHidden_;
    s["lux"] = lux_ ? Json(*lux_) : Json();
    s["nightLight"] = nightLight_ ? Json(*nightLight_) : Json();
    s["trueTone"] = trueTone_ ? Json(*trueTone_) : Json();
    // With no battery the key is missing rather than null.
    if (battery_)
        s["battery"] = {{"level", battery_->level}, {"charging", battery_->charging},
                        {"externalPower", battery_->onExternalPower}};
    Json tablets = Json::array();
    for (const auto& t : tablets_) tablets.push_back({{"name", t.name}, {"connected", t.connected}});
    s["tablets"] = tablets;
    Json surfaces = Json::array();
    for (const auto& [n, surface] : edrSurfaces_)
        surfaces.push_back({{"frame", {surface.frame.x, surface.frame.y, surface.frame.width, surface.frame.height}},
                            {"value", surface.value},
                            {"multiply", surface.multiply}});
    s["edrSurfaces"] = surfaces;
    // Indexed by the enum's numeric value, so the names have to stay in the order of the
    // ThermalState enumerators.
    static constexpr const char* kThermal[] = {"nominal", "fair", "serious", "critical"};
    s["thermal"] = thermal_ ? Json(kThermal[static_cast<int>(*thermal_)]) : Json();
    s["focusedWindow"] = focusedWindow_ ? Json{focusedWindow_->x, focusedWindow_->y, focusedWindow_->width,
                                               focusedWindow_->height}
                                        : Json();
    s["audioOutput"] = audioOutput_ ? Json(audioOutput_->name) : Json();
    return s;
}

} // namespace vistrel::os::sim
