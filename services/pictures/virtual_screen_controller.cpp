/*
 * Keeps the stored list of virtual screens and makes, switches off and replaces the system
 * displays behind them. screens_ is the list, connected_ maps a connected screen to its display,
 * objects_ owns the system objects, and lingering_ remembers displays that outlived their object
 * and were switched off. connect switches a lingering display back on or makes a new one;
 * disconnect releases the object and checks later whether the display really went. Lists and maps
 * are copied, changed and handed to their setters, which signal only real changes. start comes
 * first: it replaces the list with the stored one.
 */
#include "services/pictures/virtual_screen_controller.hpp"

#include <algorithm>

#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include "core/common/log.hpp"
#include "services/displays/change_handler.hpp"
#include "services/displays/display_manager.hpp"
#include "services/safety/panic_guard.hpp"
#include "services/settings/settings_view_model.hpp"

namespace vistrel {

namespace {

// Gives a made display its physical size. A HiDPI screen of 3840 by 2160 pixels is 1920 by 1080
// points, so 441.6 by 248.4 mm.
constexpr double kMillimetersPerPoint = 0.23;

} // namespace

VirtualScreenController::VirtualScreenController(Uses uses, QObject* parent) : QObject(parent), uses_(std::move(uses)) {}

// The system objects go with the controller, and their displays with them.
VirtualScreenController::~VirtualScreenController() = default;

// Later calls do nothing. The change handler is joined before any screen is connected, and in safe
// mode this call connects none.
void VirtualScreenController::start() {
    if (started_) return;
    started_ = true;

    std::vector<VirtualScreen> loaded;
    if (const auto& store = uses_.manager.store()) {
        try {
            for (auto& [key, screen] : store->load<VirtualScreen>(DisplayStore::Table::virtualScreen))
                loaded.push_back(std::move(screen));
        } catch (const std::exception&) {
            loaded.clear(); // an unreadable table starts the list empty
        }
    }
    std::stable_sort(loaded.begin(), loaded.end(),
                     [](const VirtualScreen& a, const VirtualScreen& b) { return a.serial < b.serial; });
    setScreens(std::move(loaded));

    appendWeakChangeHandler(uses_.manager, this, [](VirtualScreenController& self, bool) { self.checkHeadless(); });

    if (uses_.safety && uses_.safety->isSafeMode()) return;
    // The ids are gathered first, because connect emits signals and a receiver may change screens_
    // during the loop.
    std::vector<Uuid> atLaunch;
    for (const auto& s : screens_)
        if (s.connectAtLaunch) atLaunch.push_back(s.id);
    for (const Uuid& id : atLaunch) connect(id);
    // Runs after the launch screens, so a screen that was just connected keeps the headless one
    // from being added.
    checkHeadless();
}

bool VirtualScreenController::canMakeVirtualDisplays() const {
    const auto& apis = uses_.manager.features();
    return apis && apis->canMakeVirtualDisplays();
}

// The pointer goes into screens_ and is void once setScreens replaces the list; copy the screen
// before doing anything that may signal.
VirtualScreen* VirtualScreenController::find(const Uuid& id) {
    auto it = std::find_if(screens_.begin(), screens_.end(), [&](const VirtualScreen& s) { return s.id == id; });
    return it == screens_.end() ? nullptr : &*it;
}

// An equal list is ignored. The new list is in place before the signal, so receivers read the new
// state. Editing screens_ directly would make the comparison useless and lose the signal.
void VirtualScreenController::setScreens(std::vector<VirtualScreen> screens) {
    if (screens == screens_) return;
    screens_ = std::move(screens);
    emit screensChanged();
}

void VirtualScreenController::setConnectedMap(std::map<Uuid, std::uint32_t> connected) {
    if (connected == connected_) return;
    connected_ = std::move(connected);
    emit connectedChanged();
}

void VirtualScreenController::panicKeyChanged() {
    if (uses_.safety) uses_.safety->updatePanicHotKey();
}

// False means only that no serial was free. The screen is listed and saved before it is connected,
// so it stays in the list and the result is true even when connecting fails.
bool VirtualScreenController::add(VirtualScreen screen) {
    // A screen made by a page brings its serial; one made here or whose serial is taken
    // gets the next free one.
    const bool taken = std::any_of(screens_.begin(), screens_.end(), [&](const VirtualScreen& s) { return s.serial == screen.serial; });
    if (screen.serial == 0 || taken) {
        auto serial = VirtualScreen::nextSerial(screens_);
        if (!serial) return false;
        screen.serial = *serial;
    }
    auto list = screens_;
    list.push_back(screen);
    setScreens(std::move(list));
    save(screen);
    connect(screen.id);
    return true;
}

// True only when this call connected the screen; a screen already connected, an unknown id and a
// failed system call all give false.
bool VirtualScreenController::connect(const Uuid& id) {
    if (connected_.count(id)) return false;
    const VirtualScreen* found = find(id);
    if (!found) return false;
    // A copy, since the list may be replaced by receivers of the signals below.
    const VirtualScreen screen = *found;
    if (!canMakeVirtualDisplays()) return false;

    if (auto it = lingering_.find(id); it != lingering_.end()) {
        const DisplayId display = it->second;
        // On failure the lingering entry stays, so the next connect tries the same display again.
        // On success no object is made: objects_ has no entry for this screen, and a later
        // disconnect relies on the delayed switch-off alone.
        if (!setEnabled(true, display)) return false;
        lingering_.erase(it);
        auto map = connected_;
        map[id] = display;
        setConnectedMap(std::move(map));
        panicKeyChanged();
        return true;
    }

    // The system takes modes in pixels; a HiDPI screen's modes are in points.
    const std::int64_t scale = screen.hiDPI ? 2 : 1;
    std::vector<DisplayFeatures::VirtualMode> modes;
    // For a HiDPI screen a mode of 1920 by 1080 points is passed on as 3840 by 2160 pixels;
    // otherwise the numbers go through unchanged.
    for (const auto& m : screen.modes())
        modes.push_back({m.width * scale, m.height * scale, static_cast<double>(m.refreshRate)});
    const double s = static_cast<double>(scale);
    const Size millimeters{static_cast<double>(screen.pixelWidth) / s * kMillimetersPerPoint,
                           static_cast<double>(screen.pixelHeight) / s * kMillimetersPerPoint};
    auto object = uses_.manager.features()->makeVirtualDisplay(screen.name, screen.serial,
                                                           {screen.pixelWidth, screen.pixelHeight}, millimeters, modes,
                                                           screen.hiDPI, screen.hdr);
    if (!object) {
        log::error("virtual screen not made");
        return false;
    }
    const DisplayId display = object->id();
    // The object must live as long as the screen is connected, as releasing it takes the display
    // away.
    objects_[id] = std::move(object);
    auto map = connected_;
    map[id] = display;
    setConnectedMap(std::move(map));
    panicKeyChanged();
    log::info("virtual screen connected as display %u", display);
    return true;
}

// The map changes before the object is released, so receivers of the signal already see the screen
// as disconnected. With forReplacement the old display is not remembered for a later connect.
void VirtualScreenController::disconnect(const Uuid& id, bool forReplacement) {
    auto it = connected_.find(id);
    if (it == connected_.end()) return;
    const DisplayId display = it->second;
    auto map = connected_;
    map.erase(id);
    setConnectedMap(std::move(map));
    objects_.erase(id); // releasing the object asks the system to remove the display
    switchOffLater(display, id, forReplacement);
    panicKeyChanged();
}

// Releasing the object is only a request, so after a delay the display is looked up again: if it
// is gone there is nothing to do, and if it is still online it is switched off by hand.
void VirtualScreenController::switchOffLater(DisplayId display, const Uuid& id, bool forReplacement) {
    QPointer<VirtualScreenController> weak(this);
    auto switchOff = [weak, display, id, forReplacement] {
        // Neither the timer nor runLater is tied to the controller, so it may be gone by now.
        if (!weak) return;
        VirtualScreenController& self = *weak;
        // The same display connected again meanwhile (a lingering one switched back on)
        // must not be switched off under its screen.
        for (const auto& [screen, connectedDisplay] : self.connected_)
            if (connectedDisplay == display) return;
        const auto online = self.uses_.manager.features()->onlineDisplays();
        if (std::find(online.begin(), online.end(), display) == online.end()) return;
        if (!self.setEnabled(false, display)) return;
        // Remembered only if the screen may come back unchanged and has not been connected to
        // another display during the delay.
        if (!forReplacement && !self.connected_.count(id)) self.lingering_[id] = display;
    };
    if (uses_.runLater) uses_.runLater(uses_.switchOffDelay, std::move(switchOff));
    else QTimer::singleShot(uses_.switchOffDelay, std::move(switchOff));
}

// One display per transaction, for this session only. A refused change cancels the transaction, so
// nothing stays half configured; false also covers a missing backend.
bool VirtualScreenController::setEnabled(bool on, DisplayId display) {
    const auto& apis = uses_.manager.features();
    os::Configuration* configuration = apis ? apis->backend().configuration.get() : nullptr;
    if (!configuration) return false;
    auto transaction = configuration->begin();
    if (!transaction) return false;
    if (!transaction->setEnabled(display, on)) {
        transaction->cancel();
        return false;
    }
    return transaction->complete(os::ConfigScope::session);
}

// Also stores the choice for the next launch. The result of connect is not looked at, so a screen
// that could not be connected now is still tried at launch.
void VirtualScreenController::setConnected(bool on, const Uuid& id) {
    if (on) connect(id);
    else disconnect(id, false);
    VirtualScreen* screen = find(id);
    if (!screen || screen->connectAtLaunch == on) return;
    // The copy is edited, not the entry that find returned; otherwise setScreens would compare
    // equal lists and emit nothing.
    auto list = screens_;
    VirtualScreen& changed = *std::find_if(list.begin(), list.end(), [&](const VirtualScreen& s) { return s.id == id; });
    changed.connectAtLaunch = on;
    const VirtualScreen stored = changed;
    setScreens(std::move(list));
    save(stored);
}

// An invalid screen or an unknown id changes nothing. The edit is stored first; a change that
// affects the display then replaces it under a new serial.
void VirtualScreenController::update(const VirtualScreen& screen) {
    if (!screen.isValid()) return;
    auto list = screens_;
    auto it = std::find_if(list.begin(), list.end(), [&](const VirtualScreen& s) { return s.id == screen.id; });
    if (it == list.end()) return;
    VirtualScreen old = *it;
    *it = screen;
    setScreens(list);
    save(screen);

    // Levels out the launch flag before comparing, so that changing only this flag leaves a
    // connected display alone.
    old.connectAtLaunch = screen.connectAtLaunch;
    if (old == screen) return;

    // The system knows a display by its serial: a changed screen comes back as a new one.
    const bool wasConnected = connected_.count(screen.id) > 0;
    disconnect(screen.id, true);
    // Without this, connect would switch the old display back on, with the old size and name,
    // instead of making one from the changed screen.
    lingering_.erase(screen.id);
    VirtualScreen renewed = screen;
    // When no serial is free, the screen keeps the one it has.
    if (auto serial = VirtualScreen::nextSerial(screens_)) renewed.serial = *serial;
    list = screens_;
    *std::find_if(list.begin(), list.end(), [&](const VirtualScreen& s) { return s.id == screen.id; }) = renewed;
    setScreens(std::move(list));
    save(renewed);
    if (wasConnected) connect(screen.id);
}

void VirtualScreenController::remove(const Uuid& id) {
    disconnect(id, false);
    auto list = screens_;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const VirtualScreen& s) { return s.id == id; }), list.end());
    setScreens(std::move(list));
    // A row the database keeps would come back at the next launch: reported like a save.
    VirtualScreen keyOnly;
    // Only the key is needed to remove the row, so a screen with nothing but the id set will do.
    keyOnly.id = id;
    uses_.manager.write("virtual screen removal",
                        [&](const DisplayStore& store) { store.remove(keyOnly.key(), DisplayStore::Table::virtualScreen); });
}

