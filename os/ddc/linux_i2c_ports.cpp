/*
 * Finds the monitors' I2C devices through the DRM connector folders and carries DDC/CI messages
 * over them. externalPorts filters the connectors and gives each one that is left a
 * LinuxDDCTransport, which opens its device at the first transfer. Both write and read go through
 * transfer, which locks the device, passes one I2C message and notes the outcome in lastFailure_.
 * The descriptor and that outcome are shared between calls without a mutex, so a transport takes
 * one transfer at a time.
 */
#include "os/ddc/linux_i2c_ports.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "core/common/log.hpp"
#include "core/ddc/ddc_packet.hpp"
#include "core/ddc/ddc_timing.hpp"

namespace vistrel::os {

namespace fs = std::filesystem;

namespace {

std::optional<std::vector<std::uint8_t>> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes;
}

std::string readLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Holds the device's flock for one transfer.
class DeviceLock {
public:
    explicit DeviceLock(int fd) : fd_(fd) {
        using namespace std::chrono;
        // The lock is tried at least once, then about every 2 ms until kBusLockWait has passed. A
        // plain blocking flock could hold up the caller for as long as another program keeps the
        // device. Errors other than EWOULDBLOCK and EINTR end the wait at once.
        auto deadline = steady_clock::now() + ddc::kBusLockWait;
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || steady_clock::now() >= deadline) return;
            std::this_thread::sleep_for(milliseconds(2));
        }
        locked_ = true;
    }
    ~DeviceLock() {
        if (locked_) ::flock(fd_, LOCK_UN);
    }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;
    bool locked() const { return locked_; }

private:
    int fd_;
    bool locked_ = false;
};

bool isEdidAddress(std::uint8_t address) {
    // Matches the address both as it stands and shifted left by one, the form that leaves room for
    // the read/write bit.
    return address == DDCPacket::edidAddress || address == (DDCPacket::edidAddress << 1);
}

} // namespace

LinuxDDCTransport::LinuxDDCTransport(std::string device, std::string edidPath, std::uint8_t chipAddress)
    : device_(std::move(device)), edidPath_(std::move(edidPath)), chipAddress_(chipAddress) {}

LinuxDDCTransport::~LinuxDDCTransport() {
    if (fd_ >= 0) ::close(fd_);
}

int LinuxDDCTransport::open() {
    if (fd_ < 0) fd_ = ::open(device_.c_str(), O_RDWR | O_CLOEXEC);
    return fd_;
}

bool LinuxDDCTransport::transfer(bool reading, std::uint8_t* bytes, std::size_t count) {
    // Preset so that an early return reports failed unless it sets something else.
    lastFailure_ = TransferFailure::failed;
    // Refused before the device is opened: the EDID address, so that no DDC message lands there,
    // and lengths outside 1 to 255.
    if (isEdidAddress(chipAddress_) || count == 0 || count > 255) return false;
    const char* what = reading ? "read" : "write";
    int fd = open();
    if (fd < 0) {
        log::debug(log::Area::ddc, "ddc %s: %s failed: cannot open: %s", device_, what, std::error_code(errno, std::generic_category()).message());
        return false;
    }
    DeviceLock lock(fd);
    if (!lock.locked()) {
        log::debug(log::Area::ddc, "ddc %s: %s not sent: another program holds the device", device_, what);
        lastFailure_ = TransferFailure::busy;
        return false;
    }
    i2c_msg message{};
    message.addr = chipAddress_;
    message.flags = reading ? I2C_M_RD : 0;
    message.len = static_cast<__u16>(count);
    message.buf = bytes;
    i2c_rdwr_ioctl_data data{&message, 1};
    if (::ioctl(fd, I2C_RDWR, &data) >= 0) {
        lastFailure_ = TransferFailure::none;
        return true;
    }
    // Saved at once, since logging may change errno before the tests below.
    const int error = errno;
    if (error == EBUSY) lastFailure_ = TransferFailure::busy;
    log::debug(log::Area::ddc, "ddc %s: %s of %u bytes at 0x%02x failed: %s", device_, what, static_cast<unsigned>(count),
               chipAddress_, std::error_code(error, std::generic_category()).message());
    // A vanished adapter keeps failing on the old descriptor: reopen next time.
    if (error == ENODEV || error == ENXIO) {
        ::close(fd_);
        fd_ = -1;
    }
    return false;
}

