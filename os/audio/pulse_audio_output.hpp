#pragma once
// The default output of the sound server, read through libpulse (PulseAudio, or PipeWire's
// PulseAudio service). Each question opens a short connection and waits at most `timeout`;
// no server (none running, none reachable) answers nothing. The program never starts a
// server for this.

#include <chrono>
#include <optional>
#include <string>

#include "os/system/audio_output.hpp"

namespace vistrel::os {

// What the server says of the default sink's active port, as the pure choice reads it.
struct AudioPortFacts {
    std::string portName;        // "hdmi-output-0"
    bool portIsHdmi = false;     // the server's port type says HDMI
    std::string portDescription; // "HDMI / DisplayPort"
    std::string productName;     // the card port's "device.product.name": the monitor's ELD name
    std::string sinkDescription;
};

// HDMI or DisplayPort from the port's type or name (ALSA names both "hdmi-output-N"; a
// description naming DisplayPort alone is DisplayPort); the name is the monitor's ELD
// name, else the port's description, else the sink's.
AudioOutputInfo describeAudioOutput(const AudioPortFacts& facts);

class PulseAudioOutput final : public AudioOutput {
public:
    explicit PulseAudioOutput(std::chrono::milliseconds timeout = std::chrono::milliseconds(300)) : timeout_(timeout) {}
    std::optional<AudioOutputInfo> defaultOutput() override;

private:
    std::chrono::milliseconds timeout_;
};

} // namespace vistrel::os
