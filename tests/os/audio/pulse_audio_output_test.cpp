#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "os/audio/pulse_audio_output.hpp"

using namespace vistrel::os;
using T = AudioOutputInfo::Transport;

namespace {

bool pulseMapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("/libpulse.so") != std::string::npos) return true;
    return false;
}

// Taken before any test runs: whether the process mapped the library at start.
const bool pulseMappedAtStart = pulseMapped();

} // namespace

TEST(PulseAudioOutput, DisplayLinksAndTheMonitorsOwnName) {
    struct Case {
        AudioPortFacts facts;
        T transport;
        const char* name;
    } cases[] = {
        // HDMI port whose ELD names the monitor.
        {{"hdmi-output-0", true, "HDMI / DisplayPort", "VT2720 Pro", "Built-in Audio"}, T::hdmi, "VT2720 Pro"},
        // An older server without port types: the ALSA port name tells.
        {{"hdmi-output-1", false, "HDMI / DisplayPort 2", "", "Built-in Audio"}, T::hdmi, "HDMI / DisplayPort 2"},
        {{"dp-out", false, "DisplayPort", "ZW24", "Dock"}, T::displayPort, "ZW24"},
        // Speakers are no display link.
        {{"analog-output-speaker", false, "Speakers", "", "Built-in Audio Analog Stereo"}, T::other, "Speakers"},
        {{"", false, "", "", "Null Output"}, T::other, "Null Output"},
    };
    for (const auto& c : cases) {
        const AudioOutputInfo info = describeAudioOutput(c.facts);
        EXPECT_EQ(info.transport, c.transport) << c.facts.portName;
        EXPECT_EQ(info.name, c.name) << c.facts.portName;
    }
}

TEST(PulseAudioOutput, NoServerAnswersNothingQuickly) {
    // A server address where nothing listens: the answer is "unavailable", never a hang.
    ::setenv("PULSE_SERVER", "unix:/nonexistent/vistrel-test-pulse", 1);
    PulseAudioOutput output(std::chrono::milliseconds(500));
    EXPECT_FALSE(output.defaultOutput());
}

TEST(PulseAudioOutput, TheClientLibraryIsOpenedOnTheFirstQuestionNotAtStart) {
    EXPECT_FALSE(pulseMappedAtStart);
    ::setenv("PULSE_SERVER", "unix:/nonexistent/vistrel-test-pulse", 1);
    PulseAudioOutput output(std::chrono::milliseconds(500));
    EXPECT_FALSE(output.defaultOutput());
    // Asked once, the library is in: the answer above came from the server, not from a
    // missing library.
    EXPECT_TRUE(pulseMapped());
}
