/*
 * Records how the connected displays are set up, stores that as a layout under a signature built
 * from their keys, and turns a stored layout back into system changes. start() loads the stored
 * layouts and hooks check() to display changes, so it has to run before protection can act.
 * check() and restoreNow() both look up the layout for the present set, compare it with current()
 * and hand the resulting operations to perform(). Manual moves take another path: arrange() goes
 * through the safety service, and a kept move starts a timer that ends in saveKept(). The map of
 * layouts and the gave-up flag change through setters that emit a signal when the value differs.
 */
#include "services/layout/layout_guard.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <type_traits>

#include <sys/stat.h>

#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "core/common/geometry.hpp"
#include "core/common/json.hpp"
#include "core/common/log.hpp"
#include "core/common/text.hpp"
#include "os/display/configuration.hpp"
#include "os/display/configuration_failure.hpp"
#include "services/configuration/configuration_controller.hpp"
#include "services/displays/change_handler.hpp"
#include "services/displays/display_manager.hpp"
#include "services/language/app_locale.hpp"
#include "services/modes/mode_controller.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/settings_view_model.hpp"

namespace vistrel {

namespace {

constexpr const char* kLayoutNotSaved = QT_TRANSLATE_NOOP(
    "Vistrel", "The arrangement could not be saved (is the disk full or the data folder read-only?).");

// Accepts the four exact values and does not normalise: 360 and -90 are refused although they
// describe the same positions as 0 and 270.
bool isRightAngle(std::int64_t degrees) { return degrees == 0 || degrees == 90 || degrees == 180 || degrees == 270; }

std::optional<std::int64_t> roundedRate(double rate) {
    if (!std::isfinite(rate)) return std::nullopt; // a rate that is no number records none
    return DisplayModeInfo{.refreshRate = rate}.roundedRate();
}

// "1:0,0;2:-1920,0": identifiers ascending (the map's order), whole points cut toward zero.
std::string originsText(const std::map<std::uint32_t, Point>& origins) {
    std::string text;
    for (const auto& [id, p] : origins) {
        if (!text.empty()) text += ';';
        // The range is tested before the cast because converting a double that int64 cannot hold
        // is undefined. 99.9 becomes "99", -1920.7 becomes "-1920", and a coordinate outside 32
        // bits is written as "0".
        const auto whole = [](double v) { return fitsInt32(v) ? std::to_string(std::int64_t(std::trunc(v))) : std::string("0"); };
        text += std::to_string(id) + ":" + whole(p.x) + "," + whole(p.y);
    }
    return text;
}

} // namespace

bool isColorProfileFile(const std::string& path) {
    if (path.empty() || path.front() != '/') return false;
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file passes. Directories, pipes and
    // devices are turned away before the open below, which could block on a pipe.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    std::ifstream file(path, std::ios::binary);
    std::array<char, 40> header{};
    // The read must deliver all 40 bytes, so a shorter file fails here and the signature test
    // never looks at bytes that were not read.
    if (!file.read(header.data(), header.size())) return false;
    // The length is given explicitly because the header bytes have no terminating zero; bytes 36
    // to 39 are compared.
    return std::string_view(header.data() + 36, 4) == "acsp";
}

LayoutGuard::LayoutGuard(DisplayManager& manager, ModeController& modes, ConfigurationController& configuration,
                         DisplaySafety& safety, SettingsViewModel& settings, QObject* parent)
    : QObject(parent), manager_(manager), modes_(modes), configuration_(configuration), safety_(safety),
      settings_(settings), now_([] { return Clock::now(); }) {
    // Single shot, so one kept arrangement leads to one save. Starting the timer again while it
    // runs restarts the delay, which folds quick successive keeps into one save.
    keepSave_.setSingleShot(true);
    connect(&keepSave_, &QTimer::timeout, this, &LayoutGuard::saveKept);
}

LayoutGuard::~LayoutGuard() = default;

void LayoutGuard::start() {
    // A second call would add a second change handler, and each display change would then run
    // check() twice and use up restore attempts faster.
    if (started_) return;
    started_ = true;
    std::map<std::string, DisplayLayout> loaded;
    if (const auto& store = manager_.store()) {
        try {
            loaded = store->load<DisplayLayout>(DisplayStore::Table::layout);
        } catch (const std::exception&) {
            loaded.clear(); // runs on with nothing saved
        }
    }
    // Set before the handler is joined, so the first check() already finds the loaded layouts. An
    // empty result equals the initial map and emits nothing.
    setLayouts(std::move(loaded));
    appendWeakChangeHandler(manager_, this, [](LayoutGuard& self, bool) { self.check(); });
}

void LayoutGuard::setLayouts(std::map<std::string, DisplayLayout> layouts) {
    // An equal map is dropped without a signal, so callers can pass a modified copy without first
    // working out whether anything changed.
    if (layouts == layouts_) return;
    layouts_ = std::move(layouts);
    emit layoutsChanged();
}

void LayoutGuard::setGaveUp(bool on) {
    if (on == gaveUp_) return;
    gaveUp_ = on;
    emit gaveUpChanged();
}

// ---- the live snapshot

std::vector<DisplayLayout::Placed> LayoutGuard::current() const {
    // Builds the snapshot that is both saved and compared against a saved layout. A value that
    // cannot be read is left at its default in the placement instead of failing the whole
    // snapshot.
    const auto& displays = manager_.displays();
    std::vector<DisplayLayout::Placed> placed;
    placed.reserve(displays.size());
    const auto& apis = *manager_.features();
    for (const auto& d : displays) {
        DisplayLayout::Placed p;
        p.key = d.key;
        p.frame = d.bounds;
        p.isMain = d.isMain;
        p.rotation = d.rotation;
        // The live data names the mirror source by identifier while a layout names displays by
        // key, so the identifier is translated. If the source is not in the list, mirrorOf stays
        // unset.
        if (d.mirrorOf) {
            auto source = std::find_if(displays.begin(), displays.end(), [&](const DisplayInfo& o) { return o.id == *d.mirrorOf; });
            if (source != displays.end()) p.mirrorOf = source->key;
        }
        if (auto mode = modes_.current(d.id)) {
            p.resolution = mode->resolution();
            p.refreshRate = roundedRate(mode->refreshRate);
        }
        if (auto profile = configuration_.customProfile(d.id); profile && profile->isLocalFile())
            p.colorProfile = profile->toLocalFile().toStdString();
        // The preference is recorded just for displays that have HDR modes, which keeps "cannot do
        // HDR" apart from "HDR switched off".
        if (apis.hasHDRModes(d.id)) p.hdr = apis.prefersHDR(d.id);
        placed.push_back(std::move(p));
    }
    return placed;
}

std::string LayoutGuard::currentSignature() const {
    // Layouts are filed under layout.signature() in saveCurrent() and looked up and erased under
    // this string. Both must give the same text for the same displays, or a saved layout would not
    // be found again.
    std::vector<std::string> keys;
    for (const auto& d : manager_.displays()) keys.push_back(d.key);
    return DisplayLayout::signature(std::move(keys));
}

std::optional<DisplayLayout> LayoutGuard::savedForCurrentDisplays() const {
    auto it = layouts_.find(currentSignature());
    if (it == layouts_.end()) return std::nullopt;
    return it->second;
}

// ---- saving

std::optional<std::string> LayoutGuard::saveCurrent() {
    // Returns nothing both on success and when there is no display to save; a returned text means
    // the store refused the write, and then neither the map nor the retry state has been touched.
    DisplayLayout layout = DisplayLayout::capture(current());
    if (layout.items.empty()) return std::nullopt;
    const std::string signature = layout.signature();
    const std::size_t count = layout.items.size();
    // Stored first: a layout the next start would not find is not reported as kept.
    const std::string what = "layout for " + text::counted(count, "display", "displays");
    if (!manager_.write(what, [&](const DisplayStore& store) { store.save(layout, signature, DisplayStore::Table::layout); }))
        return std::string(kLayoutNotSaved);
    // A copy is edited so that setLayouts() can compare it with the old map and decide whether to
    // emit.
    auto next = layouts_;
    next[signature] = layout;
    setLayouts(std::move(next));
    // The user has just chosen a new target, so earlier failed restores no longer count and
    // protection may try again.
    attempts_.succeeded();
    setGaveUp(false);
    log::info(log::Area::layout, "layout saved for %s", text::counted(count, "display", "displays"));
    return std::nullopt;
}

void LayoutGuard::forgetCurrent() {
    // Erasing a signature that has no layout leaves the copy equal to the map, so no signal
    // follows, though the store is still asked to remove the row.
    const std::string signature = currentSignature();
    auto next = layouts_;
    next.erase(signature);
    setLayouts(std::move(next));
    // A row the database keeps would come back at the next launch: reported like a save.
    manager_.write("layout removal", [&](const DisplayStore& store) { store.remove(signature, DisplayStore::Table::layout); });
}

// ---- protection

void LayoutGuard::check() {
    // Runs on each display change, including those that perform() itself causes. The cheap
    // refusals come first: protection off, safe mode, a change still waiting for the user's
    // answer, no layout for this set.
    const AppSettings& settings = settings_.settings();
    if (!settings.displaysProtection.enabled) return;
    if (safety_.isSafeMode()) return;
    // While a confirmation is open the displays differ from the layout on purpose; restoring now
    // would undo the change before the user has answered.
    if (safety_.hasPendingRevert()) return;
    const auto saved = savedForCurrentDisplays();
    if (!saved) return;
    const auto steps = DisplayProtection::steps(*saved, current(), settings.displaysProtection);
    // Nothing left to correct means the last restore held or the displays came back by themselves,
    // so the streak ends and a gave-up state is lifted.
    if (steps.empty()) {
        attempts_.succeeded();
        setGaveUp(false);
        return;
    }
    // Attempts are judged by layout signature and time. Once refused, the flag makes sure the
    // notice is logged a single time, however many display changes follow.
    if (!attempts_.shouldTry(saved->signature(), now_())) {
        if (!gaveUp_) {
            setGaveUp(true);
            log::notice(log::Area::layout, "layout protection stopped: the system keeps changing it");
        }
        return;
    }
    log::info(log::Area::layout, "layout differs: %s to put it back", text::counted(steps.size(), "step", "steps"));
    // The answer is not used here: if the layout still differs at the next display change, check()
    // runs again and counts a further attempt.
    perform(steps);
}

std::optional<std::string> LayoutGuard::restoreNow() {
    const auto saved = savedForCurrentDisplays();
    if (!saved) return std::nullopt;
    // operations() takes no protection settings, unlike the steps() call in check(), so aspects
    // the user left out of protection are restored too. The retry count is not consulted either.
    auto failure = perform(saved->operations(current()));
    if (failure) log::error(log::Area::layout, "saved layout not put back: %s", *failure);
    return failure;
}

// ---- applying

std::unique_ptr<os::ConfigTransaction> LayoutGuard::beginTransaction() const {
    // Answers null when the backend has no configuration part, so each caller tests the result
    // before using it.
    const auto& configuration = manager_.features()->backend().configuration;
    return configuration ? configuration->begin() : nullptr;
}

// Origins, modes and new mirrors are collected in one shared transaction that is completed after
// the loop, so the system applies them together. Ending a mirror uses its own transaction, and
// rotation, HDR and colour profiles are applied directly, all during the loop. Steps whose display
// is gone are skipped without counting as a failure.
std::optional<std::string> LayoutGuard::perform(const std::vector<DisplayLayout::Operation>& operations) {
    const auto& apis = *manager_.features();
    std::optional<std::string> failure;
    // Keeps the first refusal and ignores later ones. The fixed sentence stands in when the
    // transaction gives no reason, so a refusal is never returned as an empty text.
    auto refused = [&](const os::ConfigTransaction& t) {
        if (failure) return;
        const std::string why = os::failureOf(t);
        failure = why.empty() ? std::string("the system refused the configuration") : why;
    };
    std::unique_ptr<os::ConfigTransaction> shared;
    bool sharedBegun = false;
    bool changed = false;
    // Begun at the first step that needs it, so a list without such steps opens no transaction.
    // sharedBegun is separate from the pointer so that a failed begin is not tried again for each
    // further step.
    auto sharedTransaction = [&]() -> os::ConfigTransaction* {
        if (!sharedBegun) {
            sharedBegun = true;
            shared = beginTransaction();
        }
        return shared.get();
    };

    for (const auto& operation : operations) {
        std::visit(
            [&](const auto& step) {
                using T = std::decay_t<decltype(step)>;
                if constexpr (std::is_same_v<T, DisplayLayout::Arrange>) {
                    std::map<std::uint32_t, Point> moves;
                    for (const auto& [key, origin] : step.origins) {
                        // Keys are resolved to the identifiers of this moment. Displays that are
                        // missing and origins beyond 32 bits drop out one by one; the others are
                        // still moved.
                        auto display = manager_.display(std::string_view(key));
                        if (display && fitsInt32(origin.x) && fitsInt32(origin.y)) moves[display->id] = origin;
                    }
                    if (moves.empty()) return;
                    auto* t = sharedTransaction();
                    if (!t) return;
                    for (const auto& [id, origin] : moves) {
                        t->setOrigin(id, Point{std::trunc(origin.x), std::trunc(origin.y)});
                        changed = true;
                    }
                } else {
                    auto display = manager_.display(std::string_view(step.key));
                    if (!display) return;
                    const DisplayId id = display->id;
                    if constexpr (std::is_same_v<T, DisplayLayout::StopMirroring>) {
                        // Completed at once and not added to the shared transaction, so the
                        // display already stands on its own when the modes and origins collected
                        // there are applied.
                        auto own = beginTransaction();
                        if (!own) return;
                        if (!own->setMirror(id, std::nullopt)) own->cancel();
                        else if (!own->complete(os::ConfigScope::permanent)) refused(*own);
                    } else if constexpr (std::is_same_v<T, DisplayLayout::Rotate>) {
                        // A damaged layout may ask for any angle; the system takes right angles only.
                        if (!isRightAngle(step.degrees) || !apis.canRotate(id)) return;
                        // The cast to int cannot lose anything because the right-angle test above
                        // leaves four small values.
                        safety_.applyByRule(
                            [&](const RiskyWrite& leave) { return apis.setRotation(int(step.degrees), id, leave); });
                    } else if constexpr (std::is_same_v<T, DisplayLayout::SetMode>) {
                        const auto list = modes_.modes(id);
                        const auto now = modes_.current(id);
                        // The layout's own rate wins, then the rate in use, then 60. With no
                        // stored rate and a display running at 120, the search below is made with
                        // 120.
                        const double rate = step.refreshRate ? double(*step.refreshRate)
                                                             : (now && std::isfinite(now->refreshRate) ? now->refreshRate : 60.0);
                        auto mode = DisplayModes::mode(step.resolution, rate, list);
                        if (!mode) return;
                        auto* t = sharedTransaction();
                        // changed is set just when the transaction took the mode. If this was the
                        // sole shared step and it was refused, the transaction is cancelled after
                        // the loop.
                        if (t && t->setMode(id, mode->number)) changed = true;
                    } else if constexpr (std::is_same_v<T, DisplayLayout::Mirror>) {
                        auto target = manager_.display(std::string_view(step.of));
                        if (!target) return;
                        auto* t = sharedTransaction();
                        if (!t) return;
                        t->setMirror(id, target->id);
                        changed = true;
                    } else if constexpr (std::is_same_v<T, DisplayLayout::SetColorProfile>) {
                        // A step without a path skips the file test and passes an empty optional
                        // on; a path that fails the test leaves the present profile as it is.
                        if (step.path && !isColorProfileFile(*step.path)) return;
                        configuration_.setProfile(step.path ? std::optional<QUrl>(QUrl::fromLocalFile(QString::fromStdString(*step.path)))
                                                            : std::nullopt,
                                                  id);
                    } else if constexpr (std::is_same_v<T, DisplayLayout::SetHDR>) {
                        if (apis.hasHDRModes(id))
                            safety_.applyByRule(
                                [&](const RiskyWrite& leave) { return apis.setPrefersHDR(step.on, id, leave); });
                    }
                }
            },
            operation);
    }

    // A begun transaction has to be ended either way: cancelled when nothing was recorded in it,
    // otherwise completed permanently so that the restored layout outlasts the session.
    if (shared) {
        if (!changed) shared->cancel();
        else if (!shared->complete(os::ConfigScope::permanent)) refused(*shared);
    }
    return failure;
}

// ---- manual arrangement

bool LayoutGuard::move(const std::map<std::uint32_t, Point>& origins, const RiskyWrite&) {
    auto t = beginTransaction();
    if (!t) return false;
    // An origin that does not fit 32 bits leaves that display out while the rest move; fractions
    // are cut, so 1440.8 becomes 1440.
    for (const auto& [id, origin] : origins)
        if (fitsInt32(origin.x) && fitsInt32(origin.y)) t->setOrigin(id, Point{std::trunc(origin.x), std::trunc(origin.y)});
    return t->complete(os::ConfigScope::permanent);
}

void LayoutGuard::arrange(const std::map<std::uint32_t, Point>& origins) {
    // Taken for every known display, not just those in `origins`, because moving one display can
    // shift others and a revert has to put those back too.
    std::map<std::uint32_t, Point> previous;
    for (const auto& d : manager_.displays()) previous[d.id] = d.bounds.origin();

    const QString title = AppLocale::localized("The displays were rearranged");
    // Made of the display set and the wanted origins, so asking for the same arrangement twice
    // gives the same text: "arrange:", the set's signature, then for example ":1:0,0;2:-1920,0".
    const QString signature = QString::fromStdString("arrange:" + currentSignature() + ":" + originsText(origins));
    // The confirmation may be answered after this object is gone, so its callbacks hold a guarded
    // pointer and their own copy of the old origins. The outer function captures by reference and
    // must run before arrange() returns.
    QPointer<LayoutGuard> self(this);
    safety_.change([&](const RiskyWrite& leave) -> std::optional<Confirmation> {
        move(origins, leave);
        return Confirmation{title, signature,
                            [self, previous](const RiskyWrite& leave) { return self && self->move(previous, leave); },
                            [self](const RiskyWrite&) {
                                if (self) self->keepSave_.start(kKeepSaveDelay);
                            }};
    });
}

void LayoutGuard::flushSaves() {
    // Stopping the timer first keeps it from firing later and saving a second time; with no save
    // pending this does nothing.
    if (!keepSave_.isActive()) return;
    keepSave_.stop();
    saveKept();
}

void LayoutGuard::saveKept() {
    // The registry reads the new bounds first: a kept arrangement takes a moment to settle.
    manager_.refresh();
    // Updates a layout the user already has and never creates one: keeping an arrangement is not
    // by itself a request to have it protected.
    if (savedForCurrentDisplays()) (void)saveCurrent(); // a failure is logged
}

} // namespace vistrel
