// The colour-table record: what a run writes reads back whole, and what no run writes is
// refused whole, before anything is asked of the X server.

#include <gtest/gtest.h>

#include <string>

#include "core/brightness/gamma_record.hpp"

using namespace vistrel;

namespace {

// Each sample is four hex digits, so hex(4) is a channel of 16 characters.
std::string hex(std::size_t samples, const char* sample = "8000") {
    std::string text;
    for (std::size_t i = 0; i < samples; ++i) text += sample;
    return text;
}

// The channels go in unchecked, so a malformed one reaches decode just as the case wrote it. The
// CRTC number starts at index 8, right after {"crtc":, and the negative case below replaces that
// character.
std::string entry(std::uint32_t crtc, const std::string& red, const std::string& green, const std::string& blue) {
    return R"({"crtc":)" + std::to_string(crtc) + R"(,"red":")" + red + R"(","green":")" + green + R"(","blue":")" +
           blue + R"("})";
}

} // namespace

TEST(GammaRecordTest, WhatARunWritesReadsBackWhole) {
    // Ramp lengths may differ between CRTCs, three samples here and one there, but not between the
    // channels of one CRTC.
    GammaRecord::Record record{":1", {{63, {0, 0x8000, 0xffff}, {1, 2, 3}, {0xabcd, 0, 0}}, {64, {0}, {0}, {0}}}};
    const auto text = GammaRecord::encode(record);
    ASSERT_TRUE(text);
    // Each sample is padded to four lower-case digits, high digit first. Without the padding 0
    // would be a single digit and the borders between samples would be lost.
    EXPECT_NE(text->find(R"("red":"00008000ffff")"), std::string::npos) << *text;
    EXPECT_EQ(GammaRecord::decode(*text), record);
    // A record without CRTCs is valid; only a missing list is refused.
    EXPECT_EQ(GammaRecord::decode(R"({"display":":0","crtcs":[]})"), (GammaRecord::Record{":0", {}}));
}

TEST(GammaRecordTest, ARecordNoRunWritesIsRefusedWhole) {
    const std::string good = entry(63, hex(4), hex(4), hex(4));
    struct Case {
        const char* why;
        std::string text;
    };
    // One bad entry or field costs the whole record. The broken sample has 4 * 4 + 2 = 18 digits,
    // which is no whole number of samples; the ramp case goes exactly one sample over the limit.
    const Case cases[] = {
        {"not JSON", "{\"display\":"},
        {"not an object", "[1,2]"},
        {"no display", R"({"crtcs":[)" + good + "]}"},
        {"display not text", R"({"display":1,"crtcs":[)" + good + "]}"},
        {"no list", R"({"display":":0"})"},
        {"CRTC 0", R"({"display":":0","crtcs":[)" + entry(0, hex(4), hex(4), hex(4)) + "]}"},
        {"CRTC negative", R"({"display":":0","crtcs":[)" + entry(0, hex(4), hex(4), hex(4)).replace(8, 1, "-1") + "]}"},
        {"a CRTC twice", R"({"display":":0","crtcs":[)" + good + "," + good + "]}"},
        {"upper-case hex", R"({"display":":0","crtcs":[)" + entry(63, hex(4, "ABCD"), hex(4), hex(4)) + "]}"},
        {"a broken sample", R"({"display":":0","crtcs":[)" + entry(63, hex(4) + "12", hex(4), hex(4)) + "]}"},
        {"an empty channel", R"({"display":":0","crtcs":[)" + entry(63, "", "", "") + "]}"},
        {"channels of two lengths", R"({"display":":0","crtcs":[)" + entry(63, hex(4), hex(5), hex(4)) + "]}"},
        {"a ramp longer than RandR's", R"({"display":":0","crtcs":[)" +
                                           entry(63, hex(GammaRecord::kMaxRampSize + 1), hex(GammaRecord::kMaxRampSize + 1),
                                                 hex(GammaRecord::kMaxRampSize + 1)) +
                                           "]}"},
    };
    for (const auto& c : cases) EXPECT_FALSE(GammaRecord::decode(c.text)) << c.why;

    // More CRTCs than any screen has: refused by their count, however small each is.
    std::string many = R"({"display":":0","crtcs":[)";
    // Numbering starts at 1 because CRTC 0 is refused for its own sake, and the numbers differ
    // because a repeat is refused too. The count is then the one thing wrong with this record.
    for (std::uint32_t crtc = 1; crtc <= GammaRecord::kMaxCrtcs + 1; ++crtc) {
        if (crtc > 1) many += ",";
        many += entry(crtc, "0000", "0000", "0000");
    }
    many += "]}";
    EXPECT_FALSE(GammaRecord::decode(many));
    // The most a screen may have still reads.
    const auto last = many.rfind(",{");
    // Cutting at the comma before the last entry leaves exactly kMaxCrtcs entries, and the list
    // and object are closed again.
    EXPECT_TRUE(GammaRecord::decode(many.substr(0, last) + "]}"));
}
