#include "os/display/types.hpp"

#include <string>

namespace vistrel::os {

void DisplayFacts::setEdid(std::vector<std::uint8_t> bytes) {
    edid = std::move(bytes);
    parsedEdid = EDID::parse(std::span<const std::uint8_t>(edid));
}

std::string changeFlagsText(std::uint32_t flags) {
    static constexpr std::pair<std::uint32_t, const char*> names[] = {
        {change::beginConfiguration, "begin"}, {change::moved, "moved"},
        {change::setMain, "main"},             {change::setMode, "mode"},
        {change::added, "added"},              {change::removed, "removed"},
        {change::enabled, "enabled"},          {change::disabled, "disabled"},
        {change::mirror, "mirror"},            {change::unmirror, "unmirror"},
        {change::rotated, "rotated"},
    };
    std::string text;
    for (const auto& [bit, name] : names) {
        if (!(flags & bit)) continue;
        if (!text.empty()) text += ",";
        text += name;
    }
    return text;
}

} // namespace vistrel::os
