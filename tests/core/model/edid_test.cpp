#include <gtest/gtest.h>

#include <cmath>

#include "core/model/edid.hpp"
#include "tests/core/model/edid_builder.hpp"

using namespace vistrel;
using vistrel::testing::EdidBuilder;

namespace {

std::optional<EDID> parse(const EdidBuilder::Bytes& bytes) { return EDID::parse(bytes); }

} // namespace

TEST(Edid, BaseBlockFields) {
    auto bytes = EdidBuilder().name("DELL U2720Q").serialText("ABC123").timing(0, 3840, 2160).build();
    ASSERT_EQ(bytes.size(), 128u);
    auto edid = parse(bytes);
    ASSERT_TRUE(edid);
    EXPECT_EQ(edid->manufacturer, "DEL");
    EXPECT_EQ(edid->productCode, 0xA0C4);
    EXPECT_EQ(edid->serialNumber, 0x12345678u);
    EXPECT_EQ(edid->week, 12);
    EXPECT_EQ(edid->year, 2021);
    EXPECT_EQ(edid->version, "1.4");
    EXPECT_EQ(edid->widthCentimeters, 60);
    EXPECT_EQ(edid->heightCentimeters, 34);
    EXPECT_EQ(edid->name, "DELL U2720Q");
    EXPECT_EQ(edid->serialText, "ABC123");
    EXPECT_EQ(edid->nativeWidth, 3840);
    EXPECT_EQ(edid->nativeHeight, 2160);
    EXPECT_EQ(edid->extensionCount, 0);
    EXPECT_FALSE(edid->supportsHDR10);
    EXPECT_FALSE(edid->supportsHLG);
    EXPECT_EQ(edid->maxLuminance, std::nullopt);
    ASSERT_TRUE(edid->diagonalInches());
    EXPECT_NEAR(*edid->diagonalInches(), 27.16, 0.01);
}

TEST(Edid, WeekAndVersionAreTakenAsStored) {
    auto edid = parse(EdidBuilder().week(255).yearByte(0).version(2, 0).sizeCentimeters(60, 0).build());
    ASSERT_TRUE(edid);
    EXPECT_EQ(edid->week, 255);  // model-year mark, no special meaning
    EXPECT_EQ(edid->year, 1990);
    EXPECT_EQ(edid->version, "2.0");
    EXPECT_EQ(edid->diagonalInches(), std::nullopt);
}

TEST(Edid, ManufacturerLetters) {
    struct Case { std::uint16_t word; const char* letters; };
    const Case cases[] = {
        {0x0421, "AAA"}, {0x0000, "@@@"}, {0x10AC, "DEL"}, {0x8421, "AAA"} /* bit 15 ignored */,
        {0x7FFF, "___"} /* 31 gives the character after the four that follow Z */,
        {0x4C2D, "SAM"},
    };
    for (const auto& c : cases) {
        auto edid = parse(EdidBuilder().manufacturerWord(c.word).build());
        ASSERT_TRUE(edid);
        EXPECT_EQ(edid->manufacturer, c.letters) << std::hex << c.word;
    }
}

TEST(Edid, RejectsShortDataBadHeaderAndBadChecksum) {
    auto good = EdidBuilder().name("X").build();
    ASSERT_TRUE(parse(good));

    EXPECT_FALSE(parse({}));
    EXPECT_FALSE(parse(EdidBuilder::Bytes(good.begin(), good.begin() + 127)));

    auto badHeader = good;
    badHeader[7] = 0x01;
    badHeader[127] = static_cast<std::uint8_t>(badHeader[127] - 1);  // keep the sum valid
    EXPECT_FALSE(parse(badHeader));

    auto badSum = good;
    badSum[127] = static_cast<std::uint8_t>(badSum[127] + 1);
    EXPECT_FALSE(parse(badSum));

    EXPECT_FALSE(parse(EdidBuilder::Bytes(128, 0)));
}