void VirtualScreenController::disconnectAll() {
    // Copied first, because disconnect replaces the map this loop would be walking.
    std::vector<Uuid> ids;
    for (const auto& [id, display] : connected_) ids.push_back(id);
    for (const Uuid& id : ids) disconnect(id, false);
}

void VirtualScreenController::save(const VirtualScreen& screen) {
    uses_.manager.write("virtual screen", [&](const DisplayStore& store) {
        store.save(screen, screen.key(), DisplayStore::Table::virtualScreen);
    });
}

// Runs at start and on display changes. With the setting on, it connects a screen when no real
// display is left, and disconnects that screen when a real one returns. Screens connected by other
// means are left alone, since only headless_ is undone.
void VirtualScreenController::checkHeadless() {
    const auto& displays = uses_.manager.displays();
    // True for an empty list as well, so having no display at all counts as having only virtual
    // ones.
    const bool onlyVirtual = std::all_of(displays.begin(), displays.end(),
                                         [](const DisplayInfo& d) { return d.kind == DisplayKind::virtualDisplay; });
    const bool wanted = uses_.settings && uses_.settings->settings().displaysHeadlessScreen;
    if (onlyVirtual) {
        // Any connected screen already serves as the display. Turning the setting off does not
        // disconnect a headless screen here; that waits for a real display.
        if (!wanted || headless_ || !connected_.empty()) return;
        if (screens_.empty()) {
            VirtualScreen screen;
            screen.id = Uuid::random(*QRandomGenerator::system());
            screen.name = kHeadlessName;
            screen.serial = VirtualScreen::firstSerial;
            screen.pixelWidth = 3840;
            screen.pixelHeight = 2160;
            // The new screen is stored like any other, so it stays in the list after it is
            // disconnected and is used again next time.
            setScreens({screen});
            save(screen);
        }
        const Uuid id = screens_.front().id;
        // Recorded only on success, so after a failure the next display change tries again.
        if (connect(id)) headless_ = id;
        return;
    }
    if (headless_) {
        const Uuid id = *headless_;
        // Cleared before disconnecting, so that receivers of its signals no longer find a headless
        // screen recorded.
        headless_.reset();
        disconnect(id, false);
    }
}

} // namespace vistrel
