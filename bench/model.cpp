// Display model figures: EDID parsing (plain base block, base + CTA block with HDR
// metadata, rejected input), scaled-size generation, override-file merging, display
// keys for a full set of online displays and the nearest-mode query.

#include <benchmark/benchmark.h>

#include <random>

#include "core/model/display_identity.hpp"
#include "core/model/display_modes.hpp"
#include "core/model/edid.hpp"
#include "core/model/scaled_resolutions.hpp"
#include "tests/core/model/edid_builder.hpp"

using namespace vistrel;
using vistrel::testing::EdidBuilder;

namespace {

// Built without an extension, so it serves as the plain parse input and, once a bit is flipped, as
// the rejected one.
EdidBuilder::Bytes baseBlock() {
    return EdidBuilder().name("DELL U2720Q").serialText("ABC123").timing(0, 3840, 2160).build();
}

// The HDR block goes after the hand-written bytes, and the two together become the payload of a
// single CTA extension.
EdidBuilder::Bytes hdrEdid() {
    EdidBuilder::Bytes blocks = {0x23, 0x09, 0x07, 0x07, 0x83, 0x01, 0x00, 0x00};
    auto hdr = EdidBuilder::hdrBlock(0x0D, 96);
    blocks.insert(blocks.end(), hdr.begin(), hdr.end());
    return EdidBuilder().name("HDR Panel").timing(0, 3840, 2160).addExtension(EdidBuilder::ctaBlock(blocks)).build();
}

void BM_EdidParseBaseBlock(benchmark::State& state) {
    auto bytes = baseBlock();
    // DoNotOptimize keeps the compiler from dropping a parse whose result nothing reads.
    for (auto _ : state) benchmark::DoNotOptimize(EDID::parse(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_EdidParseBaseBlock);

void BM_EdidParseWithCtaHdr(benchmark::State& state) {
    auto bytes = hdrEdid();
    for (auto _ : state) benchmark::DoNotOptimize(EDID::parse(bytes));
    // The size counts the base block and the extension, so the byte rate compares with the plain
    // block's although each parse covers more data.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_EdidParseWithCtaHdr);

void BM_EdidRejectBadChecksum(benchmark::State& state) {
    auto bytes = baseBlock();
    // Byte 127 is the base block's checksum. Flipping its lowest bit shifts the block's sum by
    // one, so it can't be 0 modulo 256, while the other bytes stay intact.
    bytes[127] ^= 1;
    for (auto _ : state) benchmark::DoNotOptimize(EDID::parse(bytes));
}
BENCHMARK(BM_EdidRejectBadChecksum);

void BM_EdidParseRandom(benchmark::State& state) {
    // A fixed seed gives the same noise in every run, so figures from different runs compare.
    std::mt19937 rng(1);
    std::vector<EdidBuilder::Bytes> inputs(64, EdidBuilder::Bytes(512));
    for (auto& b : inputs) {
        for (auto& x : b) x = static_cast<std::uint8_t>(rng());
        auto base = hdrEdid();
        // The fixed eight-byte header has to be in place before the sum below, which counts it.
        std::copy(base.begin(), base.begin() + 8, b.begin());
        // A valid base checksum, so the descriptors and extension walk run on noise.
        std::uint8_t sum = 0;
        // Bytes 0 to 126 plus the checksum must come to 0 modulo 256: a sum of 0x30 stores 0xD0,
        // and a sum of 0 stores 0x100 cut to 0.
        for (int k = 0; k < 127; ++k) sum = static_cast<std::uint8_t>(sum + b[k]);
        b[127] = static_cast<std::uint8_t>(0x100 - sum);
        // Tags the blocks at 128, 256 and 384 as CTA extensions; their other bytes, checksums
        // included, stay random.
        for (std::size_t start = 128; start < b.size(); start += 128) b[start] = 0x02;
    }
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(EDID::parse(inputs[i++ % inputs.size()]));
}
BENCHMARK(BM_EdidParseRandom);  // valid base block, random descriptors and CTA blocks

void BM_ScaledSizes(benchmark::State& state) {
    auto ceiling = ScaledResolutions::maximumBackingWidth("Apple M2 Max");
    for (auto _ : state) benchmark::DoNotOptimize(ScaledResolutions::generate(3024, 1964, ceiling, state.range(0)));
}
BENCHMARK(BM_ScaledSizes)->Arg(24)->Arg(240);

void BM_ScaledSizesForSeveralPanels(benchmark::State& state) {
    const std::pair<int, int> panels[] = {{1920, 1080}, {2560, 1440}, {3024, 1964}, {3840, 2160}, {5120, 2880}};
    // One iteration covers all five panels, so the time shown is for five calls.
    for (auto _ : state)
        for (auto [w, h] : panels) benchmark::DoNotOptimize(ScaledResolutions::generate(w, h, 6720, 24));
}
BENCHMARK(BM_ScaledSizesForSeveralPanels);

void BM_OverridePropertyList(benchmark::State& state) {
    auto sizes = ScaledResolutions::generate(3024, 1964, 6720, 24);
    auto first = ScaledResolutions::propertyList(std::nullopt, 0x610, 0xa050, "Panel", sizes);
    auto more = ScaledResolutions::generate(2560, 1440, 7680, 24);
    // Each iteration merges into the same first list, so the input doesn't grow from one to the
    // next.
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ScaledResolutions::propertyList(std::span<const std::uint8_t>(*first), 0x610, 0xa050, "Panel", more));
}
BENCHMARK(BM_OverridePropertyList);

void BM_DisplayKeysForSixteenDisplays(benchmark::State& state) {
    std::vector<DisplayIdentity> online;
    // Identities repeat on purpose: displays 1, 5, 9 and 13 share every field but the connector
    // name, and so do 0 and 8, the only two with "T".
    for (int i = 0; i < 16; ++i)
        online.push_back({0x10ac, static_cast<std::uint32_t>(0xa0c4 + i % 4), 0, i % 8 ? "S" : "T", 12, 2021,
                          std::string("DP-").append(std::to_string(i))});
    for (auto _ : state) benchmark::DoNotOptimize(DisplayIdentity::keys(online));
}
BENCHMARK(BM_DisplayKeysForSixteenDisplays);

void BM_NearestModeIn200Modes(benchmark::State& state) {
    std::vector<DisplayModeInfo> modes;
    const double rates[] = {24, 50, 59.94, 60, 75, 100, 120, 144};
    for (int i = 0; i < 200; ++i) {
        // Integer division gives eight modes in a row the same width, one per rate: 25 widths from
        // 640 to 3712.
        std::int64_t w = 640 + (i / 8) * 128;
        modes.push_back({i, w, w * 9 / 16, w * 2, w * 9 / 8, rates[i % 8], i % 2 == 0, false, false, false, 8});
    }
    // The target is 2176 × 1224, the thirteenth of the 25 widths, so its modes sit mid-list at
    // indices 96 to 103, with exactly 60 Hz at 99.
    DisplayResolution target{640 + 12 * 128, (640 + 12 * 128) * 9 / 16, false};
    for (auto _ : state) benchmark::DoNotOptimize(DisplayModes::mode(target, 60.0, modes));
}
BENCHMARK(BM_NearestModeIn200Modes);

} // namespace
