#pragma once
// What a display is: its kind and its identity, and the display key every stored
// per-display record is filed under.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vistrel {

enum class DisplayKind { builtIn, external, tv, airPlay, sidecar, virtualDisplay };

// Raw values are the case names; "virtual" is spelled out because it is a C++ keyword.
inline constexpr std::array<DisplayKind, 6> kAllDisplayKinds = {
    DisplayKind::builtIn, DisplayKind::external, DisplayKind::tv,
    DisplayKind::airPlay, DisplayKind::sidecar, DisplayKind::virtualDisplay,
};

// For json::readEnum and friends.
inline constexpr std::array<std::pair<DisplayKind, std::string_view>, 6> kDisplayKindNames{{
    {DisplayKind::builtIn, "builtIn"},
    {DisplayKind::external, "external"},
    {DisplayKind::tv, "tv"},
    {DisplayKind::airPlay, "airPlay"},
    {DisplayKind::sidecar, "sidecar"},
    {DisplayKind::virtualDisplay, "virtual"},
}};

std::string_view rawValue(DisplayKind kind);
// Exactly one of the six raw values (case-sensitive); anything else gives nothing.
std::optional<DisplayKind> displayKindFromRaw(std::string_view text);
// AirPlay receivers, tablets and virtual displays have no panel of their own to dim.
bool isSoftwareOnly(DisplayKind kind);

struct DisplayIdentity {
    std::uint32_t vendor = 0;
    std::uint32_t product = 0;
    std::uint32_t serial = 0;
    std::string alphanumericSerial;
    int week = 0;
    int year = 0;
    std::string location;

    friend bool operator==(const DisplayIdentity&, const DisplayIdentity&) = default;

    // "%04x-%04x-%08x" of vendor, product and serial: 18 characters while vendor and
    // product fit in 16 bits, longer otherwise.
    std::string key() const;
    // Plain key, "-", serial text, "-", week, "-", year.
    std::string datedKey() const;

    // One key per identity, in input order, for the displays online at one moment:
    // the plain key when unique, else the dated key when unique, else dated + "@" + location.
    static std::vector<std::string> keys(std::span<const DisplayIdentity> online);

    // The keys a stored record of this display may be under, in the order they are tried: the
    // key itself, else its first 18 characters.
    static std::array<std::string_view, 2> storedKeyCandidates(std::string_view key) {
        return {key, key.substr(0, kPlainKeyLength)};
    }

    // The key a stored record is found under: the first of the candidates above that is stored.
    static std::optional<std::string> storedKey(std::string_view key,
                                                const std::unordered_set<std::string>& stored);

    // Length of a plain key whose vendor and product fit in 16 bits.
    static constexpr std::size_t kPlainKeyLength = 18;
};

struct DisplayIdentityHash {
    std::size_t operator()(const DisplayIdentity& identity) const;
};

} // namespace vistrel

template <>
struct std::hash<vistrel::DisplayIdentity> : vistrel::DisplayIdentityHash {};
