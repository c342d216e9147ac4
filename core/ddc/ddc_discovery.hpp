#pragma once
// Which DDC port belongs to which connected display. Pure: the ports come from the
// os layer (os::I2CPorts), the candidates from the display list.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vistrel::DDCDiscovery {

// What the matcher reads of a port.
struct PortFields {
    std::string location;    // connector name of the port ("DP-1"); empty when unknown
    std::string edidUUID;    // starts with the EDID's vendor word and product bytes in hex
    std::string productName; // the monitor's name from its EDID; empty when absent
    std::string serial;      // the monitor's alphanumeric serial; empty when absent

    friend bool operator==(const PortFields&, const PortFields&) = default;
};

// One connected display offered to the matcher.
struct Candidate {
    std::uint32_t id = 0;
    std::string location; // DisplayIdentity.location
    std::uint32_t vendor = 0;
    std::uint32_t product = 0;
    std::string name;   // the system's name for the display
    std::string serial; // DisplayIdentity.alphanumericSerial
};

// The score of one pair: location 10, vendor prefix 1, product bytes 1, name 1, serial 1.
int score(const Candidate& candidate, const PortFields& port);

// display id → index into `ports`. Highest scores are paired first (ties: earlier
// display, then earlier port); each display and each port is used at most once, and
// pairs scoring 0 are never made.
std::map<std::uint32_t, std::size_t> match(const std::vector<Candidate>& candidates,
                                           const std::vector<PortFields>& ports);

} // namespace vistrel::DDCDiscovery
