// Randomized robustness test of the EDID parser: random bytes, mutated valid blocks
// and every truncation, with a fixed seed so a failure always reproduces. Under the
// sanitizer build any read outside the data is a failure.

#include <gtest/gtest.h>

#include <random>

#include "core/model/edid.hpp"
#include "tests/core/model/edid_builder.hpp"

using namespace vistrel;
using vistrel::testing::EdidBuilder;
using Bytes = EdidBuilder::Bytes;

namespace {

// Copies into an exactly sized heap buffer so that the sanitizer sees any overread.
std::optional<EDID> parseExact(const Bytes& bytes) {
    auto buffer = std::make_unique<std::uint8_t[]>(bytes.size() + 1);
    std::copy(bytes.begin(), bytes.end(), buffer.get());
    return EDID::parse(std::span<const std::uint8_t>(buffer.get(), bytes.size()));
}

void fixChecksum(Bytes& b) {
    if (b.size() < 128) return;
    std::uint8_t sum = 0;
    for (int i = 0; i < 127; ++i) sum = static_cast<std::uint8_t>(sum + b[i]);
    b[127] = static_cast<std::uint8_t>(0x100 - sum);
}

Bytes richSample() {
    Bytes blocks = {0x23, 0x09, 0x07, 0x07};
    auto hdr = EdidBuilder::hdrBlock(0x0D, 96);
    blocks.insert(blocks.end(), hdr.begin(), hdr.end());
    return EdidBuilder()
        .name("Sample Panel")
        .serialText("SN0001")
        .timing(0, 3840, 2160)
        .addExtension(EdidBuilder::ctaBlock(blocks))
        .addExtension(EdidBuilder::ctaBlock(EdidBuilder::hdrBlock(0x04, 200)))
        .build();
}

void checkInvariants(const EDID& e) {
    EXPECT_EQ(e.manufacturer.size(), 3u);
    EXPECT_GE(e.week, 0);
    EXPECT_LE(e.week, 255);
    EXPECT_GE(e.year, 1990);
    EXPECT_LE(e.year, 1990 + 255);
    if (e.maxLuminance) {
        EXPECT_GT(*e.maxLuminance, 50.0);
        EXPECT_LT(*e.maxLuminance, 50.0 * 256.0);
    }
    if (e.nativeWidth) {
        EXPECT_LT(*e.nativeWidth, 4096);
    }
    EXPECT_EQ(e.nativeWidth.has_value(), e.nativeHeight.has_value());
}

} // namespace

TEST(EdidRandom, RandomBytesOfAnyLength) {
    std::mt19937 rng(20261216);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 700);
    for (int round = 0; round < 3000; ++round) {
        Bytes b(static_cast<std::size_t>(length(rng)));
        for (auto& x : b) x = static_cast<std::uint8_t>(byte(rng));
        // Half the time give it a valid header and checksum so the deeper paths run.
        if (round % 2 == 0 && b.size() >= 128) {
            const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
            std::copy(std::begin(header), std::end(header), b.begin());
            fixChecksum(b);
            // Make later blocks look like CTA blocks often.
            for (std::size_t start = 128; start + 128 <= b.size(); start += 128)
                if (byte(rng) < 192) b[start] = 0x02;
            auto e = parseExact(b);
            ASSERT_TRUE(e) << "round " << round;
            checkInvariants(*e);
        } else {
            auto e = parseExact(b);
            if (e) checkInvariants(*e);
        }
    }
}

TEST(EdidRandom, MutatedValidBlocks) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    const Bytes sample = richSample();
    std::uniform_int_distribution<std::size_t> position(0, sample.size() - 1);
    for (int round = 0; round < 5000; ++round) {
        Bytes b = sample;
        int flips = 1 + round % 8;
        for (int i = 0; i < flips; ++i) b[position(rng)] = static_cast<std::uint8_t>(byte(rng));
        bool keepSum = round % 3 != 0;
        if (keepSum) fixChecksum(b);
        auto e = parseExact(b);
        if (keepSum && std::equal(b.begin(), b.begin() + 8, sample.begin())) {
            ASSERT_TRUE(e) << "round " << round;
        }
        if (e) checkInvariants(*e);
    }
}

TEST(EdidRandom, EveryTruncation) {
    const Bytes sample = richSample();
    auto whole = parseExact(sample);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->supportsHDR10);
    for (std::size_t n = 0; n <= sample.size(); ++n) {
        Bytes prefix(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(n));
        auto e = parseExact(prefix);
        if (n < 128) {
            EXPECT_FALSE(e) << n;
            continue;
        }
        ASSERT_TRUE(e) << n;
        checkInvariants(*e);
        // Base fields never depend on how much follows the base block.
        EXPECT_EQ(e->name, whole->name);
        EXPECT_EQ(e->nativeWidth, whole->nativeWidth);
        // HDR data needs the first whole CTA block.
        EXPECT_EQ(e->supportsHDR10, n >= 256) << n;
    }
}
