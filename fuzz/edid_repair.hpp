#pragma once
// A fuzzer's bytes made into an EDID block the parser takes: the fixed header and the first
// block's checksum set, the rest as it came. An exactly sized heap copy, so the sanitizer
// sees any read past the end. The input must hold at least one block.

#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<std::uint8_t> repairedEdid(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> repaired(data, data + size);
    const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    for (int i = 0; i < 8; ++i) repaired[i] = header[i];
    std::uint8_t sum = 0;
    for (int i = 0; i < 127; ++i) sum = static_cast<std::uint8_t>(sum + repaired[i]);
    repaired[127] = static_cast<std::uint8_t>(0x100 - sum);
    return repaired;
}
