/*
 * Stands in for an updater: construction and a check request each write one log line, and nothing
 * here keeps state.
 */
#include "services/shell/updater.hpp"

#include "core/common/log.hpp"

namespace vistrel {

AppUpdater::AppUpdater() { log::info("updater unavailable: updates come through the system's package manager"); }

bool AppUpdater::checkForUpdates() {
    log::info("no update check: updates come through the system's package manager");
    return false;
}

bool AppUpdater::setAutomaticallyChecks(bool) { return false; }

} // namespace vistrel
