#pragma once
// Builds EDID bytes for tests, benchmarks and fuzzing: a valid base block with chosen
// fields and descriptors, and CTA-861 extension blocks with HDR static metadata.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vistrel::testing {

class EdidBuilder {
public:
    using Bytes = std::vector<std::uint8_t>;

    EdidBuilder() : base_(128, 0) {
        const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
        for (int i = 0; i < 8; ++i) base_[i] = header[i];
        manufacturerWord(0x10AC);  // "DEL"
        product(0xA0C4);
        serial(0x12345678);
        base_[16] = 12;  // week
        base_[17] = 31;  // 2021
        base_[18] = 1;
        base_[19] = 4;
        base_[21] = 60;
        base_[22] = 34;
    }

    EdidBuilder& manufacturerWord(std::uint16_t w) { base_[8] = w >> 8; base_[9] = w & 0xFF; return *this; }
    EdidBuilder& product(std::uint16_t p) { base_[10] = p & 0xFF; base_[11] = p >> 8; return *this; }
    EdidBuilder& serial(std::uint32_t s) {
        for (int i = 0; i < 4; ++i) base_[12 + i] = (s >> (8 * i)) & 0xFF;
        return *this;
    }
    EdidBuilder& week(std::uint8_t w) { base_[16] = w; return *this; }
    EdidBuilder& yearByte(std::uint8_t y) { base_[17] = y; return *this; }
    EdidBuilder& version(std::uint8_t major, std::uint8_t minor) { base_[18] = major; base_[19] = minor; return *this; }
    EdidBuilder& sizeCentimeters(std::uint8_t w, std::uint8_t h) { base_[21] = w; base_[22] = h; return *this; }
    EdidBuilder& extensionCount(std::uint8_t n) { base_[126] = n; return *this; }

    // Slot 0-3: a detailed timing with this active size.
    EdidBuilder& timing(int slot, int width, int height) {
        std::uint8_t* d = &base_[54 + 18 * slot];
        for (int i = 0; i < 18; ++i) d[i] = 0;
        d[0] = 0x02; d[1] = 0x3A;  // any non-zero pixel clock
        d[2] = width & 0xFF;
        d[4] = static_cast<std::uint8_t>(((width >> 8) & 0x0F) << 4);
        d[5] = height & 0xFF;
        d[7] = static_cast<std::uint8_t>(((height >> 8) & 0x0F) << 4);
        return *this;
    }
    // Slot 0-3: a display descriptor with this tag and raw text bytes (at most 13).
    EdidBuilder& descriptor(int slot, std::uint8_t tag, std::string_view text, bool padWithLineFeed = true) {
        std::uint8_t* d = &base_[54 + 18 * slot];
        for (int i = 0; i < 18; ++i) d[i] = 0;
        d[3] = tag;
        std::size_t i = 0;
        for (; i < text.size() && i < 13; ++i) d[5 + i] = static_cast<std::uint8_t>(text[i]);
        if (i < 13 && padWithLineFeed) d[5 + i++] = 0x0A;
        for (; i < 13; ++i) d[5 + i] = 0x20;
        return *this;
    }
    EdidBuilder& name(std::string_view text, int slot = 1) { return descriptor(slot, 0xFC, text); }
    EdidBuilder& serialText(std::string_view text, int slot = 2) { return descriptor(slot, 0xFF, text); }

    // Raw access for odd cases; call before build().
    std::uint8_t& at(std::size_t i) { return base_[i]; }

    // A CTA-861 block: data blocks from offset 4, detailed timings at `dtdOffset`.
    static Bytes ctaBlock(const Bytes& dataBlocks, int dtdOffset = -1) {
        Bytes b(128, 0);
        b[0] = 0x02;
        b[1] = 0x03;
        std::size_t n = dataBlocks.size() < 123 ? dataBlocks.size() : 123;
        for (std::size_t i = 0; i < n; ++i) b[4 + i] = dataBlocks[i];
        b[2] = static_cast<std::uint8_t>(dtdOffset >= 0 ? dtdOffset : static_cast<int>(4 + n));
        std::uint8_t sum = 0;
        for (int i = 0; i < 127; ++i) sum = static_cast<std::uint8_t>(sum + b[i]);
        b[127] = static_cast<std::uint8_t>(0x100 - sum);
        return b;
    }
    // The HDR static metadata data block (extended tag 6) with an EOTF byte and,
    // optionally, the desired content maximum luminance byte.
    static Bytes hdrBlock(std::uint8_t eotf, int maxLuminance = -1) {
        if (maxLuminance < 0) return {static_cast<std::uint8_t>((7 << 5) | 3), 0x06, eotf, 0x01};
        return {static_cast<std::uint8_t>((7 << 5) | 4), 0x06, eotf, 0x01, static_cast<std::uint8_t>(maxLuminance)};
    }

    EdidBuilder& addExtension(const Bytes& block) {
        extensions_.insert(extensions_.end(), block.begin(), block.end());
        return *this;
    }

    Bytes build() const {
        Bytes out = base_;
        if (out[126] == 0) out[126] = static_cast<std::uint8_t>(extensions_.size() / 128);
        std::uint8_t sum = 0;
        for (int i = 0; i < 127; ++i) sum = static_cast<std::uint8_t>(sum + out[i]);
        out[127] = static_cast<std::uint8_t>(0x100 - sum);
        out.insert(out.end(), extensions_.begin(), extensions_.end());
        return out;
    }

private:
    Bytes base_;
    Bytes extensions_;
};

} // namespace vistrel::testing
