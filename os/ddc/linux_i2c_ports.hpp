#pragma once
// DDC/CI on Linux: a port is a connected external DRM connector whose `ddc` link names
// an I2C adapter (/sys/class/drm/cardN-<connector>/ddc → /dev/i2c-M). The connector's
// `edid` file gives the EDID, so no EDID traffic ever shares the bus with DDC.

#include <string>

#include "os/ddc/i2c_ports.hpp"

namespace vistrel::os {

// Writes [0x51, request…] to 7-bit address 0x37 and reads replies from it, holding an
// exclusive flock on the device for each transfer (other DDC tools do the same). A lock
// still held by another program after ddc::kBusLockWait, or an adapter that answers
// EBUSY, makes the transfer fail as busy.
// Address 0x50 (EDID memory) is never written.
class LinuxDDCTransport : public DDCTransport {
public:
    LinuxDDCTransport(std::string device, std::string edidPath, std::uint8_t chipAddress = 0x37);
    ~LinuxDDCTransport() override;
    LinuxDDCTransport(const LinuxDDCTransport&) = delete;
    LinuxDDCTransport& operator=(const LinuxDDCTransport&) = delete;

    bool write(std::span<const std::uint8_t> request) override;
    std::optional<std::vector<std::uint8_t>> read(std::size_t count) override;
    std::optional<std::vector<std::uint8_t>> edid() override;
    TransferFailure lastFailure() const override { return lastFailure_; }

    const std::string& device() const { return device_; }

private:
    bool transfer(bool reading, std::uint8_t* bytes, std::size_t count);
    int open();

    std::string device_;
    std::string edidPath_;
    std::uint8_t chipAddress_;
    int fd_ = -1;
    TransferFailure lastFailure_ = TransferFailure::none;
};

class LinuxI2CPorts : public I2CPorts {
public:
    // The roots can be moved for tests.
    explicit LinuxI2CPorts(std::string drmRoot = "/sys/class/drm", std::string devRoot = "/dev");

    std::vector<I2CPort> externalPorts() override;

    // eDP-1 → internal; HDMI-A-1 → "HDMI-1", the name X11 gives that output.
    static bool isInternalConnector(const std::string& connector);
    static std::string locationOf(const std::string& connector);

private:
    std::string drmRoot_;
    std::string devRoot_;
    bool loggedNoAccess_ = false;
};

} // namespace vistrel::os
