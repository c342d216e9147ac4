/*
 * Pairs displays with simulated I2C ports by connector name and EDID, then checks that the map,
 * keyed by display id, holds each monitor's own transport.
 */
#include <gtest/gtest.h>

#include "core/model/edid.hpp"
#include "os/ddc/sim_monitor.hpp"
#include "services/ddc/ddc_ports.hpp"
#include "../../os/ddc/edid_bytes.hpp"

using namespace vistrel;

TEST(DDCPorts, MatchesDisplaysToPortsByLocationAndEdid) {
    auto dellEdid = edidBytes(0x10AC, 0x4321, "DELL U2720Q", "ABC123");
    auto lgEdid = edidBytes(0x1E6D, 0x5B09, "LG HDR 4K", "");
    std::vector<os::sim::SimDDCPortSource> rig{
        {"DP-1", dellEdid, *json::parse("{}")},
        {"HDMI-1", lgEdid, *json::parse("{}")},
    };
    // The callback captures rig by reference, so rig has to outlive ports.
    os::sim::SimI2CPorts ports([&] { return rig; });
    auto found = ports.externalPorts();
    ASSERT_EQ(found.size(), 2u);

    auto info = [](std::uint32_t id, const std::vector<std::uint8_t>& edid, std::string location, std::string name) {
        DisplayInfo d;
        d.id = id;
        d.identity = *identityFromEDID(edid, std::move(location));
        d.systemName = std::move(name);
        return d;
    };
    // The LG is on a connector whose name the display list spells differently: EDID decides.
    std::vector<DisplayInfo> displays{info(7, lgEdid, "HDMI-A-1", "LG HDR 4K"), info(9, dellEdid, "DP-1", "DELL"),
                                      info(1, edidBytes(0x0610, 1, "Panel", ""), "eDP-1", "Built-in")};
    EXPECT_EQ(ddc::candidateFor(displays[1]).serial, "ABC123");
    auto transports = ddc::matchTransports(displays, found);
    // The panel, id 1, shares neither location nor EDID with a port, so it gets no entry.
    ASSERT_EQ(transports.size(), 2u);
    // The ports are expected in rig order, not display order: found[0] is DP-1, though display 9
    // stands second in displays.
    EXPECT_EQ(transports.at(9), found[0].transport);
    EXPECT_EQ(transports.at(7), found[1].transport);
}
