#include "services/safety/display_safety.hpp"

#include "core/common/log.hpp"
#include "services/common/preferences.hpp"

#include <QTimer>

#include <exception>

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
    // Kept before this one is written: keeping it later would write its state over this one.
    resolvePending(true);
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

void DisplaySafety::confirm(const QString& title, const QString& signature, RevertStep revert,
                            std::function<void()> onKeep) {
    resolvePending(true);

    if (keptChanges().contains(signature)) {
        if (onKeep) {
            runGuarded(onKeep, "keeping a display change");
        }
        return;
    }

    ++confirmation_;
    pendingRevert_ = std::move(revert);
    pendingKeep_ = std::move(onKeep);
    pendingSignature_ = signature;
    if (pendingTitle_ != title) {
        pendingTitle_ = title;
        emit pendingTitleChanged();
    }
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
    if (!pendingRevert_) {
        return;
    }
    if (timer_ != nullptr) {
        timer_->stop();
    }
    // Taken out before either step runs, so a step that asks for a new confirmation starts
    // a fresh one, and a step that fails cannot leave this one pending.
    const RevertStep revert = std::move(*pendingRevert_);
    const std::function<void()> keepStep = std::move(pendingKeep_);
    pendingRevert_.reset();
    pendingKeep_ = nullptr;
    const std::optional<QString> signature = std::move(pendingSignature_);
    pendingSignature_.reset();
    setSecondsLeft(std::nullopt);
    hidePanels();

    if (keep) {
        if (keepStep) {
            runGuarded(keepStep, "keeping a display change");
        }
        if (signature) {
            rememberKept(*signature);
        }
    } else {
        log::info("display change undone: %s", pendingTitle_.toStdString());
        bool reverted = false;
        runGuarded([&] { reverted = revert.run(); }, "undoing a display change");
        if (!reverted) {
            log::error("display change could not be undone: %s", pendingTitle_.toStdString());
        }
    }

    updatePanicHotKey();
}

bool DisplaySafety::undoneElsewhere(const QString& signature) {
    if (!pendingRevert_ || pendingSignature_ != signature) return false;
    if (timer_ != nullptr) {
        timer_->stop();
    }
    pendingRevert_.reset();
    pendingKeep_ = nullptr;
    pendingSignature_.reset();
    setSecondsLeft(std::nullopt);
    hidePanels();
    log::info("display change undone elsewhere: %s", pendingTitle_.toStdString());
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
    if (!pendingRevert_) {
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
    bool needed = pendingRevert_.has_value();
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
