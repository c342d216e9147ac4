#pragma once
// Whether the arrangement of the displays is put back when something else changes
// it, and which aspects of it. Stored as JSON text in the application settings.

#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"

namespace vistrel {

struct DisplayProtectionSettings {
    bool enabled = false;
    bool position = true;
    bool resolution = true;
    bool rotation = true;
    bool mirroring = true;
    bool colorProfile = false;
    bool hdr = false;

    bool operator==(const DisplayProtectionSettings&) const = default;

    // The compact JSON object text; "{}" if it cannot be written.
    std::string encoded() const;
    // The record in `text`; the whole default record unless all seven members are
    // present as JSON booleans (nothing of a partly readable text survives).
    static DisplayProtectionSettings decode(std::string_view text);

    json::Json toJson() const;
    static std::optional<DisplayProtectionSettings> fromJson(const json::Json& value);
};

} // namespace vistrel
