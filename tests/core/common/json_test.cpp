#include <gtest/gtest.h>

#include <limits>

#include "core/common/json_depth.hpp"

using namespace vistrel::json;

TEST(Json, IntegersReadFromWholeNumbersInEitherForm) {
    struct Case { const char* text; std::optional<int> expected; };
    const Case cases[] = {
        {"1", 1}, {"1.0", 1}, {"-3", -3}, {"1.5", std::nullopt}, {"\"1\"", std::nullopt},
        {"true", std::nullopt}, {"3000000000", std::nullopt}, {"1e3", 1000},
    };
    for (const auto& c : cases) {
        auto v = parse(c.text);
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(readInteger<int>(*v), c.expected) << c.text;
    }
    EXPECT_EQ(readInteger<std::uint32_t>(*parse("-1")), std::nullopt);
    EXPECT_EQ(readInteger<std::uint32_t>(*parse("4294967295")), 4294967295u);
    // Floating forms at the very edge of 64 bits must not overflow the cast.
    EXPECT_EQ(readInteger<std::int64_t>(*parse("9.223372036854775808e18")), std::nullopt);
    EXPECT_EQ(readInteger<std::int64_t>(*parse("-9.223372036854775808e18")), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(readInteger<std::uint64_t>(*parse("1.8446744073709551616e19")), std::nullopt);
    EXPECT_EQ(readInteger<int>(*parse("2147483648.0")), std::nullopt);
}

TEST(Json, NonFiniteNumbersAreNeverWritten) {
    Json doc = {{"a", 1.0}, {"nested", {{"b", std::numeric_limits<double>::quiet_NaN()}}}};
    EXPECT_FALSE(dump(doc));
    doc["nested"]["b"] = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(dump(doc));
    doc["nested"]["b"] = 2.5;
    EXPECT_EQ(dump(doc), std::string(R"({"a":1.0,"nested":{"b":2.5}})"));
}

TEST(Json, ParseNeverThrowsAndInvalidUtf8IsReplacedOnWrite) {
    EXPECT_FALSE(parse("{"));
    EXPECT_FALSE(parse(""));
    Json doc = {{"name", std::string("bad\xff")}};
    auto text = dump(doc);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\xEF\xBF\xBD"), std::string::npos);
}

namespace {
std::string nested(std::size_t depth, char open = '[', char close = ']', std::string_view inner = "") {
    return std::string(depth, open) + std::string(inner) + std::string(depth, close);
}
} // namespace

TEST(Json, DeeplyNestedDocumentsAreRefusedBeforeTheyAreBuilt) {
    // At the limit a document reads, and the library's recursive writer and copy handle it.
    auto deepest = parse(nested(kMaxDepth));
    ASSERT_TRUE(deepest);
    EXPECT_TRUE(dump(Json(*deepest)));
    EXPECT_TRUE(parse(R"({"a":)" + nested(kMaxDepth - 1) + "}"));
    // One level more, and the depths a hostile file or peer sends, are refused: arrays,
    // objects, a mix, unclosed.
    const std::string objects = [] {
        std::string s;
        for (int i = 0; i < 100000; ++i) s += R"({"a":)";
        return s + "1" + std::string(100000, '}');
    }();
    std::string error;
    for (const std::string& text : {nested(kMaxDepth + 1), nested(100000), objects, std::string(100000, '['),
                                    R"({"x":[{"y":)" + nested(kMaxDepth) + "}]}"}) {
        EXPECT_FALSE(parse(text)) << text.substr(0, 40);
        EXPECT_FALSE(parse(text, error));
        EXPECT_NE(error.find("nested deeper than 64 levels"), std::string::npos) << error;
    }
    // Brackets inside strings are text, escaped quotes included.
    const std::string brackets = R"(["[[[[\"[[[[", "{{{{\\", [1]])";
    EXPECT_EQ(nestingDepth(brackets), 2u);
    EXPECT_TRUE(parse(R"([")" + std::string(1000, '[') + R"("])"));
    // The scan stops one past its limit.
    EXPECT_EQ(nestingDepth(nested(1000), 10), 11u);
    // The reason for JSON that does not read comes from the library.
    EXPECT_FALSE(parse("{", error));
    EXPECT_NE(error.find("parse error"), std::string::npos) << error;
}
