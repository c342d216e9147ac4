#pragma once
// Sim control commands for the keyboard, so tests of the running program can press keys:
//   {"command": "key", "key": "Escape", "modifiers": ["control", "alt", "super"]}
//       -> {"ok": true, "taken": <a hot key took the press>}
//     "key" is a name ("Escape", "Return", "Enter", "Tab", "Space"), one character, or a
//     key number; modifiers are any of "shift", "control", "alt", "super".
//   {"command": "holdModifiers", "modifiers": ["shift"]}   (an empty list lets go)
//   {"command": "hotKeys"} -> {"ok": true, "registered": [900, ...]}
//   {"command": "mediaKey", "key": "brightnessUp", "down": true, "modifiers": ["control"]}
//       -> {"ok": true, "held": <the program holds the media keys>, "taken": <it handled the key>}
//     "key" is soundUp, soundDown, brightnessUp, brightnessDown or mute; "down" defaults to true.

#include "os/keys/sim_global_keys.hpp"
#include "os/sim/control.hpp"

#include <memory>

namespace vistrel::os::sim {

void addKeyCommands(ControlCommands& commands, const std::shared_ptr<SimGlobalKeys>& keys);

} // namespace vistrel::os::sim
