/*
 * Builds two plain lists, displays as candidates and ports as fields, for the discovery matcher,
 * then turns the indexes it returns into transports keyed by display id.
 */
#include "services/ddc/ddc_ports.hpp"

namespace vistrel::ddc {

DDCDiscovery::Candidate candidateFor(const DisplayInfo& display) {
    return {display.id,
            display.identity.location,
            display.identity.vendor,
            display.identity.product,
            display.systemName,
            display.identity.alphanumericSerial};
}

DDCService::Transports matchTransports(const std::vector<DisplayInfo>& displays,
                                       const std::vector<os::I2CPort>& ports) {
    std::vector<DDCDiscovery::Candidate> candidates;
    for (const auto& d : displays) candidates.push_back(candidateFor(d));
    std::vector<DDCDiscovery::PortFields> fields;
    for (const auto& p : ports) fields.push_back(p.fields);
    DDCService::Transports transports;
    // `index` also fits `ports`, since `fields` was filled in the same order. A matched port
    // without a transport leaves its display out of the map.
    for (const auto& [id, index] : DDCDiscovery::match(candidates, fields))
        if (ports[index].transport) transports[id] = ports[index].transport;
    return transports;
}

} // namespace vistrel::ddc
