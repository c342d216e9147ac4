#pragma once
// Keeps the user from being locked out by a display change.
//
// - Confirm-or-revert: a risky operation applies its change, then calls confirm() with a
//   title, a signature, a revert step and a keep step. Unless the same change was kept
//   before, countdown panels appear on every screen: Keep (button, Return) keeps it; Go
//   Back (button, Escape) or 15 seconds without an answer revert it.
//   A risky change made while another still waits for its answer does not keep the one
//   waiting: it joins it. The countdown starts again for the state now on screen; Keep keeps
//   that state, Go Back or the end of the countdown puts back the whole state from before
//   the first unanswered change, whichever display or kind of change came after it. Only
//   what the user answered Keep to is ever kept or remembered as kept.
// - Safe launch: Shift held at launch, or a previous launch that died while applying saved
//   settings (the "displays.applyingAtLaunch" marker still set), means this launch applies
//   no saved display settings.
// - Panic: Control-Alt-Super-Escape reverts the pending change, then runs every panic
//   action. The combination is registered only while something is pending or an activity
//   check reports something applied.
//
// One instance per process (the composition root's), main thread only. The countdown
// panels are drawn by the ui layer through CountdownPanelHost (below), which
// ui/safety/countdown_panel.hpp implements and the UI's composition root hands over.

#include "os/keys/global_keys.hpp"
#include "services/safety/panic_guard.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

class QTimer;

namespace vistrel {

class Preferences;
class DisplaySafety;

// The step that undoes a change. Any callable: one that returns bool reports a failed
// revert with false; one that returns nothing counts as done unless it throws.
class RevertStep {
public:
    RevertStep() = default;
    template <typename F>
        requires std::invocable<F&> && (!std::same_as<std::remove_cvref_t<F>, RevertStep>)
    RevertStep(F step) { // NOLINT: implicit on purpose, callers pass lambdas
        if constexpr (std::is_convertible_v<std::invoke_result_t<F&>, bool>) {
            step_ = [s = std::move(step)]() mutable -> bool { return static_cast<bool>(s()); };
        } else {
            step_ = [s = std::move(step)]() mutable -> bool {
                s();
                return true;
            };
        }
    }
    explicit operator bool() const { return static_cast<bool>(step_); }
    // True when the revert worked (an empty step has nothing to undo).
    bool run() const { return step_ ? step_() : true; }

private:
    std::function<bool()> step_;
};

// Leave to write a risky display change (main display, mirroring, rotation, HDR, switching
// off, modes, arrangement). Only DisplaySafety makes one, and only while it runs a step of
// a change it confirms (apply, revert, keep) or one a rule of the user's makes on its own:
// the services' risky writes ask for one, so a change that does not come through here
// cannot reach the system.
class RiskyWrite {
public:
    RiskyWrite(const RiskyWrite&) = delete;
    RiskyWrite& operator=(const RiskyWrite&) = delete;

private:
    friend class DisplaySafety;
    RiskyWrite() = default;
};

// What a risky change applied and how to ask about it.
struct Confirmation {
    QString title; // already localized
    QString signature;
    // Undoes the change; false when it could not.
    std::function<bool(const RiskyWrite&)> revert;
    // Makes the change last (a mode written for the session is written for good).
    std::function<void(const RiskyWrite&)> keep = {};
};

// Shows and hides the countdown panels; the ui layer implements it. While panels show, the
// host also handles Return and Escape in the program's own windows by calling
// DisplaySafety::ownWindowKeyDown().
class CountdownPanelHost {
public:
    virtual ~CountdownPanelHost() = default;
    // One panel per screen that exists now, above normal windows, without taking focus.
    virtual void showPanels(DisplaySafety& safety) = 0;
    virtual void hidePanels() = 0;
    virtual int panelCount() const = 0;
};

class DisplaySafety : public QObject, public PanicGuard {
    Q_OBJECT

public:
    static inline const QString kLaunchMarkerKey = QStringLiteral("displays.applyingAtLaunch");
    static inline const QString kKeptChangesKey = QStringLiteral("displays.keptChanges");
    static constexpr int kCountdownSeconds = 15;
    static constexpr int kKeptChangesLimit = 200;
    static constexpr os::KeyCombination kPanicCombination{
        os::keys::escape, os::modifiers::control | os::modifiers::alt | os::modifiers::super};

    explicit DisplaySafety(Preferences& defaults, std::shared_ptr<os::GlobalKeys> keys = nullptr,
                           QObject* parent = nullptr);
    ~DisplaySafety() override;

    void setPanelHost(std::shared_ptr<CountdownPanelHost> host);
    CountdownPanelHost* panelHost() const { return panelHost_.get(); }
    // One countdown step; one second unless a test shortens it.
    void setTickInterval(std::chrono::milliseconds interval) { tickInterval_ = interval; }

