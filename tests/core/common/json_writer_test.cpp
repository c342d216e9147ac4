/*
 * Holds the streaming JSON writer to byte-for-byte agreement with nlohmann's dump. A document is
 * built once as a Json value, walked recursively to drive the writer call by call, and also dumped
 * by the library; the two strings must be equal. Fixed cases cover layout, numbers and text, and
 * seeded random doubles and bytes widen the search. Non-finite numbers are checked apart, because
 * the writer must also remember that it met one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "core/common/json.hpp"
#include "core/common/json_writer.hpp"

using namespace vistrel::json;

namespace {

// Drives the writer through a document nlohmann holds (its objects iterate in key order,
// the order the writer asks for).
void writeValue(Writer& w, const Json& v) {
    switch (v.type()) {
    case Json::value_t::object:
        w.beginObject();
        for (const auto& [k, member] : v.items()) {
            w.key(k);
            writeValue(w, member);
        }
        w.endObject();
        break;
    case Json::value_t::array:
        w.beginArray();
        for (const auto& element : v) writeValue(w, element);
        w.endArray();
        break;
    case Json::value_t::string: w.string(v.get_ref<const std::string&>()); break;
    case Json::value_t::boolean: w.boolean(v.get<bool>()); break;
    case Json::value_t::number_integer: w.integer(v.get<std::int64_t>()); break;
    case Json::value_t::number_float: w.number(v.get<double>()); break;
    // nlohmann gives null and unsigned numbers types of their own, so they land here. Test
    // documents need signed integers, which is what int literals and std::int64_t produce.
    default: FAIL() << "no such value in a report: " << v.type_name();
    }
}

std::string viaWriter(const Json& v, int indent) {
    std::string out;
    Writer w(out, indent);
    writeValue(w, v);
    return out;
}

// With ensure_ascii false, valid non-ASCII text is written as it is. The replace handler puts
// U+FFFD for invalid UTF-8, where the default handler would throw.
std::string viaNlohmann(const Json& v, int indent) { return v.dump(indent, ' ', false, Json::error_handler_t::replace); }

std::string printable(const std::string& bytes) {
    std::string out;
    // The bytes are taken as unsigned so that those from 0x80 up give valid table indexes: 0xFF
    // splits into 15 and 15 and prints as \xff.
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
        else out += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 0xF];
    }
    return out;
}

// The failure message always shows the expected text at indent 2, even when the comparison used
// another indent.
void expectSameAsNlohmann(const Json& v, int indent = 2) {
    EXPECT_EQ(viaWriter(v, indent), viaNlohmann(v, indent)) << printable(viaNlohmann(v, 2));
}

} // namespace

TEST(JsonWriter, LayoutMatchesNlohmann) {
    const Json documents[] = {
        Json::object(),
        Json::array(),
        Json{{"displays", Json::array()}},
        Json{{"displays", Json::array({Json::object()})}, {"switchedOff", {"a", "b"}}},
        Json{{"a", {{"b", {{"c", Json::array({1, Json::array(), Json::array({true, false}), Json::object()})}}}}}},
        Json::array({Json::array({Json::array()}), 1.5, "x", Json{{"k", -7}}}),
        Json("top-level text"),
        Json(3),
    };
    // An indent of 0 still breaks lines in nlohmann's output, without leading spaces; only a
    // negative one gives the compact form.
    for (const auto& document : documents)
        for (int indent : {0, 2, 4}) expectSameAsNlohmann(document, indent);
}

TEST(JsonWriter, NumbersAsNlohmannPrintsThem) {
    // The values sit around the switch to exponent form, at the ends of the double range and where
    // shortest digits matter. 9007199254740993 is 2^53 + 1, which a double cannot hold, so it is
    // already 9007199254740992 when printed.
    const double doubles[] = {0.0, -0.0, 1.0, -1.0, 0.5, 0.1, 0.123, 0.124, 0.063, 1.999, 2.0, 1e15, 1e16, 1e17,
                              123456789012345678.0, 1e-4, 1e-5, 0.000123, 1.0 / 3, 2.0 / 3, 5e-324,
                              std::numeric_limits<double>::max(), std::numeric_limits<double>::min(), -1.5e300,
                              9007199254740993.0, 4.35, 0.3};
    for (double d : doubles) expectSameAsNlohmann(Json{{"n", d}});
    for (std::int64_t i : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{60}, std::int64_t{-90},
                           std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()})
        expectSameAsNlohmann(Json{{"n", i}});

    // Brightness levels as the report rounds them, and doubles of every magnitude.
    std::mt19937_64 random(20261217);
    // Covers the thousandths from 0 to 2: i = 123 gives 0.123.
    for (int i = 0; i <= 2000; ++i) expectSameAsNlohmann(Json(std::round(i * 1.0) / 1000));
    for (int i = 0; i < 20000; ++i) {
        double d;
        const std::uint64_t bits = random();
        // Copying random bits into the double reaches all exponents, which a uniform distribution
        // would hardly do. Patterns that are infinite or not a number are skipped.
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d)) expectSameAsNlohmann(Json(d));
        expectSameAsNlohmann(Json(std::uniform_real_distribution<double>(-1e6, 1e6)(random)));
    }
}

TEST(JsonWriter, NonFiniteNumbersAreNullAndNoted) {
    for (double d : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        std::string out;
        Writer w(out);
        w.beginArray();
        w.number(1.0);
        // A finite number leaves the flag true. Once a non-finite one is written it turns false,
        // and closing the array does not reset it.
        EXPECT_TRUE(w.allFinite());
        w.number(d);
        w.endArray();
        EXPECT_FALSE(w.allFinite());
        EXPECT_EQ(out, viaNlohmann(Json::array({1.0, d}), 2));
    }
}

TEST(JsonWriter, TextEscapedAndRepairedAsNlohmann) {
    std::string controls;
    for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
    // The text with a NUL needs its length of 12, or the string would end at the NUL. The literal
    // before "A" is split because A would otherwise be read as another hex digit of the escape.
    const std::string texts[] = {
        "",
        "Built-in Display",
        "Say \"hi\" \\ back/slash",
        controls,
        std::string("nul \0 inside", 12),
        "\x7F delete",
        "Màn Hình – 显示器 😀",
        "\xFF",                     // never valid
        "\xC3",                     // cut at the end
        "\xE2\x82",                 // cut at the end, two bytes in
        "\xE2\x82" "A",             // cut by an ASCII letter
        "\xE2\x82\"",               // cut by a quote that must still be escaped
        "\xE2\x82\n",               // cut by a control character
        "\xE0\x80\xAF",             // overlong
        "\xC0\xAF",                 // overlong, two bytes
        "\xED\xA0\x80",             // surrogate
        "\xF4\x90\x80\x80",         // above U+10FFFF
        "\xF0\x9F\x98",             // emoji cut short
        "\xF0\x9F\x98\xF0\x9F\x98\x80", // then a whole one
        "Bad \xFF\xFE name",
        "\x80\x80\x80 tail",
    };
    for (const auto& t : texts) {
        expectSameAsNlohmann(Json(t));
        expectSameAsNlohmann(Json{{t, t}}); // keys are escaped alike
    }

    // Random bytes, weighted towards the ones that start, continue or break sequences.
    const unsigned char alphabet[] = {'a', ' ', '"', '\\', '\n', 0x01, 0x1F, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0,
                                      0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    std::mt19937 random(38);
    for (int i = 0; i < 20000; ++i) {
        // Lengths run from 0 to 11, so many sequences are cut off by the end of the text.
        std::string t(random() % 12, ' ');
        for (auto& c : t) c = static_cast<char>(alphabet[random() % sizeof alphabet]);
        expectSameAsNlohmann(Json(t));
    }
}
