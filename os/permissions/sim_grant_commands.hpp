#pragma once
// Sim control commands for the privacy grants, so tests of the running program can refuse
// or give them:
//   {"command": "grant", "grant": "accessibility" | "screenRecording", "granted": false,
//    "grantOnRequest": true}  (either member may be left out)
//   {"command": "grants"} -> {"ok": true, "accessibility": true, "screenRecording": false}

#include "os/permissions/sim_privacy_grants.hpp"
#include "os/sim/control.hpp"

#include <memory>

namespace vistrel::os::sim {

void addGrantCommands(ControlCommands& commands, const std::shared_ptr<SimPrivacyGrants>& grants);

} // namespace vistrel::os::sim