    // --- launch ---
    // Decides safe mode for this launch and clears the launch marker.
    void beginLaunch(bool shiftHeld);
    // Sets the launch marker and clears it `settle` from now, unless in safe mode.
    void guardLaunch(std::chrono::milliseconds settle);
    // Removes the launch marker (normal termination).
    void endLaunchGuard();

    bool isSafeMode() const override { return safeMode_; }
    void setSafeMode(bool on);
    bool safeModeFollowsCrash() const { return safeModeFollowsCrash_; }

    // --- confirmation ---
    // The one way into a risky change: runs `apply` with leave to write; what it applied
    // (nothing: it applied nothing) is confirmed as confirm() does. True when something was
    // applied.
    bool change(const std::function<std::optional<Confirmation>(const RiskyWrite&)>& apply);
    // A risky change a rule of the user's makes on its own (a saved layout put back, the
    // built-in display switched off while an external one is connected, a display switched
    // off again after a wake): applied at once, asking nothing. Its result.
    bool applyByRule(const std::function<bool(const RiskyWrite&)>& apply);

    // Asks the user to confirm a change that is already applied. `title` is already
    // localized. A change still pending is not kept: this one joins it, and the countdown
    // starts again for both (see the top of this file).
    void confirm(const QString& title, const QString& signature, RevertStep revert,
                 std::function<void()> onKeep = {});
    // Ends the pending confirmation by keeping or reverting every change it holds; nothing
    // when none pends.
    void resolvePending(bool keep);
    // The change with this signature was undone by another road (a display switched back on
    // from the panel, a command or the system): when it is pending, it leaves the
    // confirmation without being kept or reverted; the confirmation ends with it when it was
    // the only change waiting. True when it was pending.
    bool undoneElsewhere(const QString& signature);
    // One countdown step (the timer calls it every second).
    void tick();

    // A confirmation is pending exactly while this is true.
    bool hasPendingRevert() const { return !pending_.empty(); }
    std::optional<int> secondsLeft() const { return secondsLeft_; }
    // What the panel asks about: the title of the newest change of each display and kind
    // waiting, oldest first, one a line. Stays after the confirmation ends.
    QString pendingTitle() const { return pendingTitle_; }
    // The signature of the newest change waiting.
    std::optional<QString> pendingSignature() const;
    QStringList keptChanges() const;

    // A key-down of Return or Escape in one of the program's own windows while panels
    // show. True when the key was taken (the window must not see it).
    bool ownWindowKeyDown(os::KeyCode key, os::Modifiers modifiers);

    // --- panic ---
    void panic();
    void updatePanicHotKey() override;
    bool isPanicHotKeyRegistered() const { return panicHotKeyRegistered_; }
    void appendActivityCheck(std::function<bool()> check);
    void appendPanicAction(std::function<void()> action);

signals:
    void safeModeChanged();
    void secondsLeftChanged();
    void pendingTitleChanged();

private:
    // One change waiting for the answer.
    struct Pending {
        QString title;
        QString signature;
        RevertStep revert;
        std::function<void()> keep;
    };
    // Whether a later change in `chain` is of the same kind on the same display as the one
    // at `index` (its keep step and its title give way to the later one's).
    static bool supersededAt(const std::vector<Pending>& chain, std::size_t index);
    // Whether an earlier change in `chain` is of the same kind on the same display as the one
    // at `index` (the earlier one's revert step puts back what both changed).
    static bool precededAt(const std::vector<Pending>& chain, std::size_t index);
    void showPendingTitle();
    void showPanels();
    void hidePanels();
    void setSecondsLeft(std::optional<int> seconds);
    void rememberKept(const QString& signature);
    // Runs resolvePending on the next turn of the event loop, for the confirmation pending
    // now only: a key press must not answer a confirmation that started after it.
    void resolveLater(bool keep);
    void panicLater();
    bool isPanicPress(os::KeyCode key, os::Modifiers modifiers) const;

    Preferences& defaults_;
    std::shared_ptr<os::GlobalKeys> keys_;
    std::shared_ptr<CountdownPanelHost> panelHost_;
    std::chrono::milliseconds tickInterval_{1000};

    bool safeMode_ = false;
    bool safeModeFollowsCrash_ = false;
    std::optional<int> secondsLeft_;
    QString pendingTitle_;
    std::vector<std::function<void()>> panicActions_;
    std::vector<std::function<bool()>> activityChecks_;
    // The changes waiting for one answer, oldest first; empty when nothing waits.
    std::vector<Pending> pending_;
    std::uint64_t confirmation_ = 0; // counts countdowns begun, to match deferred key presses
    QTimer* timer_ = nullptr;
    QTimer* launchTimer_ = nullptr;
    os::ObserverId keyObserver_ = 0;
    bool panelsShown_ = false;
    bool panicHotKeyRegistered_ = false;
};

} // namespace vistrel
