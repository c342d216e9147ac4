#pragma once
// Which log lines are mirrored to stderr: every level by default; the application leaves the
// debug ones (every command run, thousands a second under load) to the log window unless
// asked for them. The in-process store keeps every level either way (debug lines in a
// ring of their own).

#include "core/common/log.hpp"

namespace vistrel::log {

void setStderrMinimum(Level level);

} // namespace vistrel::log
