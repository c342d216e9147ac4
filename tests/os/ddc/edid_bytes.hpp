/*
 * Fills a zeroed block with fixed fields and the caller's values, then adds the descriptors, and
 * computes the checksum last because it covers everything before it.
 */
#pragma once
// A valid 128-byte EDID base block for tests: vendor word, product, serial, and a name
// (0xFC) and serial-text (0xFF) descriptor.

#include <cstdint>
#include <string>
#include <vector>

inline std::vector<std::uint8_t> edidBytes(std::uint16_t vendor, std::uint16_t product, const std::string& name,
                                           const std::string& serialText) {
    std::vector<std::uint8_t> e(128, 0);
    const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    for (int i = 0; i < 8; ++i) e[i] = header[i];
    // The vendor goes in high byte first, the product low byte first: product 0x4321 is stored as
    // 21 43.
    e[8] = static_cast<std::uint8_t>(vendor >> 8);
    e[9] = static_cast<std::uint8_t>(vendor & 0xFF);
    e[10] = static_cast<std::uint8_t>(product & 0xFF);
    e[11] = static_cast<std::uint8_t>(product >> 8);
    e[12] = 0x78;
    e[13] = 0x56;
    e[14] = 0x34;
    e[15] = 0x12;
    e[16] = 10;
    e[17] = 32;
    e[18] = 1;
    e[19] = 4;
    auto descriptor = [&](int at, std::uint8_t tag, const std::string& text) {
        e[at + 3] = tag;
        std::string t = text.substr(0, 13);
        // A text of 13 bytes or more is cut and gets no newline; "DELL" gets one and eight spaces.
        if (t.size() < 13) t += '\n';
        while (t.size() < 13) t += ' ';
        for (int i = 0; i < 13; ++i) e[at + 5 + i] = static_cast<std::uint8_t>(t[i]);
    };
    descriptor(72, 0xFC, name);
    descriptor(90, 0xFF, serialText);
    descriptor(108, 0x10, "");
    std::uint8_t sum = 0;
    for (int i = 0; i < 127; ++i) sum = static_cast<std::uint8_t>(sum + e[i]);
    // Makes all 128 bytes add up to 0 modulo 256; a sum of 0 gives 0x100, which the cast turns
    // into 0.
    e[127] = static_cast<std::uint8_t>(0x100 - sum);
    return e;
}
