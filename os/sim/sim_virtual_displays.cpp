// The sim virtual displays.

#include <algorithm>

#include "os/sim/backend_parts.hpp"

namespace vistrel::os::sim {

using Json = nlohmann::json;

namespace {
// A minimal valid EDID base block for a virtual display.
std::vector<std::uint8_t> virtualEdid(const VirtualDisplaySpec& spec) {
    std::vector<std::uint8_t> b(128, 0);
    const std::uint8_t header[8] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::copy(header, header + 8, b.begin());
    b[8] = 0xED; // manufacturer word 0xEDC0, the virtual displays' vendor
    b[9] = 0xC0;
    b[10] = 1;   // product 1, little-endian
    // The serial goes into bytes 12 to 15, lowest byte first: 0x01020304 is stored as 04 03 02 01.
    // SimVirtualDisplaysImpl::create() reads it back in the same order to recognise a returning
    // display, so the two must change together.
    for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<std::uint8_t>(spec.serial >> (8 * i));
    // EDID stores the year of manufacture as an offset from 1990, here 34. The next two bytes give
    // the EDID version, 1.4.
    b[17] = 2024 - 1990;
    b[18] = 1;
    b[19] = 4;
    // Display name descriptor in the second slot.
    b[72 + 3] = 0xFC;
    std::size_t n = std::min<std::size_t>(spec.name.size(), 13);
    // The name field is exactly 13 bytes: a shorter name ends with a line feed and is padded with
    // spaces, a longer one is cut. "Desk" becomes its four letters, 0x0A and eight spaces; a name
    // of 13 characters has no terminator.
    for (std::size_t i = 0; i < 13; ++i) b[72 + 5 + i] = i < n ? static_cast<std::uint8_t>(spec.name[i]) : (i == n ? 0x0A : 0x20);
    // The remaining three descriptor slots are marked as dummies. Their leading zero bytes, left
    // from the initial fill, are what make them descriptors and not timings.
    for (int slot : {54, 90, 108}) b[slot + 3] = 0x10;
    unsigned sum = 0;
    for (int i = 0; i < 127; ++i) sum += b[i];
    // The checksum makes all 128 bytes add up to a multiple of 256, so it must be computed last. A
    // remainder of 200 gives 56; a remainder of 0 gives 256, which the outer modulo turns into 0.
    b[127] = static_cast<std::uint8_t>((256 - sum % 256) % 256);
    return b;
}

} // namespace

// Owning this handle keeps the virtual display plugged in. The machine is held weakly, so a handle
// that outlives it does nothing on destruction, and neither does one whose display is already
// disconnected.
class SimVirtualDisplay final : public VirtualDisplay {
public:
    SimVirtualDisplay(std::weak_ptr<Machine> m, DisplayId id) : m_(std::move(m)), id_(id) {}
    ~SimVirtualDisplay() override {
        auto m = m_.lock();
        if (!m) return;
        SimDisplay* d = m->find(id_);
        if (!d || !d->connected) return;
        // With this setting, releasing the handle is recorded but the display stays connected.
        if (m->virtualDisplaysStay_) {
            m->record("virtualDisplayRelease", id_, true);
            return;
        }
        m->unplug(id_);
        m->record("virtualDisplayDestroy", id_, true);
    }
    DisplayId id() const override { return id_; }

private:
    std::weak_ptr<Machine> m_;
    DisplayId id_;
};

class SimVirtualDisplaysImpl final : public VirtualDisplays {
public:
    explicit SimVirtualDisplaysImpl(std::shared_ptr<Machine> m) : m_(std::move(m)) {}

    bool available() override { return m_->rig_.virtualDisplays; }

    std::unique_ptr<VirtualDisplay> create(const VirtualDisplaySpec& spec) override {
        if (!available() || spec.maxPixelsWide <= 0 || spec.maxPixelsHigh <= 0) return nullptr;
        RigDisplay r;
        // The system names a virtual display after its vendor, product and serial: one made
        // again with the serial of one that is gone comes back under the same id.
        r.id = m_->nextFreeId();
        for (auto it = m_->displays_.begin(); it != m_->displays_.end(); ++it) {
            // Only disconnected virtual entries qualify, so a live display with the same serial
            // keeps its id and the new one gets a fresh one. The size test covers the serial bytes
            // read up to index 15.
            if (it->rig.kind != "virtual" || it->connected || it->rig.edid.size() < 16) continue;
            std::uint32_t serial = 0;
            for (int i = 0; i < 4; ++i) serial |= static_cast<std::uint32_t>(it->rig.edid[12 + i]) << (8 * i);
            if (serial != spec.serial) continue;
            r.id = it->rig.id;
            // The old entry is removed so that two displays do not share the id. Erasing
            // invalidates the iterator, which is why the loop must end right after it.
            m_->displays_.erase(it);
            break;
        }
        r.connector = "VIRTUAL-" + std::to_string(r.id);
        r.name = spec.name;
        r.kind = "virtual";
        r.sizeMillimeters = spec.sizeMillimeters;
        std::int64_t number = 1;
        // With hiDPI the point size is half the pixel size: 3840 x 2160 pixels becomes 1920 x
        // 1080. A mode whose size comes out as zero is dropped but still uses up its number, so
        // numbers can have gaps.
        auto addMode = [&](std::int64_t w, std::int64_t h, double rate) {
            DisplayModeInfo mode;
            mode.number = number++;
            mode.pixelWidth = w;
            mode.pixelHeight = h;
            mode.width = spec.hiDPI ? w / 2 : w;
            mode.height = spec.hiDPI ? h / 2 : h;
            mode.isHiDPI = spec.hiDPI;
            mode.refreshRate = rate;
            mode.bitsPerSample = spec.hdr ? 10 : 8;
            if (mode.width > 0 && mode.height > 0) r.modes.push_back(mode);
        };
        for (const auto& m : spec.modes) addMode(m.width, m.height, m.refreshRate);
        // The maximum size at 60 Hz stands in when the spec lists no usable mode.
        if (r.modes.empty()) addMode(spec.maxPixelsWide, spec.maxPixelsHigh, 60);
        if (r.modes.empty()) return nullptr;
        r.modes.front().isNative = true;
        r.publicModes = r.modes;
        // Taken from the first kept mode, not assumed to be 1, because dropped modes also consume
        // numbers.
        r.mode = r.modes.front().number;
        r.gammaSize = 256;
        r.origin = m_->freeSpotRightOfAll();
        // A virtual display reports an EDID like any other, with the virtual vendor.
        r.edid = virtualEdid(spec);
        if (!m_->plug(r)) return nullptr;
        m_->record("virtualDisplayCreate", r.id, {{"name", spec.name}, {"serial", spec.serial}});
        return std::make_unique<SimVirtualDisplay>(m_, r.id);
    }

private:
    std::shared_ptr<Machine> m_;
};

void addVirtualDisplays(Backend& backend, const std::shared_ptr<Machine>& machine) {
    backend.virtualDisplays = std::make_shared<SimVirtualDisplaysImpl>(machine);
}

} // namespace vistrel::os::sim
