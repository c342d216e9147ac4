#pragma once
// The updater. Linux packages are updated through the system's package manager, so the
// program has no updater of its own: every operation answers "unavailable" and the
// interface hides its update controls.

#include <optional>

namespace vistrel {

class AppUpdater {
public:
    AppUpdater();

    // False on this platform; menus and pages hide "Check for Updates…" when false.
    bool isAvailable() const { return false; }
    // Checks for updates now. False: nothing was checked.
    bool checkForUpdates();
    // The automatic-checks switch; nothing when there is no updater.
    std::optional<bool> automaticallyChecks() const { return std::nullopt; }
    // False: there is no switch to set.
    bool setAutomaticallyChecks(bool on);
};

} // namespace vistrel
