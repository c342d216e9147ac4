#pragma once
// Extra scaled (HiDPI) sizes for a display, installed as a display override file: the
// backing-width ceiling, evenly spaced sizes in the panel's aspect, the override file's
// path and property-list contents, and the shell command texts that install and
// remove it. Pure functions; installing is the installer's business.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vistrel {

struct ScaledResolutions {
    ScaledResolutions() = delete;

    struct Size {
        std::int64_t width = 0;   // points
        std::int64_t height = 0;
        friend bool operator==(const Size&, const Size&) = default;
        // Compares widths only: two sizes of equal width are unordered.
        friend bool operator<(const Size& a, const Size& b) { return a.width < b.width; }
        friend bool operator>(const Size& a, const Size& b) { return b < a; }
        friend bool operator<=(const Size& a, const Size& b) { return !(b < a); }
        friend bool operator>=(const Size& a, const Size& b) { return !(a < b); }
    };

    using Bytes = std::vector<std::uint8_t>;
    using Entry = std::array<std::uint8_t, 8>;

    static constexpr std::string_view kOverridesRoot = "/Library/Displays/Contents/Resources/Overrides";
    static constexpr std::string_view kSystemOverridesRoot = "/System/Library/Displays/Contents/Resources/Overrides";

    // The widest backing width scaled modes may have, from the processor's brand text.
    // Only brands that start with "Apple " get the larger ceilings of the big chips.
    static std::int64_t maximumBackingWidth(std::string_view chip);

    // Evenly spaced even sizes from the start width to the top width, smallest first.
    static std::vector<Size> generate(std::int64_t panelWidth, std::int64_t panelHeight,
                                      std::int64_t maximumBackingWidth, std::int64_t steps);

    // root + "/DisplayVendorID-<hex>/DisplayProductID-<hex>", lower case, no padding.
    static std::string path(std::uint32_t vendor, std::uint32_t product,
                            std::string_view root = kOverridesRoot);

    // The new file: the base (when it reads as a dictionary) with vendor, product, a
    // name when it has none, and every size not yet named appended as an entry; XML.
    // Nothing when a size cannot be encoded (see `entry`) or the writer refuses.
    static std::optional<Bytes> propertyList(std::optional<std::span<const std::uint8_t>> base,
                                                   std::uint32_t vendor, std::uint32_t product,
                                                   std::string_view name, std::span<const Size> adding);

    // The sizes the "scale-resolutions" entries of a file name, in file order.
    static std::vector<Size> sizes(std::span<const std::uint8_t> file);

    // Big-endian 2 × width, then 2 × height. Nothing when either side is below 1 or
    // its double does not fit an unsigned 32-bit field (refused rather than wrapped).
    static std::optional<Entry> entry(const Size& size);
    static bool isEncodable(const Size& size) { return entry(size).has_value(); }
    // Nothing for fewer than 8 bytes or a zero word; later bytes are ignored.
    static std::optional<Size> size(std::span<const std::uint8_t> entry);

    // Sizes the user typed: the text split at commas, semicolons, spaces and line feeds;
    // each piece lower-cased and split at "x" and "×" into decimal integers (an optional
    // sign; parts that do not read are ignored). A piece is a size when exactly two came
    // out, the width at least 320 and the height at least 200, and neither above
    // kLargestTypedSide, so that its entry can always be written; other pieces are dropped.
    static std::vector<Size> typedSizes(std::string_view text);
    static constexpr std::int64_t kLargestTypedSide = 2147483647;

    // The steps as shell command text. Kept as this type's interface, though nothing calls
    // them: the privileged runner here executes the argument vectors below, without a shell.
    // Single-quoted shell word: ' + path with each ' as '\'' + '.
    static std::string quoted(std::string_view path);
    // "/bin/mkdir -p <folder> && /bin/cp <source> <destination> && /bin/chmod 644 <destination>"
    static std::string installCommand(std::string_view from, std::string_view to);
    // "/bin/rm -f <path>"
    static std::string removeCommand(std::string_view path);

    // The same steps as argument vectors, for a runner that executes programs directly
    // without a shell (each inner vector is one program and its arguments).
    static std::vector<std::vector<std::string>> installArguments(std::string_view from, std::string_view to);
    static std::vector<std::vector<std::string>> removeArguments(std::string_view path);
};

} // namespace vistrel
