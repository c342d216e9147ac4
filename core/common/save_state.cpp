/*
 * Logs and counts a refused write; std::exchange sets the flag and yields its old value, so
 * repeated refusals report no change.
 */
#include "core/common/save_state.hpp"

#include <string>
#include <utility>

#include "core/common/log.hpp"

namespace vistrel {

bool SaveState::refused(std::string_view what, const std::exception& error) {
    log::error("%s not saved: %s", std::string(what), std::string(error.what()));
    ++refusals_;
    return !std::exchange(failed_, true);
}

bool SaveState::took() { return std::exchange(failed_, false); }

} // namespace vistrel
