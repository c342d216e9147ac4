/*
 * Stores raw EDID bytes, then parses the stored copy so both agree.
 */
#include "os/display/types.hpp"

#include <string>

namespace vistrel::os {

void DisplayFacts::setEdid(std::vector<std::uint8_t> bytes) {
    edid = std::move(bytes);
    parsedEdid = EDID::parse(std::span<const std::uint8_t>(edid));
}

} // namespace vistrel::os
