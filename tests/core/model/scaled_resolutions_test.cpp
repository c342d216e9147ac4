/*
 * Checks the sizes offered for a display from generation to file: list of sizes, eight-byte
 * entries, property list with its path and install commands, and sizes typed by hand. Base files
 * are built with libplist and most results are read back with it, so the written form is checked
 * by something other than the class itself. Trees have one owner at a time: makePlist uses up the
 * tree it is given, and Parsed frees the one it reads. The tests share helpers but no state, so
 * they can run in any order.
 */
#include <gtest/gtest.h>

#include <plist/plist.h>

#include "core/model/scaled_resolutions.hpp"

using namespace vistrel;
using SR = ScaledResolutions;
using Size = SR::Size;
using Bytes = SR::Bytes;

namespace {

// A property list built with libplist in the given format, for use as a base file.
Bytes makePlist(plist_t root, bool binary) {
    char* out = nullptr;
    std::uint32_t length = 0;
    if (binary) plist_to_bin(root, &out, &length);
    else plist_to_xml(root, &out, &length);
    // The bytes are copied out before the buffer goes back to libplist, which allocated it and so
    // has its own free function for each format.
    Bytes bytes(out, out + length);
    if (binary) plist_to_bin_free(out);
    else plist_to_xml_free(out);
    // Takes ownership of the tree: a caller must not use root, or any node placed in it, after
    // this call.
    plist_free(root);
    return bytes;
}

// The node keeps its own copy of the bytes, so a temporary such as the result of entryBytes can be
// passed.
plist_t dataNode(const Bytes& b) { return plist_new_data(reinterpret_cast<const char*>(b.data()), b.size()); }

// Only for sizes that can be encoded, since the optional is used without a check.
Bytes entryBytes(Size s) {
    auto e = SR::entry(s);
    return Bytes(e->begin(), e->end());
}

// Reads a written file back into a dictionary for inspection.
struct Parsed {
    // Stays null when the bytes do not parse, which is why the destructor tests it.
    plist_t root = nullptr;
    explicit Parsed(const Bytes& b) { plist_from_memory(reinterpret_cast<const char*>(b.data()), b.size(), &root); }
    ~Parsed() { if (root) plist_free(root); }
    // The node still belongs to the tree: it must not be freed, and is gone once this Parsed is
    // destroyed.
    plist_t get(const char* key) const { return plist_dict_get_item(root, key); }
    std::uint64_t uint(const char* key) const {
        // Starts at 0, so a value that could not be read fails a comparison instead of showing a
        // random number.
        std::uint64_t v = 0;
        plist_get_uint_val(get(key), &v);
        return v;
    }
    std::string string(const char* key) const {
        char* s = nullptr;
        plist_get_string_val(get(key), &s);
        std::string out = s ? s : "";
        // libplist hands out a fresh copy of the string that the caller must free; freeing null
        // does nothing.
        free(s);
        return out;
    }
};

} // namespace

// Widths are in pixels, twice the width of the largest size that generate may offer. Only a brand
// starting with "Apple", in that exact case, can get more than 6144: "apple M1 Pro" falls back to
// it, as does a plain chip such as "Apple M4". Among the large chips here, the M4 and M5 ones get
// 6720 and the earlier ones 7680.
TEST(ScaledResolutions, MaximumBackingWidth) {
    struct Case { const char* chip; std::int64_t width; };
    const Case cases[] = {
        {"Apple M1", 6144},       {"Apple M4", 6144},          {"Apple M5", 6144},
        {"Apple M4 Pro", 6720},   {"Apple M4 Max", 6720},      {"Apple M5 Pro", 6720},
        {"Apple M1 Pro", 7680},   {"Apple M2 Max", 7680},      {"Apple M3 Ultra", 7680},
        // Other makers: never a large chip, whatever words the brand holds.
        {"AMD Ryzen 9 7950X 16-Core Processor", 6144},
        {"Intel(R) Core(TM) i7-8700K CPU @ 3.70GHz", 6144},
        {"AMD Ryzen Threadripper PRO 5995WX", 6144},
        {"Qualcomm Snapdragon X Elite Pro M4", 6144},
        {"", 6144},
        {"apple M1 Pro", 6144},
        {"Apple", 6144},
    };
    for (const auto& c : cases) EXPECT_EQ(SR::maximumBackingWidth(c.chip), c.width) << c.chip;
}

