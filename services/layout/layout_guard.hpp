#pragma once
// Keeps one saved layout per set of displays and puts it back: saves the current
// arrangement on request, restores the saved one when another program (or the system after
// sleep or a hot-plug) changes the displays (layout protection, with the aspects the user
// chose and at most three restores per quick streak), restores it on request without any
// filter (restoreNow), and carries out manual rearrangements from the arrangement editor
// behind the confirm-or-revert safety service. The only code that applies a DisplayLayout.
// Main thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "core/layout/display_layout.hpp"
#include "core/layout/display_protection.hpp"
#include "core/store/display_store.hpp"

namespace vistrel {

namespace os {
class ConfigTransaction;
}
class ConfigurationController;
class DisplayManager;
class DisplaySafety;
class RiskyWrite;
class ModeController;
class SettingsViewModel;

class LayoutGuard : public QObject {
    Q_OBJECT
public:
    using Clock = DisplayProtection::Clock;
    // How long after a kept manual arrangement the layout is saved again.
    static constexpr std::chrono::milliseconds kKeepSaveDelay{600};

    LayoutGuard(DisplayManager& manager, ModeController& modes, ConfigurationController& configuration,
                DisplaySafety& safety, SettingsViewModel& settings, QObject* parent = nullptr);
    ~LayoutGuard() override;

    // Once: loads every saved layout (rows that do not decode are skipped; none without a
    // store or when the load fails) and joins the display-change handlers with check().
    void start();
    bool isStarted() const { return started_; }

    // Display-set signature → saved layout.
    const std::map<std::string, DisplayLayout>& layouts() const { return layouts_; }
    // Protection stopped after the system undid the arrangement three times in a streak.
    bool gaveUp() const { return gaveUp_; }
    const DisplayProtection::Attempts& attempts() const { return attempts_; }

    // One placement per connected display, in the registry's order.
    std::vector<DisplayLayout::Placed> current() const;
    std::string currentSignature() const;
    std::optional<DisplayLayout> savedForCurrentDisplays() const;

    // Keeps the current arrangement for this set of displays; resets the retry count and
    // the gave-up state. Nothing with no display connected. When the database cannot take
    // it (a full disk, a read-only folder) nothing changes and the answer says why (a
    // localization key); without any database the layout is kept for this run.
    std::optional<std::string> saveCurrent();
    // Forgets the layout of this set of displays.
    void forgetCurrent();
    // Puts the saved layout back, every aspect, whatever the protection settings, safe mode
    // or a pending confirmation say. Nothing when none is saved. Answers why the system did
    // not take it back (in plain English), nothing when it did or nothing was saved.
    std::optional<std::string> restoreNow();
    // Moves displays (by identifier) to new origins at once and asks the user to keep or
    // revert the change; a kept change re-saves the layout when one is saved.
    void arrange(const std::map<std::uint32_t, Point>& origins);

    // The protection check, run after every display change.
    void check();

    // Runs a pending re-save of a kept arrangement now: the program is quitting or the
    // session ends.
    void flushSaves();
    bool hasPendingSave() const { return keepSave_.isActive(); }

    // The clock of the retry streaks (tests give their own).
    void setClock(std::function<Clock::time_point()> now) { now_ = std::move(now); }

signals:
    void layoutsChanged();
    void gaveUpChanged();

private:
    void saveKept();
    // Why a step the system refused did not happen; nothing when every step was taken.
    std::optional<std::string> perform(const std::vector<DisplayLayout::Operation>& operations);
    // Moves the displays in one permanent configuration; results are not looked at.
    bool move(const std::map<std::uint32_t, Point>& origins, const RiskyWrite& leave);
    void setLayouts(std::map<std::string, DisplayLayout> layouts);
    void setGaveUp(bool on);
    // Origins only: which display is main afterwards (the one moved to (0, 0)), where a
    // mirror stands and how the rest shifts is the layout planner's, applied by the backend.
    std::unique_ptr<os::ConfigTransaction> beginTransaction() const;

    DisplayManager& manager_;
    ModeController& modes_;
    ConfigurationController& configuration_;
    DisplaySafety& safety_;
    SettingsViewModel& settings_;
    std::function<Clock::time_point()> now_;

    std::map<std::string, DisplayLayout> layouts_;
    bool gaveUp_ = false;
    DisplayProtection::Attempts attempts_;
    bool started_ = false;
    // The re-save after a kept manual arrangement (single shot).
    QTimer keepSave_;
};

// True when `path` names an existing regular file that reads as an ICC profile (the
// profile signature "acsp" at byte 36). Stored and imported layouts are outside input: only
// such a file is ever assigned to a display.
bool isColorProfileFile(const std::string& path);

} // namespace vistrel
