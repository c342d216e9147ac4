/*
 * Parses monitor capability strings and checks the model, the MCCS version and the map from each
 * VCP code to its listed values. A realistic string comes first, then damaged ones that show which
 * faults refuse the whole text and which only drop one entry, and last oversized and deeply nested
 * input.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/ddc/ddc_capabilities.hpp"

using namespace vistrel;
using Values = std::vector<std::uint16_t>;

TEST(DDCCapabilities, RealisticString) {
    const char* text =
        "(prot(monitor)type(LCD)model(U2720Q)cmds(01 02 03 07 0C E3 F3)vcp(02 04 05 08 10 12 14(01 04 05 06 08 09 "
        "0B 0C) 16 18 1A 52 60( 0F 11 12 1B) AA(01 02 04) AC AE B2 B6 C6 C8 C9 D6(01 04 05) DC(00 03 05) DF E0 "
        "E1 E2(00 1D 02 04 0E 12 14 23 24 27) F0(00 0C) F1 F2 FD)mswhql(1)asset_eep(40)mccs_ver(2.1))";
    auto caps = DDCCapabilities::parse(text);
    ASSERT_TRUE(caps);
    EXPECT_EQ(caps->model, "U2720Q");
    EXPECT_EQ(caps->mccsVersion, "2.1");
    // Only codes at the top level of the vcp group count; values in the inner parentheses belong
    // to the code before them.
    EXPECT_EQ(caps->codes.size(), 30u);
    EXPECT_EQ(caps->codes.at(0x14), (Values{0x01, 0x04, 0x05, 0x06, 0x08, 0x09, 0x0B, 0x0C}));
    EXPECT_EQ(caps->codes.at(0xD6), (Values{1, 4, 5}));
    // A code without a group is still supported; its value list is just empty.
    EXPECT_TRUE(caps->codes.at(0x10).empty());
    EXPECT_TRUE(caps->supports(VCPCode::brightness));
    EXPECT_TRUE(caps->supports(VCPCode::power));
    EXPECT_FALSE(caps->supports(VCPCode::volume));
    std::vector<std::uint16_t> inputs;
    for (auto i : caps->inputs()) inputs.push_back(i.value);
    // The inputs are the values listed under code 60, in their order there.
    EXPECT_EQ(inputs, (Values{0x0F, 0x11, 0x12, 0x1B}));
}

TEST(DDCCapabilities, EdgeCases) {
    EXPECT_FALSE(DDCCapabilities::parse("(prot(monitor)model(X1))")) << "no vcp group";
    EXPECT_FALSE(DDCCapabilities::parse("")) << "empty";
    EXPECT_FALSE(DDCCapabilities::parse("no parenthesis"));
    EXPECT_FALSE(DDCCapabilities::parse("(vcp(10 12)")) << "outer group never closed";
    EXPECT_FALSE(DDCCapabilities::parse("(vcp(10 12 14(01 02)x")) << "vcp group never closed";

    auto big = DDCCapabilities::parse("(vcp(10 1FF 12))");
    ASSERT_TRUE(big);
    // 1FF does not fit the one-byte code, so that entry is dropped and parsing goes on with 12.
    EXPECT_EQ(big->codes, (std::map<std::uint8_t, Values>{{0x10, {}}, {0x12, {}}}));

    auto bad = DDCCapabilities::parse("(vcp(14(05 0G 0B)))");
    ASSERT_TRUE(bad);
    // 0G is not hexadecimal and is left out, while 0B after it still reads as 11.
    EXPECT_EQ(bad->codes.at(0x14), (Values{5, 11}));
    EXPECT_FALSE(bad->model);

    // A group with no code before it is skipped; a long digit run does not wrap around.
    auto odd = DDCCapabilities::parse("(vcp((01 02) 0000000000000000000000010 FFFFFFFFFFFFFFFFFFFF10 62(10000 FFFF)))");
    ASSERT_TRUE(odd);
    // Leading zeros do not matter, however many there are. Values may take 16 bits, so FFFF stays
    // and 10000 is dropped.
    EXPECT_EQ(odd->codes, (std::map<std::uint8_t, Values>{{0x10, {}}, {0x62, {0xFFFF}}}));

    // A later listing of a code replaces the earlier one.
    auto twice = DDCCapabilities::parse("(vcp(60(0F 11) 60))");
    ASSERT_TRUE(twice);
    // The second 60 has no group, so it clears the 0F and 11 read before.
    EXPECT_TRUE(twice->inputs().empty());
}

TEST(DDCCapabilities, BoundedInput) {
    // Deep nesting and huge texts: refused or parsed without reading past the end.
    std::string deep(10000, '(');
    EXPECT_FALSE(DDCCapabilities::parse(deep));
    std::string huge = "(vcp(" + std::string(DDCCapabilities::kMaxLength, '1') + "))";
    // The wrapping adds seven characters, which puts the text just past kMaxLength although its
    // parentheses balance.
    EXPECT_FALSE(DDCCapabilities::parse(huge));
    std::string nested = "(vcp(10" + std::string(1000, '(') + std::string(1000, ')') + "))";
    auto caps = DDCCapabilities::parse(nested);
    ASSERT_TRUE(caps);
    // Empty groups within groups add no values, and code 10 before them is kept.
    EXPECT_TRUE(caps->codes.at(0x10).empty());
}
