#pragma once
// Whether a file named by the user's settings (which an imported archive writes too) is the
// user's own to start: nobody but the user and the system administrator may change it or
// put another file in its place. Plain POSIX; reads the file system, changes nothing.

#include <optional>
#include <string>

namespace vistrel::os {

// Why another user could change the file at the absolute `path`, or what that path leads
// to: the file, or a folder on the way to it, belongs to another user (root excepted) or
// another user may write it. A folder others may write is safe for an entry of the user's
// own (or root's) when it is sticky (as /tmp is): nobody else can rename or remove it.
// Group write counts unless the group is the user's own private group. Links are checked
// as they stand and followed; the parts of a path that do not exist are not looked at.
// Nothing when nobody else can.
std::optional<std::string> othersCanChange(const std::string& path);

} // namespace vistrel::os
