#pragma once
// What the brightness controller tells brightness sync (BrightnessSyncController implements
// it): the built-in panel's brightness changed, so the displays that follow it move too.

namespace vistrel {

class BuiltInBrightnessFollower {
public:
    virtual ~BuiltInBrightnessFollower() = default;

    // The built-in display's remembered brightness has a new value.
    virtual void builtInBrightnessChanged() = 0;
};

} // namespace vistrel
