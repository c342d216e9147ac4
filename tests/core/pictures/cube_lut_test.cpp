#include <gtest/gtest.h>

#include <string>

#include "core/pictures/cube_lut.hpp"

using namespace vistrel;

namespace {

std::string rows(int count, const char* eol = "\n") {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += std::to_string(i % 2) + " " + std::to_string((i / 2) % 2) + " " + std::to_string(i / 4) + eol;
    return text;
}

} // namespace

TEST(CubeLUT, SizeTwoWithEightRows) {
    auto lut = CubeLUT::parse("LUT_3D_SIZE 2\n" + rows(8));
    ASSERT_TRUE(lut);
    EXPECT_EQ(lut->size, 2);
    ASSERT_EQ(lut->values.size(), 32u);
    for (std::size_t i = 3; i < 32; i += 4) EXPECT_EQ(lut->values[i], 1.0f);
    // Red fastest, then green, then blue: the order of the file.
    EXPECT_EQ(lut->values[4], 1.0f);  // row 1 red
    EXPECT_EQ(lut->values[9], 1.0f);  // row 2 green
    EXPECT_EQ(lut->values[18], 1.0f); // row 4 blue
}

TEST(CubeLUT, Table) {
    struct Case {
        const char* what;
        std::string text;
        bool parses;
    };
    const std::vector<Case> cases = {
        {"one row missing", "LUT_3D_SIZE 2\n" + rows(7), false},
        {"one row too many", "LUT_3D_SIZE 2\n" + rows(9), false},
        {"a row of four numbers instead", "LUT_3D_SIZE 2\n" + rows(7) + "1 1 1 1\n", false},
        {"a row of four numbers besides", "LUT_3D_SIZE 2\n" + rows(8) + "1 1 1 1\n", true},
        {"size 65", "LUT_3D_SIZE 65\n" + rows(8), false},
        {"size 1", "LUT_3D_SIZE 1\n" + rows(1), false},
        {"1D size line", "LUT_1D_SIZE 2\nLUT_3D_SIZE 2\n" + rows(8), false},
        {"1D size line after the data", "LUT_3D_SIZE 2\n" + rows(8) + "LUT_1D_SIZE 4\n", false},
        {"comments, title, domain and blank lines",
         "# made by hand\nTITLE \"x\"\n\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\nLUT_3D_SIZE 2\n\n" + rows(8), true},
        {"leading spaces and tabs", "  \tLUT_3D_SIZE 2\n" + rows(4, "\t \n") + "\t" + rows(4), true},
        {"carriage-return line ends", "LUT_3D_SIZE 2\r\n" + rows(8, "\r\n"), true},
        {"lone carriage returns, form feeds, U+2028", "LUT_3D_SIZE 2\r" + rows(4, "\f") + rows(4, "\u2028"), true},
        {"tab between keyword and size", "LUT_3D_SIZE\t2\n" + rows(8), false},
        {"runs of spaces separate", "LUT_3D_SIZE    2\n" + std::string("0   0 0\n") + rows(7), true},
        {"tab inside a data row", "LUT_3D_SIZE 2\n" + std::string("0\t0 0\n") + rows(7), false},
        {"two size lines: the last counts", "LUT_3D_SIZE 3\nLUT_3D_SIZE 2\n" + rows(8), true},
        {"size 2 then size 3 with 8 rows", "LUT_3D_SIZE 2\nLUT_3D_SIZE 3\n" + rows(8), false},
        {"hexadecimal and signed floats", "LUT_3D_SIZE 2\n0x1p-1 +0.5 -1e-3\n" + rows(7), true},
        {"size line with a third word", "LUT_3D_SIZE 2 2\n" + rows(8), false},
        {"size not an integer", "LUT_3D_SIZE 2.0\n" + rows(8), false},
        {"empty", "", false},
        {"no size line", rows(8), false},
        {"garbage number", "LUT_3D_SIZE 2\n0 0 zero\n" + rows(7), false},
    };
    for (const auto& c : cases) EXPECT_EQ(CubeLUT::parse(c.text).has_value(), c.parses) << c.what;
}

TEST(CubeLUT, ValuesAreNeitherClampedNorRescaled) {
    auto lut = CubeLUT::parse("DOMAIN_MAX 2 2 2\nLUT_3D_SIZE 2\n-0.5 1.5 0x1p1\n" + rows(7));
    ASSERT_TRUE(lut);
    EXPECT_EQ(lut->values[0], -0.5f);
    EXPECT_EQ(lut->values[1], 1.5f);
    EXPECT_EQ(lut->values[2], 2.0f);
}
