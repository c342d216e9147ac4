#pragma once
// A 128-bit identifier written as the standard 36-character text
// (8-4-4-4-12 hexadecimal digits). Reading accepts either letter case; writing
// uses lower case.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vistrel {

class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    Uuid() = default; // all zero
    explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

    // A random (version 4) identifier from 16 bytes of randomness supplied by the
    // caller, so that this type itself never reaches for a system source.
    static Uuid fromRandomBytes(Bytes random);
    // A random identifier drawn from a uniform random bit generator.
    template <typename Generator>
    static Uuid random(Generator& generator) {
        Bytes b{};
        for (auto& byte : b) byte = static_cast<std::uint8_t>(generator() & 0xFFu);
        return fromRandomBytes(b);
    }

    // Exactly 36 characters, hyphens at 8, 13, 18 and 23, hexadecimal digits elsewhere.
    static std::optional<Uuid> parse(std::string_view text);
    std::string text() const;

    const Bytes& bytes() const { return bytes_; }
    bool operator==(const Uuid&) const = default;
    auto operator<=>(const Uuid&) const = default;

private:
    Bytes bytes_{};
};

} // namespace vistrel
