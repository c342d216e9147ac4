/*
 * Builds and reads display override property lists, along with the commands that put them in
 * place. Sizes come from `generate` or `typedSizes`, `propertyList` merges them into an optional
 * base file, and the mkdir, cp and chmod steps copy a finished file to its destination. Sizes are
 * in points while a stored entry holds the doubled backing size, so `entry` doubles and `size`
 * halves.
 */
#include "core/model/scaled_resolutions.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <fmt/format.h>
#include <plist/plist.h>

namespace vistrel {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Lets a unique_ptr own a whole libplist tree. Freeing the root frees its children too, so a node
// borrowed from the tree must not outlive it or be freed by itself.
struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Any property-list format libplist reads (XML or binary); nothing when it does not read.
PlistPtr readPlist(std::span<const std::uint8_t> bytes) {
    // libplist takes a 32-bit length, so a longer buffer is refused rather than cut short by the
    // cast below.
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
    plist_t root = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &root);
    return PlistPtr(root);
}

// The span points into the node's own buffer and holds only while the node lives. A null pointer
// gives an empty span, which `size` then turns into nothing.
std::span<const std::uint8_t> dataOf(plist_t node) {
    std::uint64_t length = 0;
    const char* ptr = plist_get_data_ptr(node, &length);
    if (!ptr) return {};
    return {reinterpret_cast<const std::uint8_t*>(ptr), static_cast<std::size_t>(length)};
}

// The "scale-resolutions" array when it is an array of data only; else nullptr.
plist_t entriesOf(plist_t dict) {
    plist_t entries = plist_dict_get_item(dict, "scale-resolutions");
    if (!PLIST_IS_ARRAY(entries)) return nullptr;
    std::uint32_t count = plist_array_get_size(entries);
    // One entry of another type rejects the whole array: `sizes` then reports none, and
    // `propertyList` puts a new array in its place.
    for (std::uint32_t i = 0; i < count; ++i)
        if (plist_get_node_type(plist_array_get_item(entries, i)) != PLIST_DATA) return nullptr;
    return entries;
}

// Needs at least four bytes, which `size` checks first. Each byte is widened to unsigned before
// its shift, because a bare byte would be promoted to signed int.
std::uint32_t readBigEndian32(std::span<const std::uint8_t> b) {
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
}

void writeBigEndian32(std::uint8_t* out, std::uint32_t v) {
    out[0] = static_cast<std::uint8_t>(v >> 24);
    out[1] = static_cast<std::uint8_t>(v >> 16);
    out[2] = static_cast<std::uint8_t>(v >> 8);
    out[3] = static_cast<std::uint8_t>(v);
}

// The path with its last component removed ("/a/b" → "/a", "/a" → "/", "a" → "").
std::string parentFolder(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return "/";
    // Repeated slashes go as well: "/a//b" is first cut to "/a/" and then to "/a".
    path = path.substr(0, slash);
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

} // namespace

std::int64_t ScaledResolutions::maximumBackingWidth(std::string_view chip) {
    // The brand tests below are meant for Apple silicon names such as "Apple M2 Pro";
    // other makers' brands ("... Processor", "... Pro") must not count as big chips.
    if (!chip.starts_with("Apple ")) return 6144;
    bool large = contains(chip, "Pro") || contains(chip, "Max") || contains(chip, "Ultra");
    // M4 is tested before the general rule for big chips, so "Apple M4 Max" gives 6720 while
    // "Apple M2 Max" gives 7680.
    if (contains(chip, "M4")) return large ? 6720 : 6144;
    if (large) return contains(chip, "M5") ? 6720 : 7680;
    return 6144;
}

std::vector<ScaledResolutions::Size> ScaledResolutions::generate(std::int64_t panelWidth, std::int64_t panelHeight,
                                                                 std::int64_t maximumBackingWidth, std::int64_t steps) {
    std::vector<Size> sizes;
    // Two steps are the least that work, because the spacing divides by steps − 1.
    if (steps < 2 || panelWidth < 1 || panelHeight < 1) return sizes;
    // The backing is twice as wide as the size in points, hence the half. With a limit of 6144, a
    // 5120-wide panel gets a top of 3072 and a start of 5120 / 3 = 1706.
    std::int64_t top = std::min(maximumBackingWidth / 2, panelWidth);
    std::int64_t start = 0;
    if (panelWidth <= 1919) {
        start = 640;
        if (!(top > 640)) return sizes;
    } else {
        start = panelWidth / 3;
        if (!(start < top)) return sizes;
    }
    const double range = static_cast<double>(top - start);
    const double last = static_cast<double>(steps - 1);
    for (std::int64_t i = 0; i < steps; ++i) {
        // Halving before the cut to an integer and doubling after it keeps the width even. From
        // 1706 to 3072 in five steps, the second is 2047.5, its half is cut to 1023, and the width
        // is 2046.
        double half = ((static_cast<double>(i) * range) / last + static_cast<double>(start)) * 0.5;
        auto width = static_cast<std::int64_t>(half) * 2;
        double halfHeight = static_cast<double>(width) * static_cast<double>(panelHeight) /
                            static_cast<double>(panelWidth) * 0.5;
        // The height is rounded to the nearest even number, not cut: on a 5120 × 2880 panel a
        // width of 2046 gives a half height of 575.44, so 1150.
        auto height = static_cast<std::int64_t>(std::round(halfHeight)) * 2;
        Size size{width, height};
        // Widths never fall from one step to the next, so equal sizes are neighbours and comparing
        // with the last one finds every repeat.
        if (sizes.empty() || !(sizes.back() == size)) sizes.push_back(size);
    }
    return sizes;
}

