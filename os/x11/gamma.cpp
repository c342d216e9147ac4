#include "os/x11/gamma.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/common/json.hpp"
#include "core/common/log.hpp"
#include "os/common/paths.hpp"
#include "os/common/private_file.hpp"
#include "os/process/process.hpp"

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#undef Status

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

namespace {

constexpr const char* kRecordInfix = ".gamma-";

std::string hexSamples(const std::vector<std::uint16_t>& samples) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(samples.size() * 4);
    for (auto v : samples)
        for (int shift = 12; shift >= 0; shift -= 4) text += digits[(v >> shift) & 0xF];
    return text;
}

std::optional<std::vector<std::uint16_t>> samplesFromHex(const std::string& text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint16_t> samples;
    samples.reserve(text.size() / 4);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        unsigned value = 0;
        for (std::size_t k = i; k < i + 4; ++k) {
            const char c = text[k];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0) return std::nullopt;
            value = value * 16 + unsigned(digit);
        }
        samples.push_back(static_cast<std::uint16_t>(value));
    }
    return samples;
}

} // namespace

GammaRamps::GammaRamps(std::shared_ptr<Connection> connection, std::optional<int> owner)
    : connection_(std::move(connection)), owner_(owner ? *owner : int(::getpid())) {
    if (!connection_) return;
    if (auto folder = runtimeDirectory())
        recordPath_ = *folder + "/" + kAppFolder + kRecordInfix + std::to_string(owner_) + ".json";
    if (const int restored = takeUpLeftovers())
        log::info("put back the own colour tables of %d output(s) that an earlier run left changed", restored);
}

int GammaRamps::takeUpLeftovers() {
    const auto folder = runtimeDirectory();
    if (!folder || !connection_) return 0;
    const std::string prefix = std::string(kAppFolder) + kRecordInfix;
    std::vector<std::filesystem::path> records;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(*folder, error)) {
        const std::string name = item.path().filename().string();
        if (!name.starts_with(prefix) || !name.ends_with(".json")) continue;
        const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 5);
        if (digits.empty() || digits.size() > 9 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const int pid = std::stoi(digits);
        if (pid <= 0 || pid == owner_ || process::exists(pid)) continue;
        records.push_back(item.path());
    }
    std::sort(records.begin(), records.end());

    int restored = 0;
    for (const auto& path : records) {
        const auto file = readOwnFile(path.string(), OthersMayNot::write, 16u << 20);
        if (file.status != OwnFile::Status::found) continue;
        const auto value = json::parse(file.bytes);
        const json::Json* display = value ? json::member(*value, "display") : nullptr;
        // Another X server's record (another session) stays for that server.
        if (!display || !display->is_string() || display->get<std::string>() != connection_->name()) continue;
        if (const json::Json* crtcs = json::member(*value, "crtcs"); crtcs && crtcs->is_array()) {
            for (const auto& entry : *crtcs) {
                const json::Json* crtcValue = json::member(entry, "crtc");
                const auto crtc = crtcValue ? json::readInteger<std::uint32_t>(*crtcValue) : std::nullopt;
                if (!crtc) continue;
                Ramp ramp;
                bool whole = true;
                for (auto [name, channel] : {std::pair{"red", &ramp.red}, {"green", &ramp.green}, {"blue", &ramp.blue}}) {
                    const json::Json* text = json::member(entry, name);
                    auto samples = text && text->is_string() ? samplesFromHex(text->get<std::string>()) : std::nullopt;
                    if (!samples) whole = false;
                    else *channel = std::move(*samples);
                }
                if (!whole || ramp.size() == 0 || ramp.green.size() != ramp.size() || ramp.blue.size() != ramp.size() ||
                    size(*crtc) != int(ramp.size()))
                    continue;
                if (ramp.isAllZero()) ramp = identityRamp(ramp.size());
                // The CRTC's own ramp: what it showed before that run changed it.
                originals_[*crtc] = ramp;
                if (write(*crtc, ramp)) ++restored;
            }
        }
        removeFile(path.string());
    }
    return restored;
}

void GammaRamps::noteWritten(std::uint32_t crtc, const Ramp& ramp) {
    auto original = originals_.find(crtc);
    const bool changed = original != originals_.end() && !(original->second == ramp);
    const bool was = applied_.count(crtc) > 0;
    if (changed == was) return;
    if (changed) applied_.insert(crtc);
    else applied_.erase(crtc);
    saveRecord();
}

void GammaRamps::saveRecord() {
    if (!recordPath_) return;
    if (applied_.empty()) {
        removeFile(*recordPath_);
        return;
    }
    json::Json crtcs = json::Json::array();
    for (auto crtc : applied_) {
        const Ramp& o = originals_.at(crtc);
        crtcs.push_back(
            {{"crtc", crtc}, {"red", hexSamples(o.red)}, {"green", hexSamples(o.green)}, {"blue", hexSamples(o.blue)}});
    }
    const json::Json record = {{"display", connection_->name()}, {"crtcs", std::move(crtcs)}};
    auto text = json::dump(record);
    if (!text || !writePrivateFile(*recordPath_, *text))
        log::error("the colour tables' record could not be written to %s", *recordPath_);
}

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
    // On record before the server has it: a crash right after the write still finds it.
    noteWritten(crtc, ramp);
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
