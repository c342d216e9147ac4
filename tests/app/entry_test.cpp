/*
 * Checks decideProcessMode against a table of whole command lines, program name first, each paired
 * with the mode it must give.
 */
#include <gtest/gtest.h>

#include "app/entry.hpp"

namespace vistrel {
namespace {

TEST(ProcessMode, IsDecidedFromTheArgumentsAlone) {
    struct Case {
        std::vector<std::string> arguments;
        ProcessMode mode;
    };
    // The process id must fit a signed 32-bit integer, not merely look like a number: 2147483648
    // is one past the largest value and gives the application, while -2147483648 is the smallest
    // and still gives the watcher. An empty last argument counts towards the two needed after the
    // flag, but an empty process id is refused.
    const std::vector<Case> cases = {
        {{"vistrel"}, ProcessMode::application},
        {{"vistrel", "vistrel://display/get"}, ProcessMode::application},
        {{"vistrel", "display", "get"}, ProcessMode::commandLineClient},
        {{"vistrel", "display"}, ProcessMode::commandLineClient},
        // Only the first argument makes the client.
        {{"vistrel", "--x", "display"}, ProcessMode::application},
        {{"vistrel", "Display", "get"}, ProcessMode::application},
        {{"vistrel", "--reconnect-displays-after", "123", "5,6"}, ProcessMode::reconnectWatcher},
        {{"vistrel", "--reconnect-displays-after", "-1", ""}, ProcessMode::reconnectWatcher},
        {{"vistrel", "x", "--reconnect-displays-after", "123", "5", "more"}, ProcessMode::reconnectWatcher},
        // Fewer than two arguments after the flag, or a process id that is no number:
        // the application starts.
        {{"vistrel", "--reconnect-displays-after", "123"}, ProcessMode::application},
        {{"vistrel", "--reconnect-displays-after", "12x", "5"}, ProcessMode::application},
        {{"vistrel", "--reconnect-displays-after", "", "5"}, ProcessMode::application},
        {{"vistrel", "--reconnect-displays-after", "2147483648", "5"}, ProcessMode::application},
        {{"vistrel", "--reconnect-displays-after", "-2147483648", "5"}, ProcessMode::reconnectWatcher},
        // The watcher is asked before the client.
        {{"vistrel", "display", "--reconnect-displays-after", "1", "2"}, ProcessMode::reconnectWatcher},
    };
    for (const auto& c : cases) {
        std::string line;
        // The rows have no names, so the joined arguments identify the failing one; an empty
        // argument shows as a doubled space.
        for (const auto& a : c.arguments) line += a + " ";
        EXPECT_EQ(decideProcessMode(c.arguments), c.mode) << line;
    }
}

} // namespace
} // namespace vistrel
