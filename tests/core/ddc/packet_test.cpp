/*
 * Checks the DDC/CI byte layer against literal bytes: requests are built, replies parsed, and raw
 * values turned into fractions and back. Requests are compared without their leading 0x51, which
 * frame() puts in front, although the checksum already counts that byte. Replies use another
 * checksum seed, 0x50, so the two sums are not interchangeable. The remaining tests cover the
 * rules around the packets: which codes may be written, how inputs are named and read from JSON,
 * and how stored timing is brought into range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

#include "core/ddc/ddc_packet.hpp"
#include "core/ddc/ddc_timing.hpp"

using namespace vistrel;
using Bytes = std::vector<std::uint8_t>;

TEST(DDCPacket, RequestBytes) {
    struct Case {
        const char* what;
        Bytes bytes;
        Bytes expected;
    };
    // The checksum is an XOR. For brightness 50: 0x6E ^ 0x51 = 0x3F, then 0x84 gives 0xBB, 0x03
    // gives 0xB8, 0x10 gives 0xA8, 0x00 changes nothing and 0x32 gives 0x9A. Values go high byte
    // first, as 0x1234 shows.
    const Case cases[] = {
        {"set brightness 50", DDCPacket::setVCP(0x10, 50), {0x84, 0x03, 0x10, 0x00, 0x32, 0x9A}},
        {"set brightness 0x1234", DDCPacket::setVCP(0x10, 0x1234), {0x84, 0x03, 0x10, 0x12, 0x34, 0x8E}},
        {"set contrast 75", DDCPacket::setVCP(0x12, 75), {0x84, 0x03, 0x12, 0x00, 0x4B, 0xE1}},
        {"set volume 30", DDCPacket::setVCP(0x62, 30), {0x84, 0x03, 0x62, 0x00, 0x1E, 0xC4}},
        {"set input HDMI 1", DDCPacket::setVCP(0x60, 0x11), {0x84, 0x03, 0x60, 0x00, 0x11, 0xC9}},
        {"get brightness", DDCPacket::getVCP(0x10), {0x82, 0x01, 0x10, 0xAC}},
        {"get contrast", DDCPacket::getVCP(0x12), {0x82, 0x01, 0x12, 0xAE}},
        {"get volume", DDCPacket::getVCP(0x62), {0x82, 0x01, 0x62, 0xDE}},
        {"get input", DDCPacket::getVCP(0x60), {0x82, 0x01, 0x60, 0xDC}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.bytes, c.expected) << c.what;
        // The last byte is the frame checksum over 0x6E, 0x51 and the bytes before it.
        auto body = std::span(c.bytes).first(c.bytes.size() - 1);
        EXPECT_EQ(DDCPacket::checksum(body, DDCPacket::hostAddress), c.bytes.back()) << c.what;
    }
    EXPECT_EQ(DDCPacket::frame(DDCPacket::getVCP(0x10)), (Bytes{0x51, 0x82, 0x01, 0x10, 0xAC}));
}

TEST(DDCPacket, ReplyParsing) {
    const Bytes good{0x6E, 0x88, 0x02, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x32, 0xF2};
    // The bytes come in by value, so each case damages its own copy and the good reply stays
    // intact for the others.
    auto withByte = [&](Bytes b, std::size_t i, std::uint8_t v) {
        b[i] = v;
        return b;
    };
    // Recompute the checksum so that only the intended test fails.
    auto fixed = [](Bytes b) {
        // A reply sum starts from 0x50 instead of 0x6E ^ 0x51. Over the first ten bytes of the
        // good reply it comes to 0xF2, the eleventh byte.
        std::uint8_t sum = 0x50;
        for (std::size_t i = 0; i < 10; ++i) sum ^= b[i];
        b[10] = sum;
        return b;
    };
    struct Case {
        const char* what;
        Bytes reply;
        bool ignoreChecksum;
        std::variant<VCPValue, DDCError> expected;
    };
    // The cases fix the order of the checks: length, checksum, opcode, result code, then the
    // echoed code. Ignoring the checksum skips that one test only, so ten bytes are still too
    // short. A reply with both a bad result code and a wrong echo reports the result code.
    const Case cases[] = {
        {"good", good, false, VCPValue{50, 100}},
        {"longer than 11 bytes", [&] {
             Bytes b(good.size() + 1, 0xFF);
             std::copy(good.begin(), good.end(), b.begin());
             return b;
         }(), false, VCPValue{50, 100}},
        {"10 bytes", Bytes(good.begin(), good.end() - 1), false, DDCError::shortReply},
        {"10 bytes, checksum ignored", Bytes(good.begin(), good.end() - 1), true, DDCError::shortReply},
        {"empty", Bytes{}, false, DDCError::shortReply},
        {"bad checksum", withByte(good, 10, 0xF3), false, DDCError::badChecksum},
        {"bad checksum ignored", withByte(good, 10, 0xF3), true, VCPValue{50, 100}},
        {"wrong opcode", fixed(withByte(good, 2, 0x03)), false, DDCError::unexpectedReply},
        {"unsupported", fixed(withByte(good, 3, 0x01)), false, DDCError::unsupported},
        {"unsupported before code echo", fixed(withByte(withByte(good, 3, 0x01), 4, 0x12)), false,
         DDCError::unsupported},
        // Only result code 1 says "no such control"; another code is a garbled reply.
        {"result code 2", fixed(withByte(good, 3, 0x02)), false, DDCError::unexpectedReply},
        {"result code 0x80", fixed(withByte(good, 3, 0x80)), false, DDCError::unexpectedReply},
        {"result code 2 before code echo", fixed(withByte(withByte(good, 3, 0x02), 4, 0x12)), false,
         DDCError::unexpectedReply},
        {"wrong code", fixed(withByte(good, 4, 0x12)), false, DDCError::wrongCode},
        {"16-bit values", DDCPacket::reply(0x10, 0x1234, 0xABCD), false, VCPValue{0x1234, 0xABCD}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DDCPacket::parseReply(c.reply, 0x10, c.ignoreChecksum), c.expected) << c.what;
    // The builder takes the current value before the maximum, while the wire carries the maximum
    // first: 0x0064 in bytes 6 and 7, then 0x0032 in bytes 8 and 9.
    EXPECT_EQ(DDCPacket::reply(0x10, 50, 100), good);
}

// Both directions must survive bad input. A maximum of 0 gives 0 rather than a division by zero,
// results are held within 0 to 1 or 0 to the maximum, and NaN becomes 0. Halves round up here:
// 0.125 of 100 is 12.5 and gives 13.
TEST(DDCPacket, FractionsAndValues) {
    EXPECT_EQ((VCPValue{0, 0}).fraction(), 0);
    EXPECT_EQ((VCPValue{120, 100}).fraction(), 1);
    EXPECT_DOUBLE_EQ((VCPValue{25, 100}).fraction(), 0.25);
    EXPECT_EQ(DDCPacket::value(0.125, 100), 13);
    EXPECT_EQ(DDCPacket::value(2.0, 70), 70);
    EXPECT_EQ(DDCPacket::value(-0.3, 100), 0);
    EXPECT_EQ(DDCPacket::value(0.5, 0), 0);
    EXPECT_EQ(DDCPacket::value(std::numeric_limits<double>::quiet_NaN(), 100), 0);
    EXPECT_EQ(DDCPacket::value(1.0, 65535), 65535);
}

TEST(VCPCodes, KnownCodesAndWriteRule) {
    EXPECT_FALSE(vcpCode(0x11));
    EXPECT_EQ(vcpCode(0xF4), VCPCode::lgInputSource);
    EXPECT_FALSE(isContinuous(VCPCode::lgInputSource));
    int continuous = 0;
    for (auto code : kAllVCPCodes) continuous += isContinuous(code);
    // Each continuous code adds 1, so this total has to change whenever a code is added to or
    // taken from that group.
    EXPECT_EQ(continuous, 6);
    // The second argument lifts the write rule: 0x20 is refused without it and accepted with it,
    // while 0x8D needs no such permission.
    EXPECT_FALSE(DDCPacket::mayWrite(0x20, false));
    EXPECT_TRUE(DDCPacket::mayWrite(0x20, true));
    EXPECT_TRUE(DDCPacket::mayWrite(0x8D, false));
    EXPECT_EQ(readVCPCode(toJson(VCPCode::volume)), VCPCode::volume);
    EXPECT_FALSE(readVCPCode(json::Json(0x20)));
}

TEST(DDCInputs, NamesAndJson) {
    EXPECT_EQ(DDCInput{0}.standardName(), "Input 0");
    EXPECT_EQ(DDCInput{0x1B}.standardName(), "USB-C");
    EXPECT_EQ(DDCInput{200}.standardName(), "Input 200");
    auto input = readDDCInput(*json::parse(R"({"value": 17})"));
    ASSERT_TRUE(input);
    EXPECT_EQ(input->standardName(), "HDMI 1");
    EXPECT_EQ(readDDCInput(toJson(DDCInput{0x10})), DDCInput{0x10});
    // Input values are 16 bits wide, so 70000 is refused instead of being cut down to 4464.
    EXPECT_FALSE(readDDCInput(*json::parse(R"({"value": 70000})")));
    EXPECT_FALSE(readDDCInput(*json::parse(R"({"name": "HDMI"})")));
    std::vector<std::uint16_t> common;
    for (auto i : DDCInput::common()) common.push_back(i.value);
    EXPECT_EQ(common, (std::vector<std::uint16_t>{15, 16, 17, 18, 27}));
    // Building the set needs a hash that agrees with equality; the lookup uses a freshly made
    // input to prove it.
    std::unordered_set<DDCInput> set(DDCInput::common().begin(), DDCInput::common().end());
    EXPECT_TRUE(set.contains(DDCInput{0x11}));
}

TEST(DDCTiming, ClampsStoredValues) {
    ddc::Timing t;
    t.writeDelayMs = 1'000'000;
    t.readDelayMs = -5;
    t.writeCount = 0;
    t.readRetries = 1'000'000;
    // Out-of-range fields are pulled to the nearest limit, not reset to defaults. At least one
    // write always remains, and the defaults themselves pass through unchanged.
    auto c = ddc::clamped(t);
    EXPECT_EQ(c.writeDelayMs, ddc::kMaxDelayMs);
    EXPECT_EQ(c.readDelayMs, 0);
    EXPECT_EQ(c.writeCount, 1);
    EXPECT_EQ(c.readRetries, ddc::kMaxReadRetries);
    EXPECT_EQ(ddc::clamped(ddc::Timing{}), ddc::Timing{});
}