TEST(Edid, DescriptorTexts) {
    struct Case { std::string raw; bool lineFeed; std::optional<std::string> expected; };
    const Case cases[] = {
        {"Short", true, "Short"},                     // line feed then spaces
        {"ThirteenChars", false, "ThirteenChars"},    // full, no line feed
        {"Name  ", false, "Name"},                    // trailing spaces without a line feed
        {"  Lead\tTab ", false, "Lead\xEF\xBF\xBDTab"}, // only the ends are trimmed; a tab inside is not shown
        {"", true, ""},                               // empty, not none
        {"    ", false, ""},                          // trims to nothing
        {"Caf\xC3\xA9", true, "Caf\xC3\xA9"},         // UTF-8 kept
        {"Bad\xFFName", true, "Bad\xEF\xBF\xBDName"}, // invalid byte replaced
        {"\xC2\xA0Nbsp\xC2\xA0", true, "Nbsp"},       // no-break spaces are horizontal space
        {"AB\r", true, "AB\xEF\xBF\xBD"},          // carriage return is not horizontal space (and not shown)
        {std::string("2CH 1080 3D\0\0", 13), false, "2CH 1080 3D"}, // zero padding ends the name
        {std::string("AB\0CD", 5), true, "AB"},                      // so does a zero in the middle
        // What a terminal would obey, or what turns the writing direction, is not kept.
        {"\x1B]2;pwn\x07\x1B[2J", false, "\xEF\xBF\xBD]2;pwn\xEF\xBF\xBD\xEF\xBF\xBD[2J"},
        {"\xE2\x80\xAE" "gnp.exe", true, "\xEF\xBF\xBD" "gnp.exe"},
    };
    for (const auto& c : cases) {
        auto edid = parse(EdidBuilder().descriptor(1, 0xFC, c.raw, c.lineFeed).build());
        ASSERT_TRUE(edid);
        EXPECT_EQ(edid->name, c.expected) << c.raw;
    }
}

TEST(Edid, TruncatedMultibyteSequenceAtTheEndIsReplaced) {
    // A three-byte lead followed by one continuation byte, then the line feed.
    auto edid = parse(EdidBuilder().descriptor(1, 0xFC, "AB\xE2\x82").build());
    ASSERT_TRUE(edid);
    EXPECT_EQ(edid->name, "AB\xEF\xBF\xBD");
}

TEST(Edid, LaterDescriptorReplacesEarlierAndOtherTagsAreIgnored) {
    auto edid = parse(EdidBuilder()
                          .descriptor(0, 0xFC, "First")
                          .descriptor(1, 0xFE, "Unspecified")
                          .descriptor(2, 0xFC, "Second")
                          .descriptor(3, 0xFF, "SER")
                          .build());
    ASSERT_TRUE(edid);
    EXPECT_EQ(edid->name, "Second");
    EXPECT_EQ(edid->serialText, "SER");
    EXPECT_EQ(edid->nativeWidth, std::nullopt);
    EXPECT_EQ(edid->nativeHeight, std::nullopt);
}

TEST(Edid, NativeSizeComesFromTheFirstTiming) {
    auto edid = parse(EdidBuilder().name("N", 0).timing(1, 2560, 1440).timing(2, 1920, 1080).build());
    ASSERT_TRUE(edid);
    EXPECT_EQ(edid->nativeWidth, 2560);
    EXPECT_EQ(edid->nativeHeight, 1440);
    EXPECT_EQ(edid->name, "N");
}

TEST(Edid, HdrStaticMetadata) {
    struct Case {
        std::uint8_t eotf;
        int maxByte;
        bool hdr10;
        bool hlg;
        std::optional<double> luminance;
    };
    const Case cases[] = {
        {0x0D, 96, true, true, 400.0},   // 50 × 2^(96/32)
        {0x0D, 0, true, true, std::nullopt},
        {0x04, -1, true, false, std::nullopt},  // no luminance byte at all
        {0x08, 64, false, true, 200.0},
        {0x03, 32, false, false, 100.0},
    };
    for (const auto& c : cases) {
        // An audio block first, so the walk has to step over one.
        EdidBuilder::Bytes blocks = {0x23, 0x09, 0x07, 0x07};
        auto hdr = EdidBuilder::hdrBlock(c.eotf, c.maxByte);
        blocks.insert(blocks.end(), hdr.begin(), hdr.end());
        auto edid = parse(EdidBuilder().addExtension(EdidBuilder::ctaBlock(blocks)).build());
        ASSERT_TRUE(edid);
        EXPECT_EQ(edid->extensionCount, 1);
        EXPECT_EQ(edid->supportsHDR10, c.hdr10) << int(c.eotf);
        EXPECT_EQ(edid->supportsHLG, c.hlg) << int(c.eotf);
        ASSERT_EQ(edid->maxLuminance.has_value(), c.luminance.has_value());
        if (c.luminance) {
            EXPECT_NEAR(*edid->maxLuminance, *c.luminance, 1e-9);
        }
    }
}

TEST(Edid, LastHdrBlockWinsAndZeroLuminanceKeepsTheEarlierValue) {
    auto first = EdidBuilder::ctaBlock(EdidBuilder::hdrBlock(0x0D, 96));
    auto second = EdidBuilder::ctaBlock(EdidBuilder::hdrBlock(0x04, 0));
    auto edid = parse(EdidBuilder().addExtension(first).addExtension(second).build());
    ASSERT_TRUE(edid);
    EXPECT_TRUE(edid->supportsHDR10);
    EXPECT_FALSE(edid->supportsHLG);
    ASSERT_TRUE(edid->maxLuminance);
    EXPECT_NEAR(*edid->maxLuminance, 400.0, 1e-9);
}

