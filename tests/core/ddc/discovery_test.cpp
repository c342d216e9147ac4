/*
 * Pins how displays are paired with DDC ports: each pair earns points from location, uuid, name
 * and serial, and the matcher turns those points into a map from display id to port index, leaving
 * out displays that got no port.
 */
#include <gtest/gtest.h>

#include "core/ddc/ddc_discovery.hpp"

using namespace vistrel;
using DDCDiscovery::Candidate;
using DDCDiscovery::PortFields;

TEST(DDCDiscovery, Scores) {
    Candidate c{1, "DP-1", 0x10AC, 0x4321, "DELL U2720Q", "ABC123"};
    struct Case {
        const char* what;
        PortFields port;
        int score;
    };
    // Points add up: location 10, vendor 1, product 1, name and serial 2 together, so everything
    // gives 14. The uuid holds the product low byte first, so 0x4321 is looked for as 2143 right
    // after the vendor 10AC.
    const Case cases[] = {
        {"lower-case uuid, vendor and product", {"", "10ac2143-0000", "", ""}, 2},
        {"vendor only", {"", "10AC0000", "", ""}, 1},
        {"product bytes must follow the vendor", {"", "214310AC", "", ""}, 0},
        {"everything", {"DP-1", "10AC2143", "DELL U2720Q", "ABC123"}, 14},
        {"location only", {"DP-1", "", "", ""}, 10},
        {"empty fields never score", {"", "", "", ""}, 0},
    };
    for (const auto& k : cases) EXPECT_EQ(DDCDiscovery::score(c, k.port), k.score) << k.what;
    Candidate empty{2, "", 0, 0, "", ""};
    EXPECT_EQ(DDCDiscovery::score(empty, PortFields{}), 0) << "empty against empty";
}

TEST(DDCDiscovery, Matching) {
    using Map = std::map<std::uint32_t, std::size_t>;
    // Same model twice, no serials, no locations: loop order decides.
    std::vector<Candidate> twins{{1, "", 0x10AC, 0x4321, "", ""}, {2, "", 0x10AC, 0x4321, "", ""}};
    std::vector<PortFields> twinPorts{{"", "10AC2143", "", ""}, {"", "10AC2143", "", ""}};
    // All four pairs score 2 and a port is given out once, so display 1 takes port 0 and display 2
    // gets the one left over.
    EXPECT_EQ(DDCDiscovery::match(twins, twinPorts), (Map{{1, 0}, {2, 1}}));

    // The location (10) outranks a match on uuid, name and serial (4), whatever the order.
    std::vector<Candidate> rivals{{1, "HDMI-1", 0x10AC, 0x4321, "Mon", "S1"}, {2, "DP-2", 0, 0, "", ""}};
    std::vector<PortFields> port{{"DP-2", "10AC2143", "Mon", "S1"}};
    EXPECT_EQ(DDCDiscovery::match(rivals, port), (Map{{2, 0}}));

    // A display that scores 0 everywhere stays without a port.
    std::vector<Candidate> stranger{{7, "eDP-1", 0x0610, 0x1, "Built-in", ""}};
    EXPECT_TRUE(DDCDiscovery::match(stranger, twinPorts).empty());
    EXPECT_TRUE(DDCDiscovery::match(twins, {}).empty());
}