TEST(ScaledResolutions, GenerateExamples) {
    auto macbook = SR::generate(3024, 1964, 6720, 24);
    ASSERT_EQ(macbook.size(), 24u);
    // The list starts at a third of the panel width, 3024 / 3 = 1008, and climbs in 23 equal steps
    // of about 87.65. Widths are cut down to an even number: 1095.65 gives 1094. Heights follow
    // from the cut width and go to the nearest even number: 1094 × 1964 / 3024 = 710.5 gives 710,
    // and 1182 gives 767.7, so 768.
    EXPECT_EQ(macbook.front(), (Size{1008, 654}));
    EXPECT_EQ(macbook[1], (Size{1094, 710}));
    EXPECT_EQ(macbook[2], (Size{1182, 768}));
    EXPECT_EQ(macbook[3], (Size{1270, 824}));
    EXPECT_EQ(macbook[21], (Size{2848, 1850}));
    EXPECT_EQ(macbook[22], (Size{2936, 1906}));
    EXPECT_EQ(macbook.back(), (Size{3024, 1964}));

    auto hd = SR::generate(1920, 1080, 6144, 24);
    EXPECT_EQ(hd.front(), (Size{640, 360}));
    EXPECT_EQ(hd[1], (Size{694, 390}));
    EXPECT_EQ(hd[2], (Size{750, 422}));
    // 1808 × 9 / 16 is 1017, exactly between two even numbers, and goes up to 1018.
    EXPECT_EQ(hd[hd.size() - 3], (Size{1808, 1018}));
    EXPECT_EQ(hd[hd.size() - 2], (Size{1864, 1048}));
    EXPECT_EQ(hd.back(), (Size{1920, 1080}));

    auto small = SR::generate(1280, 800, 6144, 24);
    ASSERT_EQ(small.size(), 24u);
    // A third of 1280 would be about 426, but no list starts below a width of 640.
    EXPECT_EQ(small.front(), (Size{640, 400}));
    EXPECT_EQ(small.back(), (Size{1280, 800}));

    auto fiveK = SR::generate(5120, 2880, 6144, 24);
    EXPECT_EQ(fiveK.front(), (Size{1706, 960}));
    // Half the backing width caps the list below the panel's own width: 6144 / 2 = 3072, not 5120.
    EXPECT_EQ(fiveK.back(), (Size{3072, 1728}));

    auto qhd = SR::generate(2560, 1440, 7680, 24);
    ASSERT_EQ(qhd.size(), 24u);
    EXPECT_EQ(qhd.front(), (Size{852, 480}));

    // A list needs at least two steps, sides above zero and a top width above its start; otherwise
    // it is empty.
    EXPECT_TRUE(SR::generate(1280, 800, 6144, 1).empty());
    EXPECT_TRUE(SR::generate(0, 800, 6144, 24).empty());
    EXPECT_TRUE(SR::generate(1280, 0, 6144, 24).empty());
    EXPECT_TRUE(SR::generate(1280, 800, 1200, 24).empty());  // top 600 is not above 640
    EXPECT_TRUE(SR::generate(1920, 1080, 1280, 24).empty()); // top 640 is not above start 640

    // Cutting to even widths can make neighbours equal. For a panel 660 wide the range runs from
    // 640 to 660 and holds just 11 even widths, so 24 steps must repeat some.
    for (const auto& list : {macbook, hd, small, fiveK, SR::generate(660, 400, 6144, 24)}) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].width % 2, 0);
            EXPECT_EQ(list[i].height % 2, 0);
            if (i > 0) {
                EXPECT_NE(list[i], list[i - 1]);
            }
        }
    }
    // A narrow range produces repeats that are dropped.
    EXPECT_LT(SR::generate(660, 400, 6144, 24).size(), 24u);
}

