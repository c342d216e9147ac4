#pragma once
// A display seen with everything filled in, for the archive's tests and benchmark: a name, a
// picture, favourite modes, named inputs, saved DDC values and its own DDC controls, with a
// saved layout beside it. `i` makes its key and values its own.

#include <array>
#include <cstdint>
#include <string>

#include "core/layout/display_layout.hpp"
#include "core/model/display_profile.hpp"
#include "core/records/uuid.hpp"
#include "core/store/display_store.hpp"

namespace vistrel::test {

inline void storeFullDisplay(const DisplayStore& store, int i) {
    const std::string key = "0610-a050-" + std::to_string(10000000 + i);
    DisplayProfile profile;
    profile.name = "Display " + std::to_string(i);
    profile.brightness = 0.5;
    profile.picture.temperature = 5000;
    for (int m = 0; m < 8; ++m) profile.favoriteModes.push_back({1280 + 160 * m, 720 + 90 * m, m % 2 == 0});
    for (std::uint16_t input : {15, 16, 17, 18, 27}) profile.inputNames[input] = "Input " + std::to_string(input);
    for (std::uint8_t code : {0x10, 0x12, 0x14, 0x16, 0x18, 0x1A, 0x60, 0x62, 0x8D})
        profile.ddcValues[code] = static_cast<std::uint16_t>(code * 3);
    for (std::uint8_t c = 0; c < 8; ++c) {
        std::array<std::uint8_t, 16> bytes{};
        bytes[0] = static_cast<std::uint8_t>(i);
        bytes[1] = static_cast<std::uint8_t>(i >> 8);
        bytes[2] = c;
        profile.customControls.push_back({Uuid::fromRandomBytes(bytes), "Control " + std::to_string(c),
                                          static_cast<std::uint8_t>(0xE0 + c), 100, 50});
    }
    store.save(profile, key, DisplayStore::Table::profile);
    DisplayLayout::Placed builtIn, external;
    builtIn.key = "builtin-" + std::to_string(i);
    builtIn.frame = Rect{0, 0, 1920, 1080};
    builtIn.isMain = true;
    external.key = key;
    external.frame = Rect{1920, 0, 2560, 1440};
    const auto layout = DisplayLayout::capture({builtIn, external});
    store.save(layout, layout.signature(), DisplayStore::Table::layout);
}

} // namespace vistrel::test
