/*
 * Derives sizes, rates and serials for stored screens and converts a record to and from JSON.
 * modes works from the record's fields, while matching and nextSerial use their arguments alone.
 * toJson and fromJson spell the same keys, so a field added to one has to be added to the other.
 * fromJson checks only presence and type; isValid is the separate step for ranges and rates, and
 * modes does not call it.
 */
#include "core/pictures/virtual_screen.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <set>

#include "core/pictures/stream_config.hpp"

namespace vistrel {

namespace {

// Sides beyond this cannot be halved, scaled and rounded exactly in a double; a record that
// large (only ever from a damaged or hand-made document) offers no modes.
constexpr double kLargestComputableSide = 4503599627370496.0; // 2^52

// Rounds halves away from zero and saturates at the 64-bit range (NaN gives 0).
std::int64_t roundedToInt64(double value) {
    if (std::isnan(value)) return 0;
    const double r = std::round(value);
    // The literal is stored as 2^63, one past the largest 64-bit integer, so >= catches every
    // large value the cast below could not hold.
    if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

// 2 × round(v × 0.5) with the product saturating.
std::int64_t evenRounded(double half) {
    // The caller passes half of the side it wants: 540.5 rounds to 541 and gives 1082.
    const std::int64_t r = roundedToInt64(half);
    // Doubling a larger r would overflow; the maximum is odd, so one less is the largest even
    // result.
    if (r > std::numeric_limits<std::int64_t>::max() / 2) return std::numeric_limits<std::int64_t>::max() - 1;
    if (r < std::numeric_limits<std::int64_t>::min() / 2) return std::numeric_limits<std::int64_t>::min();
    return 2 * r;
}

const json::Json* required(const json::Json& object, const char* name) { return json::member(object, name); }

} // namespace

// The sides are in pixels, twice the points in the titles: 1920 × 1080 HiDPI is stored as 3840 ×
// 2160.
const std::array<VirtualScreen::Template, 7> VirtualScreen::templates{{
    {"16:9 \u00B7 1920 \u00D7 1080 HiDPI", 3840, 2160},
    {"16:9 \u00B7 2560 \u00D7 1440 HiDPI", 5120, 2880},
    {"16:10 \u00B7 1920 \u00D7 1200 HiDPI", 3840, 2400},
    {"21:9 \u00B7 2560 \u00D7 1080 HiDPI", 5120, 2160},
    {"32:9 \u00B7 3840 \u00D7 1080 HiDPI", 7680, 2160},
    {"4:3 \u00B7 1366 \u00D7 1024 HiDPI", 2732, 2048},
    {"9:16 \u00B7 1080 \u00D7 1920 HiDPI", 2160, 3840},
}};

bool VirtualScreen::isAllowedRefreshRate(std::int64_t rate) {
    return std::find(allowedRefreshRates.begin(), allowedRefreshRates.end(), rate) != allowedRefreshRates.end();
}

bool VirtualScreen::isValid() const {
    if (trimmedName(name).empty()) return false;
    auto sideOk = [](std::int64_t side) { return side >= minimumSide && side <= maximumSide; };
    if (!sideOk(pixelWidth) || !sideOk(pixelHeight)) return false;
    // all_of is true for an empty range, so an empty list needs its own refusal.
    if (refreshRates.empty()) return false;
    return std::all_of(refreshRates.begin(), refreshRates.end(), isAllowedRefreshRate);
}

std::vector<VirtualScreen::Mode> VirtualScreen::modes() const {
    const std::int64_t baseWidth = hiDPI ? pixelWidth / 2 : pixelWidth;
    const std::int64_t baseHeight = hiDPI ? pixelHeight / 2 : pixelHeight;
    // Converting before abs matters: the most negative 64-bit integer has no positive counterpart
    // of the same type.
    if (std::abs(static_cast<double>(baseWidth)) > kLargestComputableSide ||
        std::abs(static_cast<double>(baseHeight)) > kLargestComputableSide)
        return {};

    std::vector<std::int64_t> rates = refreshRates;
    std::stable_sort(rates.begin(), rates.end(), std::greater<>());

    static constexpr std::array<double, 10> kFactors{1, 0.9, 0.8, 0.75, 2.0 / 3.0, 0.6, 0.5, 0.4, 1.0 / 3.0, 0.25};
    std::vector<PixelSize> sizes;
    for (double factor : kFactors) {
        // Halving before rounding and doubling after makes the side even: a base of 1366 at 0.75
        // gives 512.25, then 512, then 1024.
        const std::int64_t w = 2 * roundedToInt64(factor * static_cast<double>(baseWidth) * 0.5);
        const std::int64_t h = 2 * roundedToInt64(factor * static_cast<double>(baseHeight) * 0.5);
        if (w < 320 || h < 200) continue;
        if (std::find(sizes.begin(), sizes.end(), PixelSize{w, h}) != sizes.end()) continue;
        sizes.push_back({w, h});
    }

    std::vector<Mode> result;
    for (const PixelSize& size : sizes)
        for (std::int64_t rate : rates) {
            // Sizes run from largest to smallest, so the cap cuts the smallest first: ten sizes at
            // eleven rates would be 110, and the tenth size keeps only its highest rate.
            if (result.size() == maximumModes) return result;
            result.push_back({size.width, size.height, rate});
        }
    return result;
}

std::optional<std::uint32_t> VirtualScreen::nextSerial(const std::vector<VirtualScreen>& screens) {
    if (screens.empty()) return firstSerial;
    std::uint32_t largest = 0;
    for (const auto& s : screens) largest = std::max(largest, s.serial);
    // Gaps below the largest are left alone: 4097 and 4100 give 4101.
    if (largest < std::numeric_limits<std::uint32_t>::max()) return largest + 1;
    // No successor fits: the lowest free serial from the first one up (the list is far
    // shorter than the range, so one is found unless the list is absurdly long).
    std::set<std::uint32_t> taken;
    for (const auto& s : screens) taken.insert(s.serial);
    std::uint32_t candidate = firstSerial;
    // The set is sorted, so the first mismatch is a gap: 4097, 4098 and 4294967295 give 4099.
    for (auto it = taken.lower_bound(candidate); it != taken.end() && *it == candidate; ++it) {
        // Checked before the increment, which would wrap to 0.
        if (candidate == std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        ++candidate;
    }
    return candidate;
}

VirtualScreen::PixelSize VirtualScreen::matching(std::int64_t width, std::int64_t height, std::int64_t longSide) {
    if (width < 1 || height < 1) return {longSide, longSide};
    // One factor for both sides keeps the aspect: 1366 × 768 with longSide 3840 gives a scale of
    // about 2.811, and the short side of 2158.9 becomes 2158.
    const double scale = static_cast<double>(longSide) / static_cast<double>(std::max(width, height));
    return {evenRounded(static_cast<double>(width) * scale * 0.5), evenRounded(scale * static_cast<double>(height) * 0.5)};
}

std::string VirtualScreen::key() const {
    std::string text = id.text();
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

json::Json VirtualScreen::toJson() const {
    json::Json j{
        {"id", key()},
        {"name", name},
        {"serial", serial},
        {"pixelWidth", pixelWidth},
        {"pixelHeight", pixelHeight},
        {"hiDPI", hiDPI},
        {"refreshRates", refreshRates},
        {"hdr", hdr},
        {"connectAtLaunch", connectAtLaunch},
    };
    if (matchedDisplay) j["matchedDisplay"] = *matchedDisplay;
    return j;
}

std::optional<VirtualScreen> VirtualScreen::fromJson(const json::Json& v) {
    if (!v.is_object()) return std::nullopt;
    VirtualScreen s;
    const json::Json* m = nullptr;

    if (!(m = required(v, "id")) || !m->is_string()) return std::nullopt;
    auto id = Uuid::parse(m->get<std::string>());
    if (!id) return std::nullopt;
    s.id = *id;

    if (!(m = required(v, "name")) || !m->is_string()) return std::nullopt;
    s.name = m->get<std::string>();

    // The type to read comes from the field, so serial is read as 32-bit unsigned and the sides as
    // 64-bit signed; the field changes only on success.
    auto integer = [&](const char* name, auto& field) {
        const json::Json* member = required(v, name);
        if (!member) return false;
        auto value = json::readInteger<std::remove_reference_t<decltype(field)>>(*member);
        if (!value) return false;
        field = *value;
        return true;
    };
    auto flag = [&](const char* name, bool& field) {
        const json::Json* member = required(v, name);
        if (!member) return false;
        auto value = json::readBool(*member);
        if (!value) return false;
        field = *value;
        return true;
    };
    if (!integer("serial", s.serial) || !integer("pixelWidth", s.pixelWidth) || !integer("pixelHeight", s.pixelHeight))
        return std::nullopt;
    if (!flag("hiDPI", s.hiDPI)) return std::nullopt;

    if (!(m = required(v, "refreshRates")) || !m->is_array()) return std::nullopt;
    // A new record starts with a rate of 60, which would otherwise stay in front of the stored
    // ones.
    s.refreshRates.clear();
    for (const auto& rate : *m) {
        auto value = json::readInteger<std::int64_t>(rate);
        if (!value) return std::nullopt;
        s.refreshRates.push_back(*value);
    }

    if (!flag("hdr", s.hdr) || !flag("connectAtLaunch", s.connectAtLaunch)) return std::nullopt;

    // The one key that may be absent; null counts as absent, but any other value that is not a
    // string refuses the record.
    m = json::member(v, "matchedDisplay");
    if (m && !m->is_null()) {
        if (!m->is_string()) return std::nullopt;
        s.matchedDisplay = m->get<std::string>();
    }
    return s;
}

} // namespace vistrel
