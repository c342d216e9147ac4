#pragma once
// The sound server's default output, as far as the display keys need it: whether it plays
// through a display link and the name of the monitor at the other end.

#include <optional>
#include <string>

namespace vistrel::os {

struct AudioOutputInfo {
    enum class Transport { hdmi, displayPort, other };
    Transport transport = Transport::other;
    // For HDMI and DisplayPort the monitor's own name as its audio device reports it (the
    // ELD), else the device's description.
    std::string name;
    friend bool operator==(const AudioOutputInfo&, const AudioOutputInfo&) = default;
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Nothing when no sound server answers or it has no default output.
    virtual std::optional<AudioOutputInfo> defaultOutput() = 0;
};

} // namespace vistrel::os
