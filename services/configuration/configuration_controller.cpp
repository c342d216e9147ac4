/*
 * Applies one-shot display changes and gives the confirmed ones a way back. Main display,
 * mirroring, rotation and HDR changes run their guards first, then write inside a callback passed
 * to safety_.change; that callback returns a title, a signature and a revert closure, or nothing
 * when the write was refused. Main display and mirroring revert through a snapshot taken just
 * before the write, while rotation and HDR write a single value back. Arrangement writes are
 * transactions that begin, queue steps, then complete or cancel. Presets and colour profiles are
 * written directly, and two maps carry state between calls: the brightness left before a fixed
 * preset and the arrangement left before a mirror.
 */
#include "services/configuration/configuration_controller.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include <QCollator>
#include <QLocale>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include "core/common/clamp01.hpp"
#include "core/common/geometry.hpp"
#include "os/appearance/appearance.hpp"
#include "os/backend.hpp"
#include "services/brightness/brightness_controller.hpp"
#include "services/displays/display_features.hpp"
#include "services/displays/display_manager.hpp"
#include "services/language/app_locale.hpp"
#include "services/safety/display_safety.hpp"

namespace vistrel {

namespace {

// Puts the names into the "%@" places of a localized text, in order.
QString fill(const QString& pattern, const QStringList& names) {
    // The search resumes after each replaced place, so a "%@" inside a display's own name is left
    // as it is. With "%@ mirrors %@" and the names A and B, the places are found at 0 and 11 and
    // the result is "A mirrors B". Surplus names are dropped, and places without a name stay in
    // the text.
    QString text;
    qsizetype from = 0;
    for (const QString& name : names) {
        const qsizetype at = pattern.indexOf(QLatin1String("%@"), from);
        if (at < 0) break;
        text += pattern.mid(from, at - from);
        text += name;
        from = at + 2;
    }
    text += pattern.mid(from);
    return text;
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

} // namespace

ConfigurationController::ConfigurationController(DisplayManager& manager, DisplaySafety& safety,
                                                 BrightnessController& brightness,
                                                 std::shared_ptr<os::ColorProfiles> profiles, QObject* parent)
    : QObject(parent), manager_(manager), safety_(safety), brightness_(brightness), profiles_(std::move(profiles)) {}

ConfigurationController::~ConfigurationController() = default;

// The manager's feature object is dereferenced unchecked, so it must exist before any method here
// that reaches the features is called.
DisplayFeatures& ConfigurationController::features() const { return *manager_.features(); }

std::shared_ptr<os::ColorProfiles> ConfigurationController::profiles() const { return profiles_; }

std::string ConfigurationController::shownName(const DisplayInfo& display) const {
    // A profile name that is set but empty counts as no name, so titles fall back to the system's
    // name instead of starting blank.
    auto profile = manager_.profile(display);
    if (profile.name && !profile.name->empty()) return *profile.name;
    return display.systemName;
}

// ---- main display ----

bool ConfigurationController::moveOrigins(const DisplayInfo& reference, const std::vector<DisplayInfo>& list,
                                          const RiskyWrite&) {
    // Every origin is shifted by the reference's own, which lands the reference at (0, 0). With
    // the reference at (1920, 0) and another display at (0, 0), the other goes to (-1920, 0). All
    // steps share one transaction, so a failed step cancels the whole move instead of leaving
    // displays half shifted.
    const auto& backend = features().backend();
    if (!backend.configuration) return false;
    auto transaction = backend.configuration->begin();
    if (!transaction) return false;
    for (const auto& d : list) {
        if (d.mirrorOf) continue; // a mirror stands where its source stands
        const double x = std::trunc(d.bounds.x - reference.bounds.x);
        const double y = std::trunc(d.bounds.y - reference.bounds.y);
        // The range check comes before setOrigin in the condition, so a coordinate outside 32 bits
        // is not handed to the transaction.
        if (!fitsInt32(x) || !fitsInt32(y) || !transaction->setOrigin(d.id, Point{x, y})) {
            transaction->cancel();
            return false;
        }
    }
    // Here the main display is the one at (0, 0); it is named in the same configuration.
    if (!transaction->setMain(reference.id)) {
        transaction->cancel();
        return false;
    }
    return transaction->complete(os::ConfigScope::permanent);
}

bool ConfigurationController::setMain(const DisplayInfo& display) {
    // The list is copied because the callback below uses it for the move, and the caller's
    // DisplayInfo may be out of date. The listed entry with the same id wins, so the isMain test
    // and the origins come from the manager's current data; the caller's copy serves only when the
    // id is not listed.
    const std::vector<DisplayInfo> list = manager_.displays();
    auto listed = std::find_if(list.begin(), list.end(), [&](const DisplayInfo& d) { return d.id == display.id; });
    const DisplayInfo target = listed != list.end() ? *listed : display;
    if (target.isMain) return false;
    std::optional<DisplayInfo> former;
    for (const auto& d : list) {
        if (d.isMain) {
            former = d;
            break;
        }
    }

    // Sorting makes the signature independent of the order in which the manager lists the
    // displays: keys B and A with target B give "main:B:A,B" either way.
    std::vector<std::string> keys;
    for (const auto& d : list) keys.push_back(d.key);
    std::sort(keys.begin(), keys.end());
    std::string joined;
    for (std::size_t i = 0; i < keys.size(); ++i) joined += (i ? "," : "") + keys[i];

    const QString title = fill(AppLocale::localized("%@ is the main display"), {qs(shownName(target))});
    const QString signature = qs("main:" + target.key + ":" + joined);
    // The revert can run after this controller is gone, so it holds a guarded pointer, which turns
    // null on destruction, rather than a bare this.
    QPointer<ConfigurationController> self(this);
    return safety_.change([&](const RiskyWrite& leave) -> std::optional<Confirmation> {
        // The snapshot has to precede moveOrigins; taken afterwards, it would hold the new
        // arrangement and the revert would change nothing.
        const Snapshot before = snapshot();
        // A change the system refused is not offered for confirmation: nothing is pending.
        if (!moveOrigins(target, list, leave)) return std::nullopt;
        return Confirmation{title, signature, [self, former, before](const RiskyWrite& leave) {
                                return !former || (self && self->restore(before, leave));
                            }};
    });
}

// ---- mirroring ----

bool ConfigurationController::mirror(DisplayId display, std::optional<std::uint32_t> source, const RiskyWrite&) {
    // An empty source ends the display's mirroring; a set one starts it or switches it to another
    // source.
    const auto& backend = features().backend();
    if (!backend.configuration) return false;
    auto transaction = backend.configuration->begin();
    if (!transaction) return false;
    if (!transaction->setMirror(display, source)) {
        transaction->cancel();
        return false;
    }
    return transaction->complete(os::ConfigScope::permanent);
}

bool ConfigurationController::setMirror(const DisplayInfo& display, const std::optional<DisplayInfo>& target) {
    const std::optional<std::uint32_t> source = display.mirrorOf;
    const std::optional<std::uint32_t> wanted = target ? std::optional<std::uint32_t>(target->id) : std::nullopt;
    // Two requests change nothing and return false without a confirmation: stopping a mirror that
    // does not exist, and mirroring onto the source already in use.
    if (!source && !wanted) return false;
    if (source && wanted && *source == *wanted) return false;

    const DisplayId id = display.id;
    const QString title =
        target ? fill(AppLocale::localized("%@ mirrors %@"), {qs(shownName(display)), qs(shownName(*target))})
               : fill(AppLocale::localized("%@ no longer mirrors"), {qs(shownName(display))});
    const QString signature = qs("mirror:" + display.key + ":" + (target ? target->key : std::string("none")));
    QPointer<ConfigurationController> self(this);
    return safety_.change([&](const RiskyWrite& leave) -> std::optional<Confirmation> {
        const Snapshot before = snapshot();
        // Out of a mirror this program began: every display back where it stood then. Else the
        // system's own placement (neighbours close up around the display coming back).
        auto began = wanted ? mirroredFrom_.end() : mirroredFrom_.find(id);
        // The lookup is made only when mirroring is being stopped, so for a new mirror began is
        // the end iterator and restore is not called. If restore fails, the entry stays in the map
        // and the plain mirror call below is tried instead.
        const bool back = began != mirroredFrom_.end() && restore(began->second, leave, id);
        // A change the system refused is not offered for confirmation: nothing is pending.
        if (!back && !mirror(id, wanted, leave)) return std::nullopt;
        // The kept arrangement is copied out before its entry is erased, because erasing
        // invalidates the iterator and the revert needs the copy to put the entry back once the
        // display mirrors again.
        std::optional<Snapshot> arrangementWhenBegun;
        if (back) {
            arrangementWhenBegun = began->second;
            mirroredFrom_.erase(began);
        }
        // Stored only when the display was not mirroring before. If display 3 mirrors 1 and is
        // then switched to 2, the entry still holds the arrangement from before the first mirror,
        // where display 3 stood on its own, and that is what ending the mirror needs.
        if (wanted && !source) mirroredFrom_[id] = before;
        return Confirmation{title, signature,
                            [self, before, id, wanted, arrangementWhenBegun](const RiskyWrite& leave) {
                                if (!self) return false;
                                const bool done = self->restore(before, leave);
                                if (wanted) self->mirroredFrom_.erase(id);
                                else if (arrangementWhenBegun) self->mirroredFrom_[id] = *arrangementWhenBegun;
                                return done;
                            }};
    });
}

// ---- snapshots ----

ConfigurationController::Snapshot ConfigurationController::snapshot() const {
    Snapshot snap;
    for (const DisplayId id : features().onlineDisplays()) {
        const auto facts = features().facts(id);
        // Displays that report no facts or are not enabled are left out, so restore does not touch
        // them.
        if (!facts || !facts->enabled) continue;
        snap.displays.push_back({id, features().currentMode(id), facts->bounds.origin(), facts->mirrorOf});
    }
    snap.main = features().mainDisplay();
    return snap;
}

// Without unmirror the whole snapshot goes back; with it, only that display's mirroring may
// change. The results of the individual steps are ignored on purpose, and success is decided by
// the final complete.
bool ConfigurationController::restore(const Snapshot& snap, const RiskyWrite&, std::optional<std::uint32_t> unmirror) {
    const auto& backend = features().backend();
    if (!backend.configuration) return false;
    auto transaction = backend.configuration->begin();
    if (!transaction) return false;
    const auto online = features().onlineDisplays();
    auto isOnline = [&](DisplayId id) { return std::find(online.begin(), online.end(), id) != online.end(); };
    // Mirroring first: a display that shows another's picture again takes its place and
    // mode from it; one that stops gets its own mode and place below.
    for (const auto& d : snap.displays) {
        if (!isOnline(d.id)) continue;
        const auto now = features().facts(d.id);
        if (!now || now->mirrorOf == d.mirrorOf) continue;
        // A source that has gone offline cannot be mirrored again, so the display keeps its
        // present mirroring state; the second loop skips it too, since its snapshot entry has
        // mirrorOf set.
        if (d.mirrorOf && !isOnline(*d.mirrorOf)) continue;
        // Only the mirror asked to end changes; every other display's mirroring stays.
        if (unmirror && d.id != *unmirror) continue;
        transaction->setMirror(d.id, d.mirrorOf);
    }
    // Ending a mirror needs a display that mirrors something now and that stood on its own in the
    // snapshot. Otherwise the queued steps are cancelled and false is returned, which lets
    // setMirror fall back to simply ending the mirror.
    if (unmirror) {
        const auto now = features().facts(*unmirror);
        const bool listed = std::any_of(snap.displays.begin(), snap.displays.end(),
                                        [&](const Snapshot::Display& d) { return d.id == *unmirror && !d.mirrorOf; });
        if (!now || !now->mirrorOf || !listed) {
            transaction->cancel();
            return false;
        }
    }
    for (const auto& d : snap.displays) {
        if (!isOnline(d.id) || d.mirrorOf) continue;
        if (unmirror && d.id != *unmirror) {
            // A display mirrored since keeps showing its source's picture where it stands.
            if (const auto now = features().facts(d.id); now && now->mirrorOf) continue;
        }
        // A step the system cannot take any more (a mode gone with a replug) is passed
        // over; the rest still goes back.
        if (d.mode) transaction->setMode(d.id, *d.mode);
        if (fitsInt32(d.origin.x) && fitsInt32(d.origin.y)) transaction->setOrigin(d.id, d.origin);
    }
    // The main display is named last, after the modes and origins are queued, and is left alone
    // when the former one is offline.
    if (snap.main && isOnline(*snap.main)) transaction->setMain(*snap.main);
    return transaction->complete(os::ConfigScope::permanent);
}

// ---- rotation and HDR ----

bool ConfigurationController::setRotation(int degrees, const DisplayInfo& display) {
    // A display already at the angle counts as success, with no write and nothing to confirm.
    if (degrees == display.rotation) return true;
    const int former = display.rotation;
    const DisplayId id = display.id;
    const QString title = qs(shownName(display) + ": " + std::to_string(degrees) + "\u00B0");
    const QString signature = qs("rotation:" + display.key + ":" + std::to_string(degrees));
    QPointer<ConfigurationController> self(this);
    return safety_.change([&](const RiskyWrite& leave) -> std::optional<Confirmation> {
        if (!features().setRotation(degrees, id, leave)) return std::nullopt;
        // The closure keeps the former angle and the id by value, because the DisplayInfo
        // reference may no longer be valid when the revert runs.
        return Confirmation{title, signature, [self, former, id](const RiskyWrite& leave) {
                                return self && self->features().setRotation(former, id, leave);
                            }};
    });
}

void ConfigurationController::setHDR(bool on, const DisplayInfo& display) {
    const DisplayId id = display.id;
    if (!features().backend().panel) return;
    if (!features().hasHDRModes(id)) return;
    // An unknown preference does not stop the change; only a known value equal to the requested
    // one does.
    const auto prefers = features().prefersHDR(id);
    if (prefers && *prefers == on) return;
    const QString title =
        (on ? AppLocale::localized("%1: HDR on") : AppLocale::localized("%1: HDR off")).arg(qs(shownName(display)));
    const QString signature = qs("hdr:" + display.key + ":" + (on ? "true" : "false"));
    QPointer<ConfigurationController> self(this);
    safety_.change([&](const RiskyWrite& leave) -> std::optional<Confirmation> {
        if (!features().setPrefersHDR(on, id, leave)) return std::nullopt;
        // The HDR modes are checked again at revert time, since the display's modes may have
        // changed while the confirmation was open. The value written back is the opposite of the
        // requested one.
        return Confirmation{title, signature, [self, on, id](const RiskyWrite& leave) {
                                return self && self->features().hasHDRModes(id) &&
                                       self->features().setPrefersHDR(!on, id, leave);
                            }};
    });
}

// ---- reference presets ----

void ConfigurationController::setPreset(std::int64_t preset, const DisplayInfo& display, double settleSeconds) {
    const DisplayId id = display.id;
    const auto presets = features().presets(id);
    auto find = [&](std::int64_t number) {
        return std::find_if(presets.all.begin(), presets.all.end(),
                            [&](const DisplayFeatures::Preset& p) { return p.id == number; });
    };
    const auto wanted = find(preset);
    // A preset number the display does not offer, or the one already active, ends the call before
    // the remembered brightness or the lock is touched.
    if (wanted == presets.all.end()) return;
    if (presets.active && *presets.active == preset) return;

    // Leaving a preset that does not fix the brightness: remember the brightness, whatever
    // the new preset is.
    if (presets.active) {
        // Only a preset with free brightness updates the memory. Going from a free preset at 0.6
        // to a fixed one stores 0.6, a further fixed one leaves it alone, and returning to a free
        // preset brings 0.6 back. A brightness that cannot be read leaves the earlier value in
        // place.
        const auto active = find(*presets.active);
        if (active != presets.all.end() && !active->isFixedBrightness) {
            if (auto level = features().brightness(id)) brightnessBeforeFixedPreset_[id] = *level;
        }
    }

    if (!features().setActivePreset(preset, id)) return;
    // The lock follows the new preset in both directions, and only after the system took it, so a
    // refused preset leaves the lock as it was.
    brightness_.setLocked(wanted->isFixedBrightness, id);
    if (wanted->isFixedBrightness) return;

    const auto remembered = brightnessBeforeFixedPreset_.find(id);
    if (remembered == brightnessBeforeFixedPreset_.end()) return;
    const double level = clamp01(std::isfinite(remembered->second) ? remembered->second : 0.0);
    // A negative or non-finite delay becomes zero, which still runs from the event loop rather
    // than inside this call; 1.5 seconds becomes 1500 ms. Passing this as the context drops the
    // pending write if the controller is destroyed first.
    const double seconds = std::isfinite(settleSeconds) && settleSeconds > 0 ? settleSeconds : 0.0;
    QTimer::singleShot(std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000))), this,
                       [this, id, level] { features().setBrightness(id, level); });
}

