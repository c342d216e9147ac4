#pragma once
// System colour features: night light (warmer colours at night) and true tone (white
// point following the ambient light). X11 has neither; `sim` has them where the rig says.

#include <optional>

namespace vistrel::os {

class ColorFeatures {
public:
    virtual ~ColorFeatures() = default;
    // Nothing when the feature is missing.
    virtual std::optional<bool> nightLightOn() = 0;
    virtual bool setNightLight(bool on) = 0;
    // 0...1; nothing when missing.
    virtual std::optional<double> nightLightStrength() = 0;
    // Takes a value already clamped to 0...1; false when missing or refused.
    virtual bool setNightLightStrength(double strength) = 0;
    // Nothing when the machine does not support true tone or it is not available now.
    virtual std::optional<bool> trueToneOn() = 0;
    virtual bool setTrueTone(bool on) = 0;
};

} // namespace vistrel::os
