/*
 * Pairs displays with ports by scoring each combination and then picking greedily from the best
 * score down. match() prepares the compared text once, upper-cased UUIDs per port and Prefixes per
 * display, and hands both to the inner score(); the public score() prepares them anew for its
 * single pair.
 */
#include "core/ddc/ddc_discovery.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include <fmt/format.h>

namespace vistrel::DDCDiscovery {

namespace {
std::string upper(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// What a candidate's EDID UUID must begin with, formatted once per candidate: matching
// runs at every display change over every display and port pair.
struct Prefixes {
    std::string vendor;  // "%04X" of the vendor's low 16 bits
    std::string product; // product low byte, then its second byte, "%02X%02X"
    // Vendor 0x10AC and product 0xA0B1 give "10AC" and "B1A0". Masking to 16 bits holds the vendor
    // at four digits, after which the product is looked for.
    explicit Prefixes(const Candidate& c)
        : vendor(fmt::format("{:04X}", c.vendor & 0xFFFF)),
          product(fmt::format("{:02X}{:02X}", c.product & 0xFF, (c.product >> 8) & 0xFF)) {}
};

// `upperUUID` is the port's EDID UUID in upper case.
int score(const Candidate& candidate, const Prefixes& prefixes, const PortFields& port, std::string_view upperUUID) {
    int total = 0;
    // Ten outweighs the other four points together, so a matching connector beats any mix of them.
    // Empty fields score nothing, or two unknown values would count as equal.
    if (!port.location.empty() && port.location == candidate.location) total += 10;
    if (upperUUID.starts_with(prefixes.vendor)) total += 1;
    // The size test comes first because substr() throws when the start lies past the end.
    if (upperUUID.size() > 4 && upperUUID.substr(4).starts_with(prefixes.product)) total += 1;
    if (!port.productName.empty() && port.productName == candidate.name) total += 1;
    if (!port.serial.empty() && port.serial == candidate.serial) total += 1;
    return total;
}
} // namespace

int score(const Candidate& candidate, const PortFields& port) {
    return score(candidate, Prefixes(candidate), port, upper(port.edidUUID));
}

std::map<std::uint32_t, std::size_t> match(const std::vector<Candidate>& candidates,
                                           const std::vector<PortFields>& ports) {
    struct Pair {
        int score;
        std::size_t display;
        std::size_t port;
    };
    std::vector<std::string> uuids;
    uuids.reserve(ports.size());
    for (const auto& port : ports) uuids.push_back(upper(port.edidUUID));
    std::vector<Pair> pairs;
    for (std::size_t d = 0; d < candidates.size(); ++d) {
        const Prefixes prefixes(candidates[d]);
        for (std::size_t p = 0; p < ports.size(); ++p)
            if (int s = score(candidates[d], prefixes, ports[p], uuids[p]); s > 0) pairs.push_back({s, d, p});
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.score > b.score; });

    std::map<std::uint32_t, std::size_t> result;
    std::set<std::size_t> takenDisplays, takenPorts;
    for (const auto& pair : pairs) {
        // Suppose display 0 scores 11 on port 1 and 2 on port 0, and display 1 scores 2 on port 0:
        // the second pair is dropped and display 1 gets port 0.
        if (takenDisplays.contains(pair.display) || takenPorts.contains(pair.port)) continue;
        takenDisplays.insert(pair.display);
        takenPorts.insert(pair.port);
        result[candidates[pair.display].id] = pair.port;
    }
    return result;
}

} // namespace vistrel::DDCDiscovery
