#pragma once
// The applications that show ordinary windows right now, for "Show a Window of …": one entry
// per application identity (on X11 the WM_CLASS class), named by its desktop file where one
// matches. This program's own windows, docks, panels and windows kept off the task bar are
// left out. Main thread only.

#include <string>
#include <vector>

namespace vistrel::os {

struct RunningApplication {
    std::string appClass; // the identity a window picture looks for
    std::string name;     // the desktop file's Name; empty when none matches
    bool operator==(const RunningApplication&) const = default;
};

class RunningApplications {
public:
    virtual ~RunningApplications() = default;
    // In the order the system lists the windows, each class once; empty when unknown.
    virtual std::vector<RunningApplication> withWindows() = 0;
};

// The same for several classes, reading each desktop file once.
std::vector<std::string> desktopFileNames(const std::vector<std::string>& appClasses,
                                          const std::vector<std::string>& folders);

// The "applications" folders of $XDG_DATA_HOME and $XDG_DATA_DIRS, most personal first.
std::vector<std::string> applicationFolders();

} // namespace vistrel::os