std::string ScaledResolutions::path(std::uint32_t vendor, std::uint32_t product, std::string_view root) {
    return fmt::format("{}/DisplayVendorID-{:x}/DisplayProductID-{:x}", root, vendor, product);
}

std::optional<ScaledResolutions::Entry> ScaledResolutions::entry(const Size& size) {
    // 4294967295 / 2 is cut to 2147483647, whose double still fits 32 bits. kLargestTypedSide must
    // not exceed this.
    constexpr std::int64_t limit = std::numeric_limits<std::uint32_t>::max() / 2;
    if (size.width < 1 || size.height < 1 || size.width > limit || size.height > limit) return std::nullopt;
    Entry e{};
    // 1920 × 1080 is stored as 3840 and 2160, the bytes 00 00 0F 00 00 00 08 70.
    writeBigEndian32(e.data(), static_cast<std::uint32_t>(size.width * 2));
    writeBigEndian32(e.data() + 4, static_cast<std::uint32_t>(size.height * 2));
    return e;
}

std::optional<ScaledResolutions::Size> ScaledResolutions::size(std::span<const std::uint8_t> entry) {
    if (entry.size() < 8) return std::nullopt;
    std::uint32_t w = readBigEndian32(entry.first(4));
    std::uint32_t h = readBigEndian32(entry.subspan(4, 4));
    if (w == 0 || h == 0) return std::nullopt;
    // The halving drops an odd backing pixel, so stored widths of 3840 and 3841 both read as 1920.
    return Size{w / 2, h / 2};
}

std::optional<ScaledResolutions::Bytes> ScaledResolutions::propertyList(
    std::optional<std::span<const std::uint8_t>> base, std::uint32_t vendor, std::uint32_t product,
    std::string_view name, std::span<const Size> adding) {
    // Refuse the whole file rather than write a wrapped size the system would misread.
    std::vector<Entry> newEntries;
    newEntries.reserve(adding.size());
    // Everything is encoded before any plist node exists, so a refusal leaves nothing to release.
    // newEntries[i] belongs to adding[i], and the append loop relies on that shared index.
    for (const auto& s : adding) {
        auto e = entry(s);
        if (!e) return std::nullopt;
        newEntries.push_back(*e);
    }

    PlistPtr dict;
    if (base) {
        dict = readPlist(*base);
        // A base whose root is not a dictionary is treated like one that does not parse: a fresh
        // dictionary is started and nothing is carried over.
        if (dict && !PLIST_IS_DICT(dict.get())) dict.reset();
    }
    if (!dict) dict.reset(plist_new_dict());
    plist_t root = dict.get();

    // The dictionary takes ownership of each node set into it and replaces an older value under
    // the same key. Vendor and product therefore follow the arguments, while a name already in the
    // base is kept.
    plist_dict_set_item(root, "DisplayVendorID", plist_new_uint(vendor));
    plist_dict_set_item(root, "DisplayProductID", plist_new_uint(product));
    if (!plist_dict_get_item(root, "DisplayProductName"))
        plist_dict_set_item(root, "DisplayProductName", plist_new_string(std::string(name).c_str()));

    // Existing entries stay as they are, in order, whatever their content.
    plist_t existing = entriesOf(root);
    // The copy is needed because setting the array back below frees the node `existing` points to.
    plist_t entries = existing ? plist_copy(existing) : plist_new_array();
    std::vector<Size> known;
    for (std::uint32_t i = 0, n = plist_array_get_size(entries); i < n; ++i)
        if (auto s = size(dataOf(plist_array_get_item(entries, i)))) known.push_back(*s);
    for (std::size_t i = 0; i < adding.size(); ++i) {
        // The comparison is in points, so a base entry with extra bytes after its first eight
        // still counts as the same size.
        if (std::find(known.begin(), known.end(), adding[i]) != known.end()) continue;
        plist_array_append_item(entries, plist_new_data(reinterpret_cast<const char*>(newEntries[i].data()),
                                                         newEntries[i].size()));
    }
    // From here the dictionary owns `entries`; before this call nothing would free it.
    plist_dict_set_item(root, "scale-resolutions", entries);

    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    if (!xml) return std::nullopt;
    // The XML buffer belongs to libplist, so it is copied out and then released with libplist's
    // own function.
    Bytes out(reinterpret_cast<const std::uint8_t*>(xml), reinterpret_cast<const std::uint8_t*>(xml) + length);
    plist_to_xml_free(xml);
    return out;
}

