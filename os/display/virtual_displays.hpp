#pragma once
// Virtual displays (software screens the system shows as real ones) and tablets used as
// displays. X11 has neither; `sim` has both where the rig says so.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/common/geometry.hpp"
#include "os/display/types.hpp"

namespace vistrel::os {

struct VirtualMode {
    std::int64_t width = 0;   // pixels
    std::int64_t height = 0;  // pixels
    double refreshRate = 0;   // hertz
    friend bool operator==(const VirtualMode&, const VirtualMode&) = default;
};

struct VirtualDisplaySpec {
    std::string name;
    std::uint32_t serial = 0;
    std::int64_t maxPixelsWide = 0;
    std::int64_t maxPixelsHigh = 0;
    Size sizeMillimeters;
    std::vector<VirtualMode> modes;
    bool hiDPI = false;
    bool hdr = false;
};

// A live virtual display; it exists while this object does.
class VirtualDisplay {
public:
    virtual ~VirtualDisplay() = default;
    virtual DisplayId id() const = 0;
};

class VirtualDisplays {
public:
    virtual ~VirtualDisplays() = default;
    virtual bool available() = 0;
    // The new display, online once its notice arrives; nullptr when it cannot be made.
    virtual std::unique_ptr<VirtualDisplay> create(const VirtualDisplaySpec& spec) = 0;
};

struct Tablet {
    std::string name;
    bool connected = false;
    friend bool operator==(const Tablet&, const Tablet&) = default;
};

class Tablets {
public:
    virtual ~Tablets() = default;
    // Known tablets; empty when unavailable.
    virtual std::vector<Tablet> list() = 0;
    // Asks to connect or disconnect the tablet of that name. True when the request was made
    // (the outcome shows in list() later); false for an unknown name or when unavailable.
    virtual bool setConnected(const std::string& name, bool connected) = 0;
};

} // namespace vistrel::os
