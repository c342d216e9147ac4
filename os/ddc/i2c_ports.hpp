#pragma once
// DDC/CI ports of external monitors: where they are and how bytes reach them.
//
// Discovery (I2CPorts::externalPorts) runs on the main thread. A port's transport is
// used for I2C only from the DDC service's executor, one transfer at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/ddc/ddc_discovery.hpp"

namespace vistrel::os {

// Why a transfer did not go through.
enum class TransferFailure {
    none,   // the latest transfer went through
    failed, // nothing answered, or the transfer broke off
    busy,   // another program holds the device: nothing was sent, try again later
};

// One monitor's DDC/CI channel.
class DDCTransport {
public:
    virtual ~DDCTransport() = default;
    // Why the latest write or read failed (none after one that went through).
    virtual TransferFailure lastFailure() const { return TransferFailure::failed; }
    // Sends the host address 0x51 followed by `request` to the monitor's chip address.
    // False when nothing was sent or the transfer failed.
    virtual bool write(std::span<const std::uint8_t> request) = 0;
    // Reads `count` bytes from the chip address; nothing when the read failed.
    virtual std::optional<std::vector<std::uint8_t>> read(std::size_t count) = 0;
    // The monitor's EDID as the system holds it (never read over the DDC bus); nothing
    // when unavailable.
    virtual std::optional<std::vector<std::uint8_t>> edid() = 0;
};

struct I2CPort {
    DDCDiscovery::PortFields fields; // what the matcher scores
    std::string device;              // "/dev/i2c-5"; "sim:DP-1" on the simulated machine
    std::shared_ptr<DDCTransport> transport;
};

class I2CPorts {
public:
    virtual ~I2CPorts() = default;
    // The external ports with a DDC channel, in a stable order; empty when unavailable.
    virtual std::vector<I2CPort> externalPorts() = 0;
};

// The port fields of a monitor on `location` with these EDID bytes: the EDID UUID is
// the hex of EDID bytes 8-11 (vendor word, product low and high byte) then 12-15, the
// name and serial come from the EDID's 0xFC and 0xFF descriptors. Bytes that do not
// parse give the location alone.
DDCDiscovery::PortFields portFields(const std::string& location, std::span<const std::uint8_t> edid);

} // namespace vistrel::os
