#pragma once
// Small rigs for the sim tests.

#include <string>

namespace vistrel::os::sim::rigs {

// Two displays: a built-in panel with a backlight (main) and an external monitor to its right.
inline std::string twoDisplayRig(bool richModes = true) {
    return std::string(R"({
  "richModes": )") + (richModes ? "true" : "false") + R"(,
  "main": 1,
  "pointer": [10, 10],
  "displays": [
    {"id": 1, "connector": "eDP-1", "kind": "builtIn", "origin": [0, 0],
     "modes": [{"number": 1, "width": 1440, "height": 900, "refreshRate": 60, "native": true},
               {"number": 2, "width": 1280, "height": 800, "refreshRate": 60, "variableRate": true}],
     "backlight": {"level": 0.5, "nits": 400}, "gammaSize": 4},
    {"id": 2, "connector": "DP-1", "origin": [1440, 0], "canRotate": true,
     "modes": [{"number": 11, "width": 1920, "height": 1080, "refreshRate": 60, "native": true},
               {"number": 12, "width": 1280, "height": 720, "refreshRate": 60}],
     "hdr": {"modes": true, "prefers": false}, "dithering": true,
     "presets": {"list": [{"index": 0, "name": "Standard"}, {"index": 1, "name": "Off", "valid": false}], "active": 0}}
  ]
})";
}

} // namespace vistrel::os::sim::rigs
