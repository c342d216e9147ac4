#include "services/safety/display_safety.hpp"

#include "core/common/log.hpp"
#include "services/common/preferences.hpp"

#include <QTimer>

#include <algorithm>
#include <exception>
#include <utility>

namespace vistrel {

namespace {

// The marker is written as a Bool; anything else (absent, unreadable) counts as not set.
bool readMarker(const Preferences& defaults, const QString& key) {
    const QVariant value = defaults.value(key);
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool();
    }
    const QString text = value.toString().trimmed().toLower();
    return text == QLatin1String("true") || text == QLatin1String("1");
}

// Runs a caller's step; a throwing step must not leave the safety state half changed.
template <typename Step>
bool runGuarded(const Step& step, const char* what) {
    try {
        step();
        return true;
    } catch (const std::exception& error) {
        log::error("%s failed: %s", what, error.what());
    } catch (...) {
        log::error("%s failed", what);
    }
    return false;
}

} // namespace

DisplaySafety::DisplaySafety(Preferences& defaults, std::shared_ptr<os::GlobalKeys> keys, QObject* parent)
    : QObject(parent), defaults_(defaults), keys_(std::move(keys)) {}

DisplaySafety::~DisplaySafety() {
    hidePanels();
    if (keys_ && panicHotKeyRegistered_) {
        keys_->unregisterHotKey(os::kPanicHotKeyId);
    }
}

void DisplaySafety::setPanelHost(std::shared_ptr<CountdownPanelHost> host) {
    if (panelHost_) {
        panelHost_->hidePanels();
    }
    panelHost_ = std::move(host);
    if (panelsShown_ && panelHost_) {
        panelHost_->showPanels(*this);
    }
}

// --- launch ---

void DisplaySafety::beginLaunch(bool shiftHeld) {
    const bool marker = readMarker(defaults_, kLaunchMarkerKey);
    safeModeFollowsCrash_ = marker;
    setSafeMode(shiftHeld || marker);
    if (safeMode_) {
        log::notice("safe mode: saved display settings are not applied");
    }
    defaults_.remove(kLaunchMarkerKey);
}

void DisplaySafety::guardLaunch(std::chrono::milliseconds settle) {
    if (safeMode_) {
        return;
    }
    defaults_.setValue(kLaunchMarkerKey, true);
    if (launchTimer_ == nullptr) {
        launchTimer_ = new QTimer(this);
        launchTimer_->setSingleShot(true);
        connect(launchTimer_, &QTimer::timeout, this, [this] { defaults_.remove(kLaunchMarkerKey); });
    }
    launchTimer_->start(settle);
}

void DisplaySafety::endLaunchGuard() {
    if (launchTimer_ != nullptr) {
        launchTimer_->stop();
    }
    defaults_.remove(kLaunchMarkerKey);
}

void DisplaySafety::setSafeMode(bool on) {
    if (safeMode_ == on) {
        return;
    }
    safeMode_ = on;
    emit safeModeChanged();
}

// --- confirmation ---

QStringList DisplaySafety::keptChanges() const { return defaults_.stringList(kKeptChangesKey); }

bool DisplaySafety::change(const std::function<std::optional<Confirmation>(const RiskyWrite&)>& apply) {
    // A change still waiting is not kept here: this one is applied over it and joins it.
    std::optional<Confirmation> applied;
    {
        const RiskyWrite write;
        if (!runGuarded([&] { applied = apply(write); }, "applying a display change")) return false;
    }
    if (!applied) return false;
    auto revert = std::move(applied->revert);
    auto keep = std::move(applied->keep);
    confirm(
        applied->title, applied->signature,
        [revert = std::move(revert)]() -> bool {
            const RiskyWrite write;
            return !revert || revert(write);
        },
        [keep = std::move(keep)] {
            const RiskyWrite write;
            if (keep) keep(write);
        });
    return true;
}

bool DisplaySafety::applyByRule(const std::function<bool(const RiskyWrite&)>& apply) {
    const RiskyWrite write;
    bool done = false;
    runGuarded([&] { done = apply && apply(write); }, "applying a display change");
    return done;
}

namespace {

// What a change changes, read from its signature: the kind and the display for the changes
// of one display, the main display for every "main:" change (there is one main display).
// Changes of several displays at once or of the whole arrangement stand each for itself:
// their revert steps are not known to cover what a later one of their kind changed.
QString subjectOf(const QString& signature) {
    const QStringList fields = signature.split(QLatin1Char(':'));
    const QString& kind = fields.front();
    static const QStringList perDisplay{QStringLiteral("mode"), QStringLiteral("mirror"), QStringLiteral("rotation"),
                                        QStringLiteral("hdr"), QStringLiteral("disconnect")};
    if (fields.size() >= 2 && perDisplay.contains(kind)) return kind + QLatin1Char(':') + fields[1];
    if (kind == QLatin1String("main")) return kind;
    return signature;
}

} // namespace

