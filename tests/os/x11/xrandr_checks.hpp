#pragma once
// What the dummy server's outputs show through xrandr, for the tests that compare the screen
// before and after the program (or its watcher) changed it.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/os/x11/xorg_dummy.hpp"

namespace vistrel::test {

// What `xrandr --verbose` reports as an output's Brightness (read off its CRTC's ramp).
inline std::optional<double> reportedBrightness(const XorgDummy& server, const std::string& output) {
    const auto verbose = server.xrandr({"--verbose"});
    const auto at = verbose.out.find(output + " connected");
    if (at == std::string::npos) return std::nullopt;
    const auto b = verbose.out.find("Brightness:", at);
    if (b == std::string::npos) return std::nullopt;
    return std::stod(verbose.out.substr(b + 11));
}

// Every connected output on or off, at its mode, place and primary flag as in `before`.
inline void expectOutputsAsBefore(const XorgDummy& server, const std::vector<XrandrOutput>& before) {
    for (const auto& was : before) {
        if (!was.connected) continue;
        SCOPED_TRACE(was.name);
        const auto now = server.output(was.name);
        ASSERT_TRUE(now);
        EXPECT_EQ(now->on, was.on);
        EXPECT_EQ(now->currentMode, was.currentMode);
        EXPECT_EQ(now->x, was.x);
        EXPECT_EQ(now->y, was.y);
        EXPECT_EQ(now->primary, was.primary);
    }
}

} // namespace vistrel::test