TEST(Edid, ExtensionsThatCannotBeReadAreSkipped) {
    auto hdr = EdidBuilder::hdrBlock(0x0D, 96);

    // A partial block after the base: parsed as the plain base block.
    auto partial = EdidBuilder().build();
    auto cta = EdidBuilder::ctaBlock(hdr);
    partial.insert(partial.end(), cta.begin(), cta.begin() + 72);
    ASSERT_EQ(partial.size(), 200u);
    auto edid = parse(partial);
    ASSERT_TRUE(edid);
    EXPECT_FALSE(edid->supportsHDR10);

    // Not a CTA block.
    auto other = cta;
    other[0] = 0x70;
    edid = parse(EdidBuilder().addExtension(other).build());
    ASSERT_TRUE(edid);
    EXPECT_FALSE(edid->supportsHDR10);

    // A detailed-timing offset below 5: no data blocks.
    edid = parse(EdidBuilder().addExtension(EdidBuilder::ctaBlock(hdr, 4)).build());
    ASSERT_TRUE(edid);
    EXPECT_FALSE(edid->supportsHDR10);

    // The HDR block lies beyond the data block collection.
    EdidBuilder::Bytes padded = {0x23, 0x09, 0x07, 0x07};
    padded.insert(padded.end(), hdr.begin(), hdr.end());
    edid = parse(EdidBuilder().addExtension(EdidBuilder::ctaBlock(padded, 8)).build());
    ASSERT_TRUE(edid);
    EXPECT_FALSE(edid->supportsHDR10);

    // A wrong extended tag.
    auto notHdr = hdr;
    notHdr[1] = 0x05;
    edid = parse(EdidBuilder().addExtension(EdidBuilder::ctaBlock(notHdr)).build());
    ASSERT_TRUE(edid);
    EXPECT_FALSE(edid->supportsHDR10);

    // Extension blocks are not checksummed: a broken sum still counts.
    auto unsummed = EdidBuilder::ctaBlock(hdr);
    unsummed[127] ^= 0xFF;
    edid = parse(EdidBuilder().addExtension(unsummed).build());
    ASSERT_TRUE(edid);
    EXPECT_TRUE(edid->supportsHDR10);
}

TEST(Edid, HdrBlockRunningPastTheDataIsSkipped) {
    // The last block's collection reaches offset 126; a header there claiming 31
    // payload bytes ends past the data and must be stepped over, not read.
    auto block = EdidBuilder::ctaBlock({}, 127);
    block[126] = static_cast<std::uint8_t>((7 << 5) | 31);
    auto edid = parse(EdidBuilder().addExtension(block).build());
    ASSERT_TRUE(edid);
    EXPECT_FALSE(edid->supportsHDR10);

    // The same header with its payload inside the data (a block follows) is read.
    block[127] = 0x06;
    auto next = EdidBuilder::Bytes(128, 0);
    next[0] = 0x0D;  // the EOTF byte, inside the following block
    edid = parse(EdidBuilder().addExtension(block).addExtension(next).build());
    ASSERT_TRUE(edid);
    EXPECT_TRUE(edid->supportsHDR10);
    EXPECT_TRUE(edid->supportsHLG);
}

TEST(Edid, IdentityFollowsTheStoredKeyRule) {
    auto bytes = EdidBuilder().manufacturerWord(0x10AC).product(0xA0C4).serial(0).serialText("ABC123").build();
    auto identity = identityFromEDID(bytes, "DP-1");
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->vendor, 0x10ACu);
    EXPECT_EQ(identity->product, 0xA0C4u);
    EXPECT_EQ(identity->serial, 0u);
    EXPECT_EQ(identity->alphanumericSerial, "ABC123");
    EXPECT_EQ(identity->week, 12);
    EXPECT_EQ(identity->year, 2021);
    EXPECT_EQ(identity->location, "DP-1");
    EXPECT_EQ(identity->key(), "10ac-a0c4-00000000");
    EXPECT_EQ(identity->datedKey(), "10ac-a0c4-00000000-ABC123-12-2021");

    // Bit 15 of the manufacturer word is part of the vendor number even though the
    // letters ignore it.
    auto high = identityFromEDID(EdidBuilder().manufacturerWord(0x8421).build(), "");
    ASSERT_TRUE(high);
    EXPECT_EQ(high->vendor, 0x8421u);
    EXPECT_EQ(high->alphanumericSerial, "");

    EXPECT_FALSE(identityFromEDID({}, "DP-1"));

    // From an EDID parsed before: the same identity, bit 15 included.
    for (const auto& data : {bytes, EdidBuilder().manufacturerWord(0x8421).serialText("X").build()}) {
        auto parsed = parse(data);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(identityFromEDID(*parsed, data, "HDMI-1"), *identityFromEDID(data, "HDMI-1"));
    }
}