bool DisplaySafety::supersededAt(const std::vector<Pending>& chain, std::size_t index) {
    const QString subject = subjectOf(chain[index].signature);
    for (std::size_t i = index + 1; i < chain.size(); ++i)
        if (subjectOf(chain[i].signature) == subject) return true;
    return false;
}

bool DisplaySafety::precededAt(const std::vector<Pending>& chain, std::size_t index) {
    const QString subject = subjectOf(chain[index].signature);
    for (std::size_t i = 0; i < index; ++i)
        if (subjectOf(chain[i].signature) == subject) return true;
    return false;
}

std::optional<QString> DisplaySafety::pendingSignature() const {
    if (pending_.empty()) return std::nullopt;
    return pending_.back().signature;
}

void DisplaySafety::showPendingTitle() {
    QStringList titles;
    for (std::size_t i = 0; i < pending_.size(); ++i)
        if (!supersededAt(pending_, i)) titles << pending_[i].title;
    const QString title = titles.join(QLatin1Char('\n'));
    if (pendingTitle_ != title) {
        pendingTitle_ = title;
        emit pendingTitleChanged();
    }
}

void DisplaySafety::confirm(const QString& title, const QString& signature, RevertStep revert,
                            std::function<void()> onKeep) {
    // Asked before: kept at once, unless it stands on changes still waiting for an answer.
    // Then it joins them, since going back must take it away with them.
    if (pending_.empty() && keptChanges().contains(signature)) {
        if (onKeep) {
            runGuarded(onKeep, "keeping a display change");
        }
        return;
    }

    ++confirmation_;
    pending_.push_back({title, signature, std::move(revert), std::move(onKeep)});
    showPendingTitle();
    // The countdown starts again for the state now on screen.
    setSecondsLeft(kCountdownSeconds);

    showPanels();

    if (timer_ == nullptr) {
        timer_ = new QTimer(this);
        connect(timer_, &QTimer::timeout, this, &DisplaySafety::tick);
    }
    timer_->start(tickInterval_);

    updatePanicHotKey();
}

void DisplaySafety::tick() {
    if (!secondsLeft_) {
        return;
    }
    if (*secondsLeft_ > 1) {
        setSecondsLeft(*secondsLeft_ - 1);
    } else {
        resolvePending(false);
    }
}

void DisplaySafety::resolvePending(bool keep) {
    if (pending_.empty()) {
        return;
    }
    if (timer_ != nullptr) {
        timer_->stop();
    }
    // Taken out before any step runs, so a step that asks for a new confirmation starts a
    // fresh one, and a step that fails cannot leave this one pending.
    const std::vector<Pending> chain = std::exchange(pending_, {});
    setSecondsLeft(std::nullopt);
    hidePanels();

    if (keep) {
        // The state on screen is kept: the newest change of each display and kind, in the
        // order they were made. A change a later one of its kind replaced on the same display
        // was never on screen when the user answered; it is neither kept nor remembered.
        for (std::size_t i = 0; i < chain.size(); ++i) {
            if (supersededAt(chain, i)) continue;
            if (chain[i].keep) {
                runGuarded(chain[i].keep, "keeping a display change");
            }
            rememberKept(chain[i].signature);
        }
    } else {
        // Back to the state before the first of them: undone newest first, each on the state
        // it was made on. A change of the same kind on the same display as an earlier one is
        // undone by that one's revert step, which puts back what was there before both.
        for (std::size_t n = chain.size(); n-- > 0;) {
            if (precededAt(chain, n)) continue;
            log::info("display change undone: %s", chain[n].title.toStdString());
            bool reverted = false;
            runGuarded([&] { reverted = chain[n].revert.run(); }, "undoing a display change");
            if (!reverted) {
                log::error("display change could not be undone: %s", chain[n].title.toStdString());
            }
        }
    }

    updatePanicHotKey();
}

bool DisplaySafety::undoneElsewhere(const QString& signature) {
    const auto found = std::find_if(pending_.begin(), pending_.end(),
                                    [&](const Pending& p) { return p.signature == signature; });
    if (found == pending_.end()) return false;
    log::info("display change undone elsewhere: %s", found->title.toStdString());
    pending_.erase(found);
    if (!pending_.empty()) {
        showPendingTitle();
        return true;
    }
    if (timer_ != nullptr) {
        timer_->stop();
    }
    setSecondsLeft(std::nullopt);
    hidePanels();
    updatePanicHotKey();
    return true;
}

