#pragma once
// Gamma ramps per CRTC, 16-bit samples. The first ramp read from a CRTC is kept as its
// original, and restoring writes that original back.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "os/x11/connection.hpp"

namespace vistrel::os::x11 {

// One ramp: three channels of equal length.
struct Ramp {
    std::vector<std::uint16_t> red;
    std::vector<std::uint16_t> green;
    std::vector<std::uint16_t> blue;
    std::size_t size() const { return red.size(); }
    bool isAllZero() const;
    friend bool operator==(const Ramp&, const Ramp&) = default;
};

// value × 65535, clamped to the sample range (NaN gives 0).
std::uint16_t toSample(double value);
Ramp identityRamp(std::size_t size);

class GammaRamps {
public:
    explicit GammaRamps(std::shared_ptr<Connection> connection);

    // The ramp size RandR reports for a CRTC; 0 when the CRTC has no gamma.
    int size(std::uint32_t crtc) const;
    // The CRTC's present ramp; nothing when it cannot be read. The first successful read
    // of a CRTC becomes its original (an all-zero ramp counts as the identity).
    std::optional<Ramp> read(std::uint32_t crtc);
    // Writes a ramp of exactly the CRTC's size. Reads the original first when none is
    // kept yet. False when the size is wrong or the server refused it.
    bool write(std::uint32_t crtc, const Ramp& ramp);
    // Writes the kept original back. False when none is kept or the write was refused.
    bool restore(std::uint32_t crtc);
    // The CRTCs with a kept original.
    std::vector<std::uint32_t> touched() const;
    bool hasOriginal(std::uint32_t crtc) const { return originals_.count(crtc) > 0; }
    const Ramp* original(std::uint32_t crtc) const;

private:
    std::shared_ptr<Connection> connection_;
    std::map<std::uint32_t, Ramp> originals_;
};

} // namespace vistrel::os::x11
