#pragma once
// The privacy grants the program may need (reading other programs' windows, capturing the
// screen) and the windows of other programs. X11 has no such grants: its backend answers
// "granted" for both. The simulated machine can refuse them so the warning paths run.

#include "core/common/geometry.hpp"

#include <optional>
#include <vector>

namespace vistrel::os {

enum class Grant {
    accessibility,   // read other programs' windows, watch the keyboard
    screenRecording, // capture displays and windows
};

// One top-level window of a program as the system describes it. A field the system could
// not read is nothing.
struct WindowDescription {
    std::optional<bool> standard;   // an ordinary document window (not a dialog or palette)
    std::optional<bool> minimised;
    std::optional<bool> fullScreen;
    std::optional<Rect> frame;      // global points; nothing when position or size is unknown
    friend bool operator==(const WindowDescription&, const WindowDescription&) = default;
};

class PrivacyGrants {
public:
    virtual ~PrivacyGrants() = default;

    virtual bool isGranted(Grant grant) const = 0;
    // Asks for the grant, with the system's own prompt where it has one. True when the
    // grant is in place when this returns.
    virtual bool request(Grant grant) = 0;
    // Opens the system settings page where the user gives the grant. False when the
    // system has no such page.
    virtual bool openSettings(Grant grant) = 0;

    // The process that owns the focused window; nothing when unknown.
    virtual std::optional<int> frontmostProcess() const = 0;
    // The top-level windows of a process, front to back; empty when they cannot be read.
    virtual std::vector<WindowDescription> windows(int process) const = 0;
};

// The windows a user would call open: standard, not minimised, not full screen. A window
// whose kind cannot be read is left out; one whose minimised or full-screen state cannot
// be read counts as not minimised or not full screen.
std::vector<WindowDescription> visibleWindows(const std::vector<WindowDescription>& windows);

// The frame of the first visible window of the frontmost program; nothing when there is
// none or its frame cannot be read.
std::optional<Rect> frontmostWindowFrame(const PrivacyGrants& grants);

} // namespace vistrel::os
