#pragma once
// A 3D colour lookup table read from the cube text format. Values are kept as read (not
// clamped, not rescaled), four floats per entry (red, green, blue, alpha 1), red varying
// fastest, then green, then blue. The table's domain (DOMAIN_MIN / DOMAIN_MAX, or
// LUT_3D_INPUT_RANGE for all three channels) says which input the first and last entries
// stand for; an input is mapped through it, and clamped to it, before the lookup.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vistrel {

struct CubeLUT {
    static constexpr int kMinSize = 2;
    static constexpr int kMaxSize = 64;

    int size = 0;
    std::vector<float> values;
    std::array<float, 3> domainMin{0, 0, 0};
    std::array<float, 3> domainMax{1, 1, 1};

    // The domain is the plain 0…1 of every channel.
    bool unitDomain() const { return domainMin == std::array<float, 3>{0, 0, 0} && domainMax == std::array<float, 3>{1, 1, 1}; }

    // Why a text is not a usable table.
    struct Refusal {
        enum class Kind {
            noSize,          // no "LUT_3D_SIZE n" line (not a cube table, or an empty text)
            oneDimensional,  // a "LUT_1D_SIZE" line
            sizeOutOfRange,  // the size is outside 2…64
            wrongRowCount,   // rows ≠ size³
            notANumber,      // a NaN or infinite value
            badDomain,       // a domain line that does not read, or an empty or infinite domain
        } kind = Kind::noSize;
        std::int64_t size = 0; // the size read (sizeOutOfRange, wrongRowCount)
        std::size_t rows = 0;  // rows read (wrongRowCount; stops counting past the largest table)
    };

    // Nothing unless the text holds a usable 3D table: a "LUT_3D_SIZE n" line with
    // 2 ≤ n ≤ 64 (the last such line counts), exactly n³ rows of three finite numbers, and
    // a domain (when given) whose maximum lies above its minimum in every channel. A
    // "LUT_1D_SIZE" line refuses the whole text; other lines are ignored. `why`, when
    // given, says what was wrong.
    static std::optional<CubeLUT> parse(std::string_view text, Refusal* why = nullptr);

    bool operator==(const CubeLUT&) const = default;
};

} // namespace vistrel
