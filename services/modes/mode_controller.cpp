/*
 * Lists the modes of each display, finds the one in use and switches modes through system
 * transactions. Lists come from the rich source when there is one, otherwise from the public one,
 * and are cached until a display change clears them; that clearing depends on start() having been
 * called. set() and setTogether() run inside the safety service: a mode is first written for the
 * session, and the returned confirmation carries one callback that writes the old mode back and
 * one that makes the new mode permanent. All switches end in write(), which checks the mode
 * against the current list and advances the revision after completing.
 */
#include "services/modes/mode_controller.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include <QPointer>

#include "core/common/text.hpp"
#include "core/common/log.hpp"
#include "services/displays/display_features.hpp"
#include "services/displays/display_manager.hpp"
#include "services/safety/display_safety.hpp"

namespace vistrel {

namespace {

const char* flag(bool value) { return value ? "true" : "false"; }

// "<width>x<height>:<hiDPI>:<rounded rate>" of a mode, for confirmation signatures.
std::string modeSignature(const DisplayModeInfo& mode) {
    // A 1920 by 1080 HiDPI mode at 59.94 that rounds to 60 gives "1920x1080:true:60". The mode
    // number is left out, as the system may assign it anew.
    return std::to_string(mode.width) + "x" + std::to_string(mode.height) + ":" + flag(mode.isHiDPI) + ":" +
           std::to_string(mode.roundedRate());
}

// The same mode as far as a display change can tell: a number the system may hand out
// again for another mode must not be taken for the old one.
bool sameMode(const DisplayModeInfo& a, const DisplayModeInfo& b) {
    // The number alone is not enough, so both sizes and the HiDPI flag must match as well. The
    // refresh rate is not compared.
    return a.number == b.number && a.width == b.width && a.height == b.height && a.pixelWidth == b.pixelWidth &&
           a.pixelHeight == b.pixelHeight && a.isHiDPI == b.isHiDPI;
}

} // namespace

ModeController::ModeController(DisplayManager& manager, DisplaySafety& safety, QObject* parent)
    : QObject(parent), manager_(manager), safety_(safety) {}

ModeController::~ModeController() = default;

DisplayFeatures& ModeController::features() const { return *manager_.features(); }

bool ModeController::hasRichModes() const { return features().hasRichModes(); }

void ModeController::advanceRevision() {
    // Raised before the signal, so a slot that reads the revision sees the new value.
    ++revision_;
    emit revisionChanged();
}

void ModeController::start() {
    // Guards against a second handler, which would clear the cache and advance the revision twice
    // per display change.
    if (started_) return;
    started_ = true;
    QPointer<ModeController> self(this);
    manager_.appendChangeHandler([self](bool) {
        if (!self) return;
        // The cache goes first: a slot answering revisionChanged may call modes() at once and must
        // not receive the old list.
        self->cache_.clear();
        self->advanceRevision();
    }, staticMetaObject.className());
}

std::vector<DisplayModeInfo> ModeController::modes(DisplayId display) {
    // An empty list counts as cached too, so a display without modes is not queried again on each
    // call.
    if (auto it = cache_.find(display); it != cache_.end()) return it->second;
    std::vector<DisplayModeInfo> list;
    if (hasRichModes()) {
        // The rich source is the one source while it exists: a display it cannot list
        // shows no modes until the next display change.
        if (auto rich = features().modes(display)) list = std::move(*rich);
    } else {
        list = publicModes(display);
    }
    cache_[display] = list;
    return list;
}

std::vector<DisplayModeInfo> ModeController::publicModes(DisplayId display) {
    auto list = features().publicModes(display);
    // The public list has no variable-rate flags and always 8 bits per sample.
    for (auto& m : list) {
        // HiDPI is derived from the sizes: 1920 points backed by 3840 pixels is HiDPI, 1920 backed
        // by 1920 is not.
        m.isHiDPI = m.width < m.pixelWidth;
        m.isVariableRate = false;
        m.isProMotion = false;
        m.bitsPerSample = 8;
    }
    return list;
}

std::optional<DisplayModeInfo> ModeController::current(DisplayId display) {
    // The list may come from the cache, but the number is read from the system on each call, so a
    // switch shows up without clearing the cache. No number, a negative one or one absent from the
    // list all answer nothing.
    const auto list = modes(display);
    const auto number = features().currentMode(display);
    if (!number || *number < 0) return std::nullopt;
    auto it = std::find_if(list.begin(), list.end(), [&](const DisplayModeInfo& m) { return m.number == *number; });
    if (it == list.end()) return std::nullopt;
    return *it;
}

std::optional<bool> ModeController::showsNotch(const DisplayInfo& display) {
    auto now = current(display.id);
    if (!now) return std::nullopt;
    const auto list = modes(display.id);
    auto twin = DisplayModes::notchTwin(*now, list);
    if (!twin) return std::nullopt;
    // The twin is the counterpart of the current mode. If it is lower, the current mode is the one
    // that includes the strip beside the notch: at height 982 with a twin of 945 the answer is
    // true, the other way round false.
    return twin->height < now->height;
}

std::map<std::uint32_t, Point> ModeController::origins() const {
    std::map<std::uint32_t, Point> placed;
    // Disabled displays and those mirroring another are left out, as they hold no place of their
    // own that a revert could restore.
    for (const DisplayId id : features().onlineDisplays())
        if (const auto f = features().facts(id); f && f->enabled && !f->mirrorOf) placed[id] = f->bounds.origin();
    return placed;
}

// Checks the mode, records it in a transaction, adds the given origins and completes. Each early
// exit after begin() cancels the transaction, and false means that nothing was completed.
bool ModeController::write(const DisplayModeInfo& mode, DisplayId display, bool permanently, const RiskyWrite&,
                           const std::map<std::uint32_t, Point>& origins) {
    // Never force a mode the display does not offer now (after a display change the
    // display may be another one, or show other modes).
    const auto list = modes(display);
    if (std::none_of(list.begin(), list.end(), [&](const DisplayModeInfo& m) { return sameMode(m, mode); })) {
        log::notice("mode %ld is not a mode of %u now", mode.number, display);
        return false;
    }

    const auto& backend = features().backend();
    if (!backend.configuration) return false;
    auto transaction = backend.configuration->begin();
    if (!transaction) return false;

    bool recorded = false;
    if (hasRichModes()) {
        // Checked before the number is handed over, since a value beyond 32 bits could be narrowed
        // into the number of a different mode.
        if (mode.number < std::numeric_limits<std::int32_t>::min() ||
            mode.number > std::numeric_limits<std::int32_t>::max()) {
            transaction->cancel();
            return false;
        }
        recorded = transaction->setMode(display, mode.number);
    }
    // Reached without a rich source, and also when the transaction refused the rich number. The
    // second try is made just if the public list holds the same number.
    if (!recorded) {
        const auto publicList = publicModes(display);
        const bool listed = std::any_of(publicList.begin(), publicList.end(),
                                        [&](const DisplayModeInfo& m) { return m.number == mode.number; });
        if (!listed || !transaction->setMode(display, mode.number)) {
            transaction->cancel();
            return false;
        }
    }
    // Recorded in the same transaction as the mode, so size and position change together and the
    // displays do not pass through an arrangement in between.
    for (const auto& [id, origin] : origins) transaction->setOrigin(id, origin);
    // Session scope is for changes the user has not yet confirmed; permanent scope is used once
    // they are kept.
    const bool completed = transaction->complete(permanently ? os::ConfigScope::permanent : os::ConfigScope::session);
    // Advanced even when completing failed, so that readers look at the real state again instead
    // of assuming the old one.
    advanceRevision();
    return completed;
}

bool ModeController::showing(const DisplayModeInfo& mode, DisplayId display) {
    // Compares numbers only, which is enough to tell whether the display has since been switched
    // to something else.
    const auto now = current(display);
    return now && now->number == mode.number;
}

std::string ModeController::shownName(const DisplayInfo& display) const {
    auto profile = manager_.profile(display);
    // A name set in the profile wins; an unset or empty one falls back to the system's.
    if (profile.name && !profile.name->empty()) return *profile.name;
    return display.systemName;
}

bool ModeController::set(const DisplayModeInfo& mode, const DisplayInfo& display) {
    const auto previous = current(display.id);
    // Without a known current mode there would be nothing to revert to, so the switch is declined;
    // choosing the mode already shown is declined as well, before the safety service is involved.
    if (!previous || previous->number == mode.number) return false;

    const QString title = QString::fromStdString(shownName(display) + ": " + mode.resolution().label() + ", " +
                                                 std::to_string(mode.roundedRate()) + " Hz");
    const QString signature = QString::fromStdString("mode:" + display.key + ":" + modeSignature(mode));
    QPointer<ModeController> self(this);
    const DisplayId id = display.id;
    return safety_.change([&](const RiskyWrite& leave) -> std::optional<Confirmation> {
        // A change still waiting for its answer stays on screen under this one.
        const auto old = current(id);
        if (!old || old->number == mode.number) return std::nullopt;
        // Must be taken before the write: a new size can push neighbouring displays aside, and the
        // revert needs the places they had.
        const auto placed = origins();
        const auto began = std::chrono::steady_clock::now();
        if (!write(mode, id, false, leave)) {
            log::error("mode %ld not set on %u", mode.number, id);
            return std::nullopt;
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
        log::info("mode %ldx%ld set in %.*f ms", mode.width, mode.height, 0, ms);
        return Confirmation{
            title, signature,
            [self, old = *old, id, placed](const RiskyWrite& leave) {
                // Still session scope: the old mode was not replaced permanently, so putting it
                // back needs no permanent write. The saved origins go along with it.
                return self && self->write(old, id, false, leave, placed);
            },
            [self, mode, id](const RiskyWrite& leave) {
                // Made permanent just if the display still shows this mode; otherwise a late
                // answer would overwrite a switch made in the meantime.
                if (self && self->showing(mode, id)) self->write(mode, id, true, leave);
            }};
    });
}

// Switches several displays under one confirmation. Displays that already show their mode or have
// no known mode are passed over, and a display that refuses is logged and left out while the
// others go on.
bool ModeController::setTogether(const std::vector<Change>& changes, const QString& title,
                                 std::function<void()> willRevert) {
    struct Switched {
        DisplayModeInfo previous;
        DisplayModeInfo mode;
        DisplayId id = 0;
        std::string key;
    };
    // Nothing to switch: nothing pending is kept either.
    if (std::none_of(changes.begin(), changes.end(), [&](const Change& change) {
            const auto previous = current(change.display.id);
            return previous && previous->number != change.mode.number;
        }))
        return false;
    QPointer<ModeController> self(this);
    return safety_.change([&](const RiskyWrite& leave) -> std::optional<Confirmation> {
        std::vector<Switched> switched;
        // Read once before the first write, since after it the positions may already have shifted.
        const auto placed = origins();
        for (const auto& change : changes) {
            const auto previous = current(change.display.id);
            if (!previous || previous->number == change.mode.number) continue;
            if (!write(change.mode, change.display.id, false, leave)) {
                log::error("mode %ld not set on %u", change.mode.number, change.display.id);
                continue;
            }
            switched.push_back({*previous, change.mode, change.display.id, change.display.key});
        }
        // With no successful switch there is nothing to confirm or revert, so no confirmation is
        // returned.
        if (switched.empty()) return std::nullopt;

        log::info("%s switched together", text::counted(switched.size(), "display", "displays"));

        std::vector<std::string> parts;
        for (const auto& s : switched) parts.push_back(s.key + ":" + modeSignature(s.mode));
        // Sorted so that the same set of switches gives the same signature whatever order the
        // caller listed them in.
        std::sort(parts.begin(), parts.end());
        std::string signature = "modes:";
        for (std::size_t i = 0; i < parts.size(); ++i) signature += (i ? "," : "") + parts[i];

        return Confirmation{
            title, QString::fromStdString(signature),
            [self, switched, placed, willRevert](const RiskyWrite& leave) {
                // Called before the test on self, so the caller's own clean-up happens even when
                // this controller no longer exists.
                if (willRevert) willRevert();
                if (!self) return false;
                bool all = true;
                // The origins go with the last write only, when the other displays are back at
                // their old sizes; set earlier, they could be shifted again by the next size
                // change. With three displays the first two writes carry an empty map. &= does not
                // short-circuit, so a failed display does not stop the rest.
                for (std::size_t i = 0; i < switched.size(); ++i)
                    all &= self->write(switched[i].previous, switched[i].id, false, leave,
                                       i + 1 == switched.size() ? placed : decltype(placed){});
                return all;
            },
            [self, switched](const RiskyWrite& leave) {
                if (!self) return;
                // Each display is judged separately: one that was switched again since is skipped
                // while the others are made permanent.
                for (const auto& s : switched)
                    if (self->showing(s.mode, s.id)) self->write(s.mode, s.id, true, leave);
            }};
    });
}

bool ModeController::isFavorite(const DisplayResolution& resolution, const DisplayInfo& display) const {
    const auto favorites = manager_.profile(display).favoriteModes;
    return std::find(favorites.begin(), favorites.end(), resolution) != favorites.end();
}

void ModeController::toggleFavorite(const DisplayResolution& resolution, const DisplayInfo& display) {
    manager_.updateProfile(display, [&](DisplayProfile& profile) {
        auto& favorites = profile.favoriteModes;
        auto it = std::find(favorites.begin(), favorites.end(), resolution);
        // New favorites go to the end and removal closes the gap, so the positions used by
        // setFavorite() move: after removing the first of three, index 0 names the former second.
        if (it != favorites.end()) {
            favorites.erase(it);
        } else {
            favorites.push_back(resolution);
        }
    });
}

void ModeController::setFavorite(int index, const DisplayInfo& display) {
    const auto favorites = manager_.profile(display).favoriteModes;
    // The sign is tested before the cast, because -1 turned into an unsigned size would be a huge
    // number.
    if (index < 0 || static_cast<std::size_t>(index) >= favorites.size()) return;
    const auto now = current(display.id);
    const double rate = now ? now->refreshRate : 60.0;
    const auto list = modes(display.id);
    auto mode = DisplayModes::mode(favorites[static_cast<std::size_t>(index)], rate, list);
    if (!mode) return;
    set(*mode, display);
}

std::optional<DisplayModeInfo> ModeController::textSizeMatch(const DisplayInfo& display, const DisplayInfo& reference,
                                                             double tolerance) {
    auto widthMillimeters = [this](DisplayId id) -> double {
        auto facts = features().facts(id);
        return facts && facts->sizeMillimeters ? facts->sizeMillimeters->width : 0.0;
    };
    const double referenceWidth = widthMillimeters(reference.id);
    const double displayWidth = widthMillimeters(display.id);
    // Written as negated comparisons so that NaN is refused along with zero, the value used when
    // the physical size is unknown.
    if (!(referenceWidth > 0) || !(displayWidth > 0)) return std::nullopt;
    // At 90 or 270 degrees the width in points runs along the panel's physical height, so it
    // cannot be divided by the width in millimetres. 0 and 180 pass.
    if (!(reference.bounds.width > 0) || reference.rotation % 180 != 0 || display.rotation % 180 != 0)
        return std::nullopt;
    const auto now = current(display.id);
    if (!now) return std::nullopt;
    // Points per millimetre on the reference: 1920 points over 600 mm is 3.2, so a panel 300 mm
    // wide needs 960 points for text of the same size.
    const double density = reference.bounds.width / referenceWidth;
    const auto list = modes(display.id);
    auto resolution = DisplayModes::resolution(density, displayWidth, *now, list, tolerance);
    if (!resolution) return std::nullopt;
    // The present refresh rate is asked for, so that matching the text size does not aim at a
    // different rate.
    return DisplayModes::mode(*resolution, now->refreshRate, list);
}

} // namespace vistrel
