/*
 * Checks the reader for cube colour tables given as text: which texts it accepts, what it stores
 * and which reason it gives for refusing one. Most tests glue header lines to rows made by one
 * helper and pass the result to CubeLUT::parse. That call returns a table or nothing, and fills in
 * a refusal when the caller passes one. Tables of cases carry a label that is printed on failure,
 * so a broken rule can be found by its row.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/pictures/cube_lut.hpp"

using namespace vistrel;

namespace {

// Counts through the corners of a cube with the first number changing fastest: row 1 is "1 0 0",
// row 2 "0 1 0" and row 5 "1 0 1". Eight rows fill a table of size 2. The line end can be chosen
// to test how lines are split.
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
    // Each row of three numbers is stored as four, the last always 1, so 8 rows give 32 values. A
    // channel sits at row × 4 + channel: blue of row 4 is 4 × 4 + 2 = 18.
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
    // The last size line decides, and size × size × size rows must follow: 8 for size 2, 27 for
    // size 3. Only lines of exactly three numbers count as rows, so one of four neither fills a
    // gap nor does harm. Tabs are trimmed at the ends of a line but do not separate words within
    // it.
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
    // A domain up to 2 does not scale the values. All three numbers, with 0x1p1 being 2, have
    // exact float forms, so comparing with equality works.
    auto lut = CubeLUT::parse("DOMAIN_MAX 2 2 2\nLUT_3D_SIZE 2\n-0.5 1.5 0x1p1\n" + rows(7));
    ASSERT_TRUE(lut);
    EXPECT_EQ(lut->values[0], -0.5f);
    EXPECT_EQ(lut->values[1], 1.5f);
    EXPECT_EQ(lut->values[2], 2.0f);
}

// What a refused text got wrong, for the editor's message and the log.
TEST(CubeLUT, RefusalsSayWhy) {
    using Kind = CubeLUT::Refusal::Kind;
    struct Case {
        const char* what;
        std::string text;
        Kind kind;
        // Zero here, and in rows, means that the case does not check that number.
        std::int64_t size = 0;
        std::size_t rows = 0;
    };
    std::string tooManyRows = "LUT_3D_SIZE 64\n";
    // Three rows more than the 262144 of the largest table: counting must go on past the limit for
    // the refusal to report the true number.
    for (int i = 0; i < 64 * 64 * 64 + 3; ++i) tooManyRows += "0 0 0\n";
    // A text can break several rules, so the order of checks shows. Size 65 with 8 rows is
    // reported as out of range, not as a wrong row count. A 1D table counts as one-dimensional
    // although it also lacks a 3D size. In a domain each maximum must lie above its minimum, so
    // equal ends are refused too.
    const std::vector<Case> cases = {
        {"not a cube file", "P6\n2 2\n255\n", Kind::noSize},
        {"empty", "", Kind::noSize},
        {"1D", "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n", Kind::oneDimensional},
        {"size 65", "LUT_3D_SIZE 65\n" + rows(8), Kind::sizeOutOfRange, 65},
        {"size 1", "LUT_3D_SIZE 1\n" + rows(1), Kind::sizeOutOfRange, 1},
        {"one row missing", "LUT_3D_SIZE 2\n" + rows(7), Kind::wrongRowCount, 2, 7},
        {"more rows than the largest table", tooManyRows, Kind::wrongRowCount, 64, 64 * 64 * 64 + 3},
        {"NaN", "LUT_3D_SIZE 2\nnan 0 0\n" + rows(7), Kind::notANumber, 2},
        {"infinity", "LUT_3D_SIZE 2\n0 -inf 0\n" + rows(7), Kind::notANumber, 2},
        {"a value past the float range", "LUT_3D_SIZE 2\n0 0 1e60\n" + rows(7), Kind::notANumber, 2},
        {"domain max below min", "DOMAIN_MIN 0 0 1\nDOMAIN_MAX 1 1 0.5\nLUT_3D_SIZE 2\n" + rows(8), Kind::badDomain, 2},
        {"empty domain", "DOMAIN_MIN 0.5 0 0\nDOMAIN_MAX 0.5 1 1\nLUT_3D_SIZE 2\n" + rows(8), Kind::badDomain, 2},
        {"domain of two numbers", "DOMAIN_MIN 0 0\nLUT_3D_SIZE 2\n" + rows(8), Kind::badDomain, 2},
        {"domain not a number", "DOMAIN_MAX 1 nan 1\nLUT_3D_SIZE 2\n" + rows(8), Kind::badDomain, 2},
        {"infinite domain", "DOMAIN_MAX 1 inf 1\nLUT_3D_SIZE 2\n" + rows(8), Kind::badDomain, 2},
        {"input range the wrong way round", "LUT_3D_INPUT_RANGE 1 0\nLUT_3D_SIZE 2\n" + rows(8), Kind::badDomain, 2},
    };
    for (const auto& c : cases) {
        CubeLUT::Refusal why;
        // Preset to a wrong kind, so the check below passes only if parse really sets it.
        why.kind = c.kind == Kind::noSize ? Kind::badDomain : Kind::noSize; // anything else
        EXPECT_FALSE(CubeLUT::parse(c.text, &why)) << c.what;
        EXPECT_EQ(why.kind, c.kind) << c.what;
        if (c.size) {
            EXPECT_EQ(why.size, c.size) << c.what;
        }
        if (c.rows) {
            EXPECT_EQ(why.rows, c.rows) << c.what;
        }
    }
}

TEST(CubeLUT, DomainLinesAreRead) {
    auto lut = CubeLUT::parse("DOMAIN_MIN -0.1 0 0.25\nDOMAIN_MAX 1.5 2 0.75\nLUT_3D_SIZE 2\n" + rows(8));
    ASSERT_TRUE(lut);
    // 0.1 has no exact float form; equality holds because the text and the literal round to the
    // same float.
    EXPECT_EQ(lut->domainMin, (std::array<float, 3>{-0.1f, 0, 0.25f}));
    EXPECT_EQ(lut->domainMax, (std::array<float, 3>{1.5f, 2, 0.75f}));
    EXPECT_FALSE(lut->unitDomain());
    auto range = CubeLUT::parse("LUT_3D_INPUT_RANGE 0 4\nLUT_3D_SIZE 2\n" + rows(8));
    ASSERT_TRUE(range);
    // The input range has one pair of numbers, and its upper end applies to all three channels.
    EXPECT_EQ(range->domainMax, (std::array<float, 3>{4, 4, 4}));
    auto plain = CubeLUT::parse("DOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\nLUT_3D_SIZE 2\n" + rows(8));
    ASSERT_TRUE(plain);
    // Writing out the range 0 to 1 still counts as the unit domain.
    EXPECT_TRUE(plain->unitDomain());
}