std::optional<double> ConfigurationController::brightnessBeforeFixedPreset(DisplayId display) const {
    auto it = brightnessBeforeFixedPreset_.find(display);
    if (it == brightnessBeforeFixedPreset_.end()) return std::nullopt;
    return it->second;
}

// ---- colour profiles ----

std::optional<QUrl> ConfigurationController::customProfile(DisplayId display) const {
    auto p = profiles();
    if (!p) return std::nullopt;
    auto path = p->customProfile(display);
    // An empty path is treated as no assigned profile, so callers do not receive an empty URL.
    if (!path || path->empty()) return std::nullopt;
    return QUrl::fromLocalFile(qs(*path));
}

std::vector<ConfigurationController::ColorProfile> ConfigurationController::installedProfiles() const {
    std::vector<ColorProfile> list;
    auto p = profiles();
    if (!p) return list;
    for (const auto& file : p->profiles()) {
        // Profiles for other device classes, and entries without a file to point to, cannot be
        // assigned to a display and are left out.
        if (!file.isDisplayClass || file.path.empty()) continue;
        list.push_back({QUrl::fromLocalFile(qs(file.path)), qs(file.description)});
    }
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The stable sort keeps profiles whose names compare equal, such as two differing only in
    // case, in the order the system listed them.
    std::stable_sort(list.begin(), list.end(), [&](const ColorProfile& a, const ColorProfile& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return list;
}

bool ConfigurationController::setProfile(const std::optional<QUrl>& profile, DisplayId display) {
    auto p = profiles();
    if (!p) return false;
    // No profile is a request to clear the assignment. A URL that is not a local file, or that
    // yields an empty path, is refused before the system is called, so it cannot be mistaken for
    // clearing.
    if (!profile) return p->setCustomProfile(display, std::nullopt);
    if (!profile->isLocalFile()) return false;
    const std::string path = profile->toLocalFile().toStdString();
    if (path.empty()) return false;
    return p->setCustomProfile(display, path);
}

// ---- system toggles ----

bool SystemToggles::darkMode() const {
    const auto& appearance = features_.backend().appearance;
    // A missing appearance backend and a desktop that gives no answer both read as not dark;
    // hasDarkMode tells the first case apart.
    return appearance && appearance->darkMode().value_or(false);
}

bool SystemToggles::setDarkMode(bool dark) const {
    const auto& appearance = features_.backend().appearance;
    return appearance && appearance->setDarkMode(dark);
}

bool SystemToggles::hasDarkMode() const { return features_.backend().appearance != nullptr; }

std::optional<bool> SystemToggles::nightShift() const { return features_.nightShiftIsOn(); }
bool SystemToggles::setNightShift(bool on) const { return features_.setNightShift(on); }
std::optional<bool> SystemToggles::trueTone() const { return features_.trueToneIsOn(); }
bool SystemToggles::setTrueTone(bool on) const { return features_.setTrueTone(on); }

} // namespace vistrel