std::vector<ScaledResolutions::Size> ScaledResolutions::sizes(std::span<const std::uint8_t> file) {
    std::vector<Size> result;
    PlistPtr root = readPlist(file);
    if (!root || !PLIST_IS_DICT(root.get())) return result;
    plist_t entries = entriesOf(root.get());
    if (!entries) return result;
    // Entries that `size` rejects are skipped, so positions in the result may differ from those in
    // the file.
    for (std::uint32_t i = 0, n = plist_array_get_size(entries); i < n; ++i)
        if (auto s = size(dataOf(plist_array_get_item(entries, i)))) result.push_back(*s);
    return result;
}

std::string ScaledResolutions::quoted(std::string_view path) {
    std::string out = "'";
    for (char c : path) {
        // Nothing can be escaped inside single quotes, so the word is closed, an escaped quote
        // added and the word opened again: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    out += '\'';
    return out;
}

// The && chain stops at the first failure, so chmod does not run after a failed copy. Mode 644
// makes the file readable by everyone and writable by its owner.
std::string ScaledResolutions::installCommand(std::string_view from, std::string_view to) {
    return "/bin/mkdir -p " + quoted(parentFolder(to)) + " && /bin/cp " + quoted(from) + " " + quoted(to) +
           " && /bin/chmod 644 " + quoted(to);
}

// With -f a missing file is no error, so removing twice still succeeds.
std::string ScaledResolutions::removeCommand(std::string_view path) { return "/bin/rm -f " + quoted(path); }

namespace {

// Splits at any of the given separators (each a UTF-8 sequence), dropping empty parts.
std::vector<std::string_view> split(std::string_view text, std::initializer_list<std::string_view> separators) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t matched = 0;
        for (std::string_view sep : separators) {
            if (text.substr(i, sep.size()) == sep) {
                matched = sep.size();
                break;
            }
        }
        if (matched == 0) {
            ++i;
            continue;
        }
        if (i > start) parts.push_back(text.substr(start, i - start));
        // Moves by the separator's full length, so the two bytes of "×" are skipped together.
        i += matched;
        start = i;
    }
    if (start < text.size()) parts.push_back(text.substr(start));
    return parts;
}

// A whole decimal integer with an optional sign; nothing on overflow or anything else.
std::optional<std::int64_t> readInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Tests before multiplying, so value * 10 + digit cannot overflow. The sign is applied
        // last, which means the smallest 64-bit integer is refused too.
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

} // namespace

std::vector<ScaledResolutions::Size> ScaledResolutions::typedSizes(std::string_view text) {
    std::vector<Size> sizes;
    for (std::string_view piece : split(text, {",", ";", " ", "\n"})) {
        // Only ASCII letters are lowered, so the bytes of "×" pass through unchanged.
        std::string lower(piece);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        std::vector<std::int64_t> numbers;
        for (std::string_view part : split(lower, {"x", "\u00d7"})) {
            if (auto n = readInteger(part)) numbers.push_back(*n);
        }
        // Only parts that read as numbers count: "1920x1080xfoo" still gives a size, but "1920 x
        // 1080" gives none, because the spaces split it into pieces holding one number at most.
        if (numbers.size() != 2) continue;
        const Size size{numbers[0], numbers[1]};
        if (size.width < 320 || size.height < 200) continue;
        if (size.width > kLargestTypedSide || size.height > kLargestTypedSide) continue;
        sizes.push_back(size);
    }
    return sizes;
}

// Paths go in unquoted, since without a shell the quotes would become part of the name. The
// vectors must run in order: cp needs the folder and chmod needs the file.
std::vector<std::vector<std::string>> ScaledResolutions::installArguments(std::string_view from, std::string_view to) {
    return {
        {"/bin/mkdir", "-p", parentFolder(to)},
        {"/bin/cp", std::string(from), std::string(to)},
        {"/bin/chmod", "644", std::string(to)},
    };
}

std::vector<std::vector<std::string>> ScaledResolutions::removeArguments(std::string_view path) {
    return {{"/bin/rm", "-f", std::string(path)}};
}

} // namespace vistrel
