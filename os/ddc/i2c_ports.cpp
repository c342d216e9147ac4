/*
 * Builds the fields that describe a monitor's port from its location and its EDID.
 */
#include "os/ddc/i2c_ports.hpp"

#include <fmt/format.h>

#include "core/model/edid.hpp"

namespace vistrel::os {

DDCDiscovery::PortFields portFields(const std::string& location, std::span<const std::uint8_t> edid) {
    DDCDiscovery::PortFields fields;
    fields.location = location;
    auto parsed = EDID::parse(edid);
    if (!parsed) return fields;
    // Bytes 8 to 15 holding 01 02 03 04 05 06 07 08 give 01020304-0506-0708.
    fields.edidUUID = fmt::format("{:02X}{:02X}{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}", edid[8], edid[9], edid[10],
                                  edid[11], edid[12], edid[13], edid[14], edid[15]);
    fields.productName = parsed->name.value_or("");
    fields.serial = parsed->serialText.value_or("");
    return fields;
}

} // namespace vistrel::os
