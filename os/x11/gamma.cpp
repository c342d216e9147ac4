#include "os/x11/gamma.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>

namespace vistrel::os::x11 {

bool Ramp::isAllZero() const {
    auto zero = [](const std::vector<std::uint16_t>& c) {
        return std::all_of(c.begin(), c.end(), [](std::uint16_t v) { return v == 0; });
    };
    return zero(red) && zero(green) && zero(blue);
}

std::uint16_t toSample(double value) {
    if (!(value > 0)) return 0; // also NaN
    if (value >= 1) return 65535;
    return static_cast<std::uint16_t>(std::lround(value * 65535.0));
}

Ramp identityRamp(std::size_t size) {
    Ramp ramp;
    ramp.red.resize(size);
    for (std::size_t i = 0; i < size; ++i)
        ramp.red[i] = toSample(size > 1 ? double(i) / double(size - 1) : 1.0);
    ramp.green = ramp.red;
    ramp.blue = ramp.red;
    return ramp;
}

GammaRamps::GammaRamps(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}

int GammaRamps::size(std::uint32_t crtc) const {
    if (!connection_ || crtc == 0) return 0;
    int size = 0;
    if (connection_->trap([&] { size = XRRGetCrtcGammaSize(connection_->display(), crtc); }) != 0) return 0;
    return std::max(0, size);
}

std::optional<Ramp> GammaRamps::read(std::uint32_t crtc) {
    if (!connection_ || crtc == 0) return std::nullopt;
    XRRCrtcGamma* gamma = nullptr;
    connection_->trap([&] { gamma = XRRGetCrtcGamma(connection_->display(), crtc); });
    if (!gamma) return std::nullopt;
    Ramp ramp;
    if (gamma->size > 0) {
        const auto n = static_cast<std::size_t>(gamma->size);
        ramp.red.assign(gamma->red, gamma->red + n);
        ramp.green.assign(gamma->green, gamma->green + n);
        ramp.blue.assign(gamma->blue, gamma->blue + n);
    }
    XRRFreeGamma(gamma);
    if (ramp.size() == 0) return std::nullopt;
    if (!originals_.count(crtc)) originals_[crtc] = ramp.isAllZero() ? identityRamp(ramp.size()) : ramp;
    return ramp;
}

bool GammaRamps::write(std::uint32_t crtc, const Ramp& ramp) {
    const int n = size(crtc);
    if (n <= 0 || ramp.size() != std::size_t(n) || ramp.green.size() != ramp.size() ||
        ramp.blue.size() != ramp.size())
        return false;
    if (!originals_.count(crtc) && !read(crtc)) return false;
    XRRCrtcGamma* gamma = XRRAllocGamma(n);
    if (!gamma) return false;
    std::copy(ramp.red.begin(), ramp.red.end(), gamma->red);
    std::copy(ramp.green.begin(), ramp.green.end(), gamma->green);
    std::copy(ramp.blue.begin(), ramp.blue.end(), gamma->blue);
    const int error = connection_->trap([&] { XRRSetCrtcGamma(connection_->display(), crtc, gamma); });
    XRRFreeGamma(gamma);
    return error == 0;
}

bool GammaRamps::restore(std::uint32_t crtc) {
    auto it = originals_.find(crtc);
    if (it == originals_.end()) return false;
    const Ramp original = it->second;
    return write(crtc, original);
}

std::vector<std::uint32_t> GammaRamps::touched() const {
    std::vector<std::uint32_t> crtcs;
    for (const auto& entry : originals_) crtcs.push_back(entry.first);
    return crtcs;
}

const Ramp* GammaRamps::original(std::uint32_t crtc) const {
    auto it = originals_.find(crtc);
    return it == originals_.end() ? nullptr : &it->second;
}

} // namespace vistrel::os::x11
