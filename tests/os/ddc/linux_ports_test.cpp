/*
 * Builds a small copy of the sysfs connector tree and the device folder under /tmp and points
 * LinuxI2CPorts at it, so no monitor is needed. Connectors and device files are laid out first,
 * then the ports are listed and compared. The device files are plain, missing or /dev/null, so
 * transfers are expected to fail, and the tests check that this is reported and not taken for
 * success.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "core/common/log.hpp"
#include "core/ddc/ddc_packet.hpp"
#include "edid_bytes.hpp"
#include "os/ddc/linux_i2c_ports.hpp"

using namespace vistrel;
namespace fs = std::filesystem;

namespace {

// A throw-away /sys/class/drm and /dev.
struct FakeSys {
    fs::path root;
    FakeSys() {
        // mkdtemp writes the final name into this array, so it cannot be a string literal.
        char pattern[] = "/tmp/vistrel-ddc-XXXXXX";
        root = ::mkdtemp(pattern);
        fs::create_directories(root / "drm");
        fs::create_directories(root / "dev");
        fs::create_directories(root / "devices");
    }
    ~FakeSys() { fs::remove_all(root); }

    void connector(const std::string& name, const std::string& status, const std::string& adapter,
                   const std::vector<std::uint8_t>& edid) {
        auto dir = root / "drm" / name;
        fs::create_directories(dir);
        std::ofstream(dir / "status") << status << "\n";
        std::ofstream out(dir / "edid", std::ios::binary);
        out.write(reinterpret_cast<const char*>(edid.data()), static_cast<std::streamsize>(edid.size()));
        // An empty adapter name leaves the "ddc" link out. The target is relative to drm/<name>,
        // so "../../devices/i2c-4" leads to root/devices/i2c-4.
        if (!adapter.empty()) {
            fs::create_directories(root / "devices" / adapter);
            fs::create_symlink("../../devices/" + adapter, dir / "ddc");
        }
    }
    // Creates an empty plain file: enough to be found and opened, but not an I2C device.
    void device(const std::string& adapter) { std::ofstream(root / "dev" / adapter) << ""; }

    os::LinuxI2CPorts ports() { return os::LinuxI2CPorts((root / "drm").string(), (root / "dev").string()); }
};

} // namespace

TEST(LinuxI2CPorts, FindsConnectedExternalConnectorsWithAdapters) {
    FakeSys sys;
    auto dell = edidBytes(0x10AC, 0x4321, "DELL U2720Q", "ABC123");
    sys.connector("card0-DP-1", "connected", "i2c-4", dell);
    sys.connector("card0-HDMI-A-1", "connected", "i2c-5", edidBytes(0x4C2D, 0x0F00, "SAMSUNG", ""));
    sys.connector("card0-eDP-1", "connected", "i2c-1", edidBytes(0x0610, 0xA01F, "Panel", ""));
    sys.connector("card0-DP-2", "disconnected", "i2c-6", {});
    sys.connector("card0-DP-3", "connected", "", edidBytes(0x10AC, 1, "No adapter", ""));
    sys.connector("card1", "connected", "i2c-8", {});
    for (auto a : {"i2c-1", "i2c-4", "i2c-5", "i2c-6", "i2c-8"}) sys.device(a);

    // Two of the six remain: eDP-1 is a built-in panel, DP-2 is disconnected, DP-3 has no adapter
    // and card1 is no connector.
    auto ports = sys.ports().externalPorts();
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].device, (sys.root / "dev" / "i2c-4").string());
    EXPECT_EQ(ports[0].fields.location, "DP-1");
    // These are the EDID bytes in stored order, so product 0x4321 reads as 2143 after the vendor
    // 10AC.
    EXPECT_EQ(ports[0].fields.edidUUID.substr(0, 8), "10AC2143");
    EXPECT_EQ(ports[0].fields.productName, "DELL U2720Q");
    EXPECT_EQ(ports[0].fields.serial, "ABC123");
    EXPECT_EQ(ports[0].transport->edid(), dell);
    EXPECT_EQ(ports[1].fields.location, "HDMI-1") << "named as X11 names the output";

    // A plain file is no I2C adapter: the transfer fails and says so.
    EXPECT_FALSE(ports[0].transport->write(DDCPacket::setVCP(0x10, 50)));
    EXPECT_FALSE(ports[0].transport->read(11));
}

TEST(LinuxI2CPorts, NoDeviceAccessMeansNoPortsAndOneLogLine) {
    auto& store = log::Store::shared();
    store.setMirrorToStderr(false);
    FakeSys sys;
    sys.connector("card0-DP-1", "connected", "i2c-4", edidBytes(0x10AC, 0x4321, "DELL", ""));
    // /dev/i2c-4 does not exist (i2c-dev not loaded, or no permission).
    auto before = store.lastSequence();
    // Both listings go through the same object, and the second must add no further log line.
    auto ports = sys.ports();
    EXPECT_TRUE(ports.externalPorts().empty());
    EXPECT_TRUE(ports.externalPorts().empty());
    auto entries = store.since(before);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].message.find("no access to /dev/i2c"), std::string::npos);
}

TEST(LinuxDDCTransport, RefusesEdidAddressAndMissingDevices) {
    // 0xA0 is 0x50 shifted left by one bit, the same address in its 8-bit form, so both spellings
    // have to be refused.
    for (std::uint8_t address : {std::uint8_t{0x50}, std::uint8_t{0xA0}}) {
        os::LinuxDDCTransport transport("/dev/null", "", address);
        EXPECT_FALSE(transport.write(DDCPacket::setVCP(0x10, 1)));
        EXPECT_FALSE(transport.read(11));
    }
    os::LinuxDDCTransport missing("/nonexistent/i2c-99", "/nonexistent/edid");
    EXPECT_FALSE(missing.write(DDCPacket::setVCP(0x10, 1)));
    EXPECT_FALSE(missing.edid());
}
