#pragma once
// How the desktop looks, apart from the displays' own configuration: the colour-scheme
// preference (Dark Mode) and the colour profiles assigned to displays.
//
// Both are slots of os::Backend (appearance, colorProfiles), filled by the backend factory
// for the running backend. Where the desktop offers nothing the slot is null and callers
// give the unavailable answer. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/display/types.hpp"

namespace vistrel::os {

class Appearance {
public:
    virtual ~Appearance() = default;

    // True when the desktop prefers a dark colour scheme; nothing when no source answers.
    virtual std::optional<bool> darkMode() = 0;

    // The same answer as darkMode(), handed to `answer` on the main thread once the desktop
    // has answered, without waiting for it here (a bus call or a program run can take a
    // while). By default the answer is given at once.
    virtual void askDarkMode(std::function<void(std::optional<bool>)> answer) { answer(darkMode()); }

    // The preference as last heard (a read, an answer, a change the desktop announced)
    // while changes are followed, without asking again; the answer of darkMode() where
    // nothing was heard yet or nothing follows the desktop. For what is read often and must
    // not wait: the panel's Dark Mode switch, the palette chosen on a change.
    virtual std::optional<bool> knownDarkMode() { return darkMode(); }

    // Asks the desktop to prefer a dark (true) or its default (false) colour scheme. False
    // when there is no desktop to ask or it did not take the change.
    virtual bool setDarkMode(bool dark) = 0;

    // Calls `changed` on the main thread whenever the desktop's preference may have changed
    // (the caller reads darkMode() again). One handler at a time; an empty one stops
    // following. False when changes cannot be followed here.
    virtual bool watch(std::function<void()> changed) {
        (void)changed;
        return false;
    }
};

// One installed colour profile file.
struct ColorProfileFile {
    std::string path;           // absolute file path
    std::string description;    // the profile's own description; may be empty
    bool isDisplayClass = false; // a profile for displays (not printers, scanners, ...)
    friend bool operator==(const ColorProfileFile&, const ColorProfileFile&) = default;
};

class ColorProfiles {
public:
    virtual ~ColorProfiles() = default;

    // Every installed profile, in the system's order; empty when unknown.
    virtual std::vector<ColorProfileFile> profiles() = 0;

    // The profile the user assigned to the display; nothing when none is assigned, the
    // display is unknown or the system cannot tell.
    virtual std::optional<std::string> customProfile(DisplayId id) = 0;

    // Assigns a profile file to the display, or with nothing goes back to the system's own
    // profile. False when the display is unknown or the system refused.
    virtual bool setCustomProfile(DisplayId id, const std::optional<std::string>& path) = 0;
};

} // namespace vistrel::os
