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
} // namespace

int score(const Candidate& candidate, const PortFields& port) {
    int total = 0;
    if (!port.location.empty() && port.location == candidate.location) total += 10;
    const std::string uuid = upper(port.edidUUID);
    if (uuid.starts_with(fmt::format("{:04X}", candidate.vendor & 0xFFFF))) total += 1;
    if (uuid.size() > 4 &&
        std::string_view(uuid).substr(4).starts_with(
            fmt::format("{:02X}{:02X}", candidate.product & 0xFF, (candidate.product >> 8) & 0xFF)))
        total += 1;
    if (!port.productName.empty() && port.productName == candidate.name) total += 1;
    if (!port.serial.empty() && port.serial == candidate.serial) total += 1;
    return total;
}

std::map<std::uint32_t, std::size_t> match(const std::vector<Candidate>& candidates,
                                           const std::vector<PortFields>& ports) {
    struct Pair {
        int score;
        std::size_t display;
        std::size_t port;
    };
    std::vector<Pair> pairs;
    for (std::size_t d = 0; d < candidates.size(); ++d)
        for (std::size_t p = 0; p < ports.size(); ++p)
            if (int s = score(candidates[d], ports[p]); s > 0) pairs.push_back({s, d, p});
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.score > b.score; });

    std::map<std::uint32_t, std::size_t> result;
    std::set<std::size_t> takenDisplays, takenPorts;
    for (const auto& pair : pairs) {
        if (takenDisplays.contains(pair.display) || takenPorts.contains(pair.port)) continue;
        takenDisplays.insert(pair.display);
        takenPorts.insert(pair.port);
        result[candidates[pair.display].id] = pair.port;
    }
    return result;
}

} // namespace vistrel::DDCDiscovery