TEST(ScaledResolutions, EntryCoding) {
    auto e = SR::entry({1512, 982});
    ASSERT_TRUE(e);
    // Each side is doubled and stored as four bytes, highest first: 1512 × 2 = 3024 = 0x0BD0 and
    // 982 × 2 = 1964 = 0x07AC.
    EXPECT_EQ(*e, (SR::Entry{0x00, 0x00, 0x0B, 0xD0, 0x00, 0x00, 0x07, 0xAC}));
    EXPECT_EQ(SR::size(*e), (Size{1512, 982}));
    Bytes zeroWidth = {0, 0, 0, 0, 0, 0, 0x07, 0xAC};
    EXPECT_EQ(SR::size(zeroWidth), std::nullopt);
    // Both sides need all eight bytes. Anything after them is ignored, as the longer entry below
    // shows.
    EXPECT_EQ(SR::size(Bytes(e->begin(), e->begin() + 7)), std::nullopt);
    Bytes longer(e->begin(), e->end());
    longer.insert(longer.end(), 8, 0xEE);
    EXPECT_EQ(SR::size(longer), (Size{1512, 982}));
    // Halving drops the remainder: 3 becomes 1 and 5 becomes 2.
    Bytes odd = {0, 0, 0, 3, 0, 0, 0, 5};
    EXPECT_EQ(SR::size(odd), (Size{1, 2}));

    // Doubled sides must fit 32 bits: refused, never wrapped.
    EXPECT_TRUE(SR::entry({2147483647, 1}));
    // 2147483648 × 2 is 2^32, one more than four bytes can hold, while 2147483647 × 2 = 4294967294
    // still fits.
    EXPECT_FALSE(SR::entry({2147483648, 1}));
    EXPECT_FALSE(SR::entry({1, 4294967296}));
    EXPECT_FALSE(SR::entry({-5, 100}));
    EXPECT_FALSE(SR::entry({0, 100}));
    EXPECT_EQ(SR::size(*SR::entry({2147483647, 2147483647})), (Size{2147483647, 2147483647}));
}

TEST(ScaledResolutions, SizeOrderComparesWidthsOnly) {
    EXPECT_TRUE((Size{100, 900}) < (Size{200, 10}));
    // Sizes of equal width are neither less nor greater, yet not equal. An ordered set using this
    // comparison would therefore keep only one of them, and sorting says nothing about their
    // heights.
    EXPECT_FALSE((Size{100, 900}) < (Size{100, 10}));
    EXPECT_FALSE((Size{100, 10}) < (Size{100, 900}));
    EXPECT_NE((Size{100, 900}), (Size{100, 10}));
}

TEST(ScaledResolutions, PathAndCommands) {
    EXPECT_EQ(SR::path(0x610, 0xa050),
              "/Library/Displays/Contents/Resources/Overrides/DisplayVendorID-610/DisplayProductID-a050");
    // Both numbers are written in lower-case hexadecimal without prefix or leading zeros: 0x1
    // becomes "1".
    EXPECT_EQ(SR::path(0x10ac, 0x1, "/root"), "/root/DisplayVendorID-10ac/DisplayProductID-1");
    EXPECT_EQ(SR::path(0, 0xFFFFFFFF, "/r"), "/r/DisplayVendorID-0/DisplayProductID-ffffffff");

    EXPECT_EQ(SR::installCommand("/tmp/x", SR::path(0x610, 0xa050)),
              "/bin/mkdir -p '/Library/Displays/Contents/Resources/Overrides/DisplayVendorID-610' && /bin/cp '/tmp/x' "
              "'/Library/Displays/Contents/Resources/Overrides/DisplayVendorID-610/DisplayProductID-a050' && "
              "/bin/chmod 644 '/Library/Displays/Contents/Resources/Overrides/DisplayVendorID-610/DisplayProductID-a050'");
    // A single quote cannot be escaped inside single quotes, so the quoting closes, adds an
    // escaped quote and opens again: it's becomes 'it'\''s'.
    EXPECT_EQ(SR::removeCommand("/tmp/it's"), "/bin/rm -f '/tmp/it'\\''s'");
    EXPECT_EQ(SR::installCommand("/tmp/a'b", "/o'v/f"),
              "/bin/mkdir -p '/o'\\''v' && /bin/cp '/tmp/a'\\''b' '/o'\\''v/f' && /bin/chmod 644 '/o'\\''v/f'");
    // Nothing a shell would expand survives outside the quotes.
    EXPECT_EQ(SR::removeCommand("/tmp/$(reboot); `x` \"y\""), "/bin/rm -f '/tmp/$(reboot); `x` \"y\"'");

    // The same three steps as the shell command, in the same order, as one argument list each. The
    // folder must exist before the copy, and the file before its mode is set. No shell reads
    // these, so the path with a quote below stays as it is.
    auto args = SR::installArguments("/tmp/x", "/a/b/c");
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0], (std::vector<std::string>{"/bin/mkdir", "-p", "/a/b"}));
    EXPECT_EQ(args[1], (std::vector<std::string>{"/bin/cp", "/tmp/x", "/a/b/c"}));
    EXPECT_EQ(args[2], (std::vector<std::string>{"/bin/chmod", "644", "/a/b/c"}));
    EXPECT_EQ(SR::removeArguments("/tmp/it's"), (std::vector<std::vector<std::string>>{{"/bin/rm", "-f", "/tmp/it's"}}));
}

