#pragma once
// What the system says about itself and about how displays are attached, for the
// diagnostic report and the scaled-size ceiling.

#include <string>

#include <nlohmann/json.hpp>

namespace vistrel::os {

class SystemInfo {
public:
    virtual ~SystemInfo() = default;
    // The kernel's release text ("6.1.0-18-amd64"); empty when unknown.
    virtual std::string kernelRelease() = 0;
    // The processor's brand text; empty when unknown.
    virtual std::string processor() = 0;
    // What the system tells about the link of the display attached at `connector` (the
    // display's registry location): a JSON object that may hold "Transport" (an object of
    // link facts) and "DisplayAttributes" (an object that may hold "ProductAttributes",
    // "NativeFormatHorizontalPixels", "NativeFormatVerticalPixels", "SupportsHDRMode",
    // "SupportsBT2020cYCC", "SupportsVariableRefreshRate", "MaxVerticalRate",
    // "MinVerticalRate"). Null when the system has no entry for the connector.
    virtual nlohmann::json connection(const std::string& connector) = 0;
};

} // namespace vistrel::os
