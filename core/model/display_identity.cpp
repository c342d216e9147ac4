/*
 * Turns a display's kind into text and back, and builds the keys that per-display records are
 * filed under. The keys of displays online together are chosen as a set, each lengthened only
 * where a shorter form clashes, so one display's key can change with what else is connected. The
 * lookup of stored records allows for that by falling back from a longer key to its plain part.
 */
#include "core/model/display_identity.hpp"

#include <unordered_map>

#include <fmt/format.h>

namespace vistrel {

// A value outside the table gives an empty view.
std::string_view rawValue(DisplayKind kind) {
    for (const auto& [k, name] : kDisplayKindNames)
        if (k == kind) return name;
    return {};
}

std::optional<DisplayKind> displayKindFromRaw(std::string_view text) {
    for (const auto& [k, name] : kDisplayKindNames)
        if (name == text) return k;
    return std::nullopt;
}

bool isSoftwareOnly(DisplayKind kind) {
    return kind == DisplayKind::airPlay || kind == DisplayKind::sidecar || kind == DisplayKind::virtualDisplay;
}

std::string DisplayIdentity::key() const {
    return fmt::format("{:04x}-{:04x}-{:08x}", vendor, product, serial);
}

std::string DisplayIdentity::datedKey() const {
    return fmt::format("{}-{}-{}-{}", key(), alphanumericSerial, week, year);
}

// Both forms are counted over the whole set before any key is chosen, since a clash may come from
// a later display. Two displays sharing 0001-0002-00000003 both take the dated form, and both add
// their location if serial text, week and year match too.
std::vector<std::string> DisplayIdentity::keys(std::span<const DisplayIdentity> online) {
    std::vector<std::string> plain;
    std::vector<std::string> dated;
    plain.reserve(online.size());
    dated.reserve(online.size());
    std::unordered_map<std::string, int> plainCount;
    std::unordered_map<std::string, int> datedCount;
    for (const auto& identity : online) {
        plain.push_back(identity.key());
        dated.push_back(identity.datedKey());
        ++plainCount[plain.back()];
        ++datedCount[dated.back()];
    }
    std::vector<std::string> result;
    result.reserve(online.size());
    for (std::size_t i = 0; i < online.size(); ++i) {
        if (plainCount[plain[i]] == 1)
            result.push_back(std::move(plain[i]));
        else if (datedCount[dated[i]] == 1)
            result.push_back(std::move(dated[i]));
        else
            result.push_back(dated[i] + "@" + online[i].location);
    }
    return result;
}

std::optional<std::string> DisplayIdentity::storedKey(std::string_view key,
                                                      const std::unordered_set<std::string>& stored) {
    // The full key is tried first, so a record under the dated form wins over one under its plain
    // 18 characters.
    for (const std::string_view candidate : storedKeyCandidates(key))
        if (std::string held(candidate); stored.count(held)) return held;
    return std::nullopt;
}

std::size_t DisplayIdentityHash::operator()(const DisplayIdentity& d) const {
    // Vendor and product fill separate halves of the 64-bit value, so neither overwrites the
    // other.
    std::size_t h = std::hash<std::uint64_t>{}((std::uint64_t{d.vendor} << 32) ^ d.product);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::uint32_t>{}(d.serial));
    mix(std::hash<std::string>{}(d.alphanumericSerial));
    mix(std::hash<int>{}(d.week));
    mix(std::hash<int>{}(d.year));
    mix(std::hash<std::string>{}(d.location));
    return h;
}

} // namespace vistrel