TEST(ScaledResolutions, PropertyListFromNothingHasExactlyFourKeys) {
    const Size adding[] = {{1600, 1000}, {1920, 1200}};
    for (auto base : {std::optional<Bytes>(), std::optional<Bytes>(Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'l'})}) {
        std::optional<std::span<const std::uint8_t>> baseSpan;
        // The span only looks into base, which lives until the end of this round. With no base the
        // optional stays empty, which must give the same file as unreadable bytes.
        if (base) baseSpan = std::span<const std::uint8_t>(*base);
        auto file = SR::propertyList(baseSpan, 0x610, 0xa050, "Studio Display", adding);
        ASSERT_TRUE(file);
        std::string text(file->begin(), file->end());
        EXPECT_NE(text.find("<?xml"), std::string::npos);
        Parsed parsed(*file);
        ASSERT_TRUE(PLIST_IS_DICT(parsed.root));
        // The two IDs, the name and scale-resolutions, with nothing else left over.
        EXPECT_EQ(plist_dict_get_size(parsed.root), 4u);
        EXPECT_EQ(parsed.uint("DisplayVendorID"), 0x610u);
        EXPECT_EQ(parsed.uint("DisplayProductID"), 0xa050u);
        EXPECT_EQ(parsed.string("DisplayProductName"), "Studio Display");
        EXPECT_EQ(SR::sizes(*file), (std::vector<Size>{{1600, 1000}, {1920, 1200}}));
    }
    // A root that is not a dictionary starts fresh too.
    plist_t array = plist_new_array();
    plist_array_append_item(array, plist_new_uint(1));
    auto arrayBase = makePlist(array, false);
    auto file = SR::propertyList(std::span<const std::uint8_t>(arrayBase), 1, 2, "N", adding);
    ASSERT_TRUE(file);
    EXPECT_EQ(plist_dict_get_size(Parsed(*file).root), 4u);
}

TEST(ScaledResolutions, PropertyListMergesIntoABase) {
    for (bool binary : {false, true}) {
        Bytes existing16(16, 0);
        auto e = entryBytes({1600, 1000});
        std::copy(e.begin(), e.end(), existing16.begin());
        existing16[8] = 0x00;
        // A nonzero byte behind the two sides, so the comparison further down would notice if the
        // entry were rebuilt from its size instead of being kept.
        existing16[12] = 0x01;
        Bytes junk = {1, 2, 3};  // too short: kept, never read

        plist_t dict = plist_new_dict();
        plist_dict_set_item(dict, "DisplayVendorID", plist_new_uint(0x999));
        plist_dict_set_item(dict, "DisplayProductName", plist_new_string("System Name"));
        plist_dict_set_item(dict, "other-key", plist_new_string("kept"));
        plist_t entries = plist_new_array();
        plist_array_append_item(entries, dataNode(existing16));
        plist_array_append_item(entries, dataNode(junk));
        // The dictionary now owns the array and the array its items, so freeing the root in
        // makePlist releases them all.
        plist_dict_set_item(dict, "scale-resolutions", entries);
        auto base = makePlist(dict, binary);

        const Size adding[] = {{1600, 1000}, {1800, 1125}, {1800, 1125}};
        auto file = SR::propertyList(std::span<const std::uint8_t>(base), 0x610, 0xa050, "Given", adding);
        ASSERT_TRUE(file) << binary;
        Parsed parsed(*file);
        // The IDs passed in win over those in the base, 0x610 over 0x999, whereas a name already
        // in the base wins over the one given.
        EXPECT_EQ(parsed.uint("DisplayVendorID"), 0x610u);
        EXPECT_EQ(parsed.uint("DisplayProductID"), 0xa050u);
        EXPECT_EQ(parsed.string("DisplayProductName"), "System Name");
        EXPECT_EQ(parsed.string("other-key"), "kept");
        plist_t out = parsed.get("scale-resolutions");
        ASSERT_TRUE(PLIST_IS_ARRAY(out));
        // The 16-byte entry and the junk stay as they were; 1600×1000 is not added again;
        // the repeated new size is appended twice.
        ASSERT_EQ(plist_array_get_size(out), 4u);
        std::uint64_t length = 0;
        // Points into the node, so it is not freed and is valid only while parsed lives.
        const char* first = plist_get_data_ptr(plist_array_get_item(out, 0), &length);
        EXPECT_EQ(Bytes(first, first + length), existing16);
        const char* second = plist_get_data_ptr(plist_array_get_item(out, 1), &length);
        EXPECT_EQ(Bytes(second, second + length), junk);
        EXPECT_EQ(SR::sizes(*file), (std::vector<Size>{{1600, 1000}, {1800, 1125}, {1800, 1125}}));
    }
}

