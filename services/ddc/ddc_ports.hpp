#pragma once
// Pairs the DDC ports the os layer found with the connected displays, for the
// transports the DDC service holds.

#include <vector>

#include "core/ddc/ddc_discovery.hpp"
#include "core/displays/display_info.hpp"
#include "os/ddc/i2c_ports.hpp"
#include "services/ddc/ddc_service.hpp"

namespace vistrel::ddc {

// What the matcher reads of a display: its location, vendor, product, system name and
// alphanumeric serial.
DDCDiscovery::Candidate candidateFor(const DisplayInfo& display);

// display id → the transport of its port (DDCDiscovery::match over the candidates).
DDCService::Transports matchTransports(const std::vector<DisplayInfo>& displays,
                                       const std::vector<os::I2CPort>& ports);

} // namespace vistrel::ddc