void DisplaySafety::rememberKept(const QString& signature) {
    QStringList kept = keptChanges();
    if (kept.contains(signature)) {
        return; // kept again: it keeps its old place
    }
    kept.append(signature);
    if (kept.size() > kKeptChangesLimit) {
        kept = kept.mid(kept.size() - kKeptChangesLimit);
    }
    defaults_.setValue(kKeptChangesKey, kept);
}

void DisplaySafety::setSecondsLeft(std::optional<int> seconds) {
    if (secondsLeft_ == seconds) {
        return;
    }
    secondsLeft_ = seconds;
    emit secondsLeftChanged();
}

// --- panels and keys ---

void DisplaySafety::showPanels() {
    hidePanels();
    panelsShown_ = true;
    if (panelHost_) {
        panelHost_->showPanels(*this);
    }
    if (keys_) {
        // Observes Return and Escape in every program without taking them.
        QPointer<DisplaySafety> self(this);
        keyObserver_ = keys_->observeKeys({os::keys::returnKey, os::keys::escape},
                                          [self](os::KeyCode key, os::Modifiers mods) {
                                              if (!self) {
                                                  return;
                                              }
                                              // The panic hot key answers that press itself.
                                              if (self->isPanicPress(key, mods) && self->panicHotKeyRegistered_) {
                                                  return;
                                              }
                                              self->resolveLater(key != os::keys::escape);
                                          });
    }
}

void DisplaySafety::hidePanels() {
    if (panelHost_) {
        panelHost_->hidePanels();
    }
    panelsShown_ = false;
    if (keys_ && keyObserver_ != 0) {
        keys_->stopObserving(keyObserver_);
    }
    keyObserver_ = 0;
}

bool DisplaySafety::isPanicPress(os::KeyCode key, os::Modifiers modifiers) const {
    const os::Modifiers wanted = kPanicCombination.modifiers;
    return key == kPanicCombination.key && (modifiers & wanted) == wanted;
}

bool DisplaySafety::ownWindowKeyDown(os::KeyCode key, os::Modifiers modifiers) {
    if (pending_.empty()) {
        return false;
    }
    if (isPanicPress(key, modifiers)) {
        // The panic combination reached a window of ours (no grab took it): it still panics.
        panicLater();
        return true;
    }
    if (key == os::keys::escape) {
        resolveLater(false);
        return true;
    }
    if (key == os::keys::returnKey) {
        resolveLater(true);
        return true;
    }
    return false;
}

void DisplaySafety::resolveLater(bool keep) {
    const std::uint64_t confirmation = confirmation_;
    QTimer::singleShot(0, this, [this, keep, confirmation] {
        if (confirmation == confirmation_) {
            resolvePending(keep);
        }
    });
}

void DisplaySafety::panicLater() {
    QTimer::singleShot(0, this, [this] { panic(); });
}

// --- panic ---

void DisplaySafety::panic() {
    log::notice("panic: dropping everything applied to displays");
    resolvePending(false);
    // A copy: an action may append another.
    const auto actions = panicActions_;
    for (const auto& action : actions) {
        runGuarded(action, "a panic action");
    }
    updatePanicHotKey();
}

void DisplaySafety::appendActivityCheck(std::function<bool()> check) {
    if (check) {
        activityChecks_.push_back(std::move(check));
    }
}

void DisplaySafety::appendPanicAction(std::function<void()> action) {
    if (action) {
        panicActions_.push_back(std::move(action));
    }
}

void DisplaySafety::updatePanicHotKey() {
    bool needed = !pending_.empty();
    if (!needed) {
        const auto checks = activityChecks_;
        for (const auto& check : checks) {
            bool active = false;
            runGuarded([&] { active = check(); }, "an activity check");
            if (active) {
                needed = true;
                break;
            }
        }
    }
    if (!keys_) {
        return;
    }
    if (needed && !panicHotKeyRegistered_) {
        QPointer<DisplaySafety> self(this);
        panicHotKeyRegistered_ = keys_->registerHotKey(os::kPanicHotKeyId, kPanicCombination, [self](os::HotKeyId) {
            if (self) {
                self->panic();
            }
        });
        if (!panicHotKeyRegistered_) {
            log::error("panic hot key %s could not be registered", os::describe(kPanicCombination));
        }
    } else if (!needed && panicHotKeyRegistered_) {
        keys_->unregisterHotKey(os::kPanicHotKeyId);
        panicHotKeyRegistered_ = false;
    }
}

} // namespace vistrel