TEST(ScaledResolutions, EntriesThatAreNotAllDataAreReplaced) {
    plist_t dict = plist_new_dict();
    plist_t entries = plist_new_array();
    plist_array_append_item(entries, dataNode(entryBytes({1600, 1000})));
    plist_array_append_item(entries, plist_new_string("odd"));
    plist_dict_set_item(dict, "scale-resolutions", entries);
    auto base = makePlist(dict, false);
    // A single item that is not data spoils the whole array: even the good 1600x1000 entry before
    // it is not read.
    EXPECT_TRUE(SR::sizes(base).empty());
    const Size adding[] = {{1600, 1000}};
    auto file = SR::propertyList(std::span<const std::uint8_t>(base), 1, 2, "N", adding);
    ASSERT_TRUE(file);
    // The old array is dropped, not extended. Had the string stayed in it, sizes would come back
    // empty here.
    EXPECT_EQ(SR::sizes(*file), (std::vector<Size>{{1600, 1000}}));
}

TEST(ScaledResolutions, UnencodableSizesAreRefused) {
    const Size adding[] = {{1600, 1000}, {3000000000, 1000}};
    // One size that does not fit refuses the whole file, even beside a good one: 3000000000 × 2 is
    // more than 32 bits can hold.
    EXPECT_FALSE(SR::propertyList(std::nullopt, 1, 2, "N", adding));
    EXPECT_FALSE(SR::isEncodable({3000000000, 1000}));
    EXPECT_TRUE(SR::isEncodable({1600, 1000}));
}

TEST(ScaledResolutions, SizesOfUnreadableFiles) {
    EXPECT_TRUE(SR::sizes({}).empty());
    Bytes garbage = {'<', '?', 'x', 'm', 'l', 0xFF, 0x00};
    EXPECT_TRUE(SR::sizes(garbage).empty());
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "scale-resolutions", plist_new_string("no"));
    EXPECT_TRUE(SR::sizes(makePlist(dict, true)).empty());
    // Zero-word and short entries are skipped; duplicates are kept in file order.
    dict = plist_new_dict();
    // The first tree was freed by makePlist, so dict can be reused for a new one.
    plist_t entries = plist_new_array();
    plist_array_append_item(entries, dataNode(entryBytes({1280, 800})));
    // Width zero with a height word of 256: one zero side is enough to skip an entry.
    plist_array_append_item(entries, dataNode(Bytes{0, 0, 0, 0, 0, 0, 1, 0}));
    plist_array_append_item(entries, dataNode(Bytes{1}));
    plist_array_append_item(entries, dataNode(entryBytes({1280, 800})));
    plist_dict_set_item(dict, "scale-resolutions", entries);
    EXPECT_EQ(SR::sizes(makePlist(dict, true)), (std::vector<Size>{{1280, 800}, {1280, 800}}));
}

TEST(ScaledResolutions, TypedSizes) {
    struct Case {
        const char* text;
        std::vector<Size> sizes;
    };
    // Text is cut into pieces at spaces, line ends, commas and semicolons, then each piece at x, X
    // or ×. Parts that do not read as numbers drop out, and exactly two must remain. So
    // "1600xabcx1000" gives a size, but "1600 x 1000" becomes three pieces with at most one number
    // each.
    const Case cases[] = {
        {"1600x1000, 2048x1280", {{1600, 1000}, {2048, 1280}}},
        {"1600X1000;1920\u00d71200", {{1600, 1000}, {1920, 1200}}},
        {"1600x1000\n\n2048x1280 ,", {{1600, 1000}, {2048, 1280}}},
        {"+1600x+1000", {{1600, 1000}}},
        {"1600 x 1000", {}},           // the spaces make three pieces
        {"300x200", {}},               // too narrow
        {"320x199", {}},               // too low
        {"320x200", {{320, 200}}},     // the smallest size
        {"1600x1000x2", {}},           // three numbers
        {"1600xx1000", {{1600, 1000}}}, // empty parts are dropped
        {"1600xabcx1000", {{1600, 1000}}}, // parts that do not read are ignored
        {"-1600x1000", {}},
        {"2147483647x2147483647", {{2147483647, 2147483647}}},
        {"2147483648x1000", {}},       // beyond what an entry can hold: dropped, not wrapped
        {"1600x99999999999999999999", {}}, // does not read at all
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(SR::typedSizes(c.text), c.sizes) << c.text;
    // Whatever is accepted can be written to a file.
    for (const auto& size : SR::typedSizes("2147483647x2147483647")) EXPECT_TRUE(SR::isEncodable(size));
}