bool LinuxDDCTransport::write(std::span<const std::uint8_t> request) {
    auto bytes = DDCPacket::frame(request);
    return transfer(false, bytes.data(), bytes.size());
}

std::optional<std::vector<std::uint8_t>> LinuxDDCTransport::read(std::size_t count) {
    std::vector<std::uint8_t> bytes(count, 0);
    if (!transfer(true, bytes.data(), bytes.size())) return std::nullopt;
    return bytes;
}

std::optional<std::vector<std::uint8_t>> LinuxDDCTransport::edid() {
    auto bytes = readFile(edidPath_);
    // An empty file is treated like one that can't be opened: no EDID.
    if (!bytes || bytes->empty()) return std::nullopt;
    return bytes;
}

LinuxI2CPorts::LinuxI2CPorts(std::string drmRoot, std::string devRoot)
    : drmRoot_(std::move(drmRoot)), devRoot_(std::move(devRoot)) {}

bool LinuxI2CPorts::isInternalConnector(const std::string& connector) {
    return connector.starts_with("eDP-") || connector.starts_with("LVDS-") || connector.starts_with("DSI-");
}

std::string LinuxI2CPorts::locationOf(const std::string& connector) {
    // HDMI-A-1 becomes HDMI-1, the prefix being 7 characters long; DP-1 stays as it is.
    if (connector.starts_with("HDMI-A-")) return "HDMI-" + connector.substr(7);
    return connector;
}

std::vector<I2CPort> LinuxI2CPorts::externalPorts() {
    std::vector<fs::path> entries;
    std::error_code ec;
    // If the folder can't be opened, ec is set and the loop has no entries, so the result is an
    // empty list.
    for (const auto& entry : fs::directory_iterator(drmRoot_, ec)) entries.push_back(entry.path());
    // Directory order is not fixed; sorting keeps the ports in the same order between calls. It is
    // text order, so card0-DP-10 comes before card0-DP-2.
    std::sort(entries.begin(), entries.end());

    // card1-DP-2 yields DP-2, while a bare card1 does not match and is skipped.
    static const std::regex connectorName(R"(card[0-9]+-(.+))");
    std::vector<I2CPort> ports;
    int unreachable = 0;
    for (const auto& path : entries) {
        std::smatch m;
        std::string name = path.filename().string();
        if (!std::regex_match(name, m, connectorName)) continue;
        std::string connector = m[1];
        if (isInternalConnector(connector)) continue;
        if (readLine(path / "status") != "connected") continue;
        // The link's last part names the adapter: one ending in i2c-5 gives the device i2c-5 under
        // devRoot_. A connector without the link is skipped.
        auto link = fs::read_symlink(path / "ddc", ec);
        if (ec) continue;
        std::string adapter = link.filename().string();
        if (!adapter.starts_with("i2c-")) continue;
        std::string device = devRoot_ + "/" + adapter;
        if (::access(device.c_str(), R_OK | W_OK) != 0) {
            ++unreachable;
            continue;
        }
        std::string edidPath = (path / "edid").string();
        // An unreadable EDID does not drop the port; portFields gets empty bytes instead.
        auto edid = readFile(edidPath).value_or(std::vector<std::uint8_t>{});
        I2CPort port;
        port.fields = portFields(locationOf(connector), edid);
        port.device = device;
        port.transport = std::make_shared<LinuxDDCTransport>(device, edidPath);
        ports.push_back(std::move(port));
    }
    // Logged once for each LinuxI2CPorts object, so that repeated discovery does not fill the log.
    if (unreachable > 0 && !loggedNoAccess_) {
        loggedNoAccess_ = true;
        log::notice(log::Area::ddc, "ddc unavailable on %d port(s): no access to /dev/i2c-* (load i2c-dev and join the i2c group)",
                    unreachable);
    }
    return ports;
}

} // namespace vistrel::os
