/*
 * Builds and checks the byte packets that read and set monitor controls, without sending anything
 * itself. setVCP() and getVCP() end their request with a checksum that already takes in the host
 * address, and frame() puts that address in front of the finished bytes. parseReply() takes an
 * answer apart, and reply() lays one out in the same order.
 */
#include "core/ddc/ddc_packet.hpp"

#include <cmath>

namespace vistrel::DDCPacket {

namespace {
constexpr std::uint8_t kDestination = 0x6E;
// Every reply XORs (checksum byte included) to the fixed host address the monitor answers to.
constexpr std::uint8_t kReplyChecksumTotal = 0x50;
constexpr std::uint8_t kReplyOpcode = 0x02;
constexpr std::uint8_t kResultOk = 0x00;
constexpr std::uint8_t kResultUnsupported = 0x01;
} // namespace

std::uint8_t checksum(std::span<const std::uint8_t> bytes, std::uint8_t host) {
    // With host 0x51 the sum starts at 0x3F, and the bytes 82 01 10 bring it to 0xAC.
    std::uint8_t sum = kDestination ^ host;
    for (auto b : bytes) sum ^= b;
    return sum;
}

namespace {
// The request's bytes followed by their checksum.
std::vector<std::uint8_t> withChecksum(std::vector<std::uint8_t> bytes) {
    bytes.push_back(checksum(bytes, hostAddress));
    return bytes;
}
} // namespace

std::vector<std::uint8_t> setVCP(std::uint8_t code, std::uint16_t value) {
    // The low bits of 0x84 count the four bytes between it and the checksum. The value goes high
    // byte first: 0x0102 becomes 01 02.
    return withChecksum({0x84, 0x03, code, static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF)});
}

std::vector<std::uint8_t> getVCP(std::uint8_t code) { return withChecksum({0x82, 0x01, code}); }

std::vector<std::uint8_t> frame(std::span<const std::uint8_t> request) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(request.size() + 1);
    bytes.push_back(hostAddress);
    bytes.insert(bytes.end(), request.begin(), request.end());
    return bytes;
}

ReplyResult parseReply(std::span<const std::uint8_t> reply, std::uint8_t code, bool ignoringChecksum) {
    if (reply.size() < replyLength) return DDCError::shortReply;
    if (!ignoringChecksum) {
        std::uint8_t sum = 0;
        for (std::size_t i = 0; i < replyLength; ++i) sum ^= reply[i];
        if (sum != kReplyChecksumTotal) return DDCError::badChecksum;
    }
    if (reply[2] != kReplyOpcode) return DDCError::unexpectedReply;
    // Result code 1 is the monitor saying it has no such control; any other non-zero code is
    // a reply that went wrong on the way (worth another attempt), not an answer.
    if (reply[3] == kResultUnsupported) return DDCError::unsupported;
    if (reply[3] != kResultOk) return DDCError::unexpectedReply;
    // A well-formed answer about another control must not pass as this one's value.
    if (reply[4] != code) return DDCError::wrongCode;
    VCPValue value;
    // High byte first: 00 64 is 100. The type code in reply[5] is not looked at.
    value.maximum = static_cast<std::uint16_t>(reply[6] << 8 | reply[7]);
    value.current = static_cast<std::uint16_t>(reply[8] << 8 | reply[9]);
    return value;
}

std::vector<std::uint8_t> reply(std::uint8_t code, std::uint16_t current, std::uint16_t maximum,
                                std::uint8_t resultCode, std::uint8_t typeCode) {
    std::vector<std::uint8_t> bytes{kDestination,
                                    0x88,
                                    kReplyOpcode,
                                    resultCode,
                                    code,
                                    typeCode,
                                    static_cast<std::uint8_t>(maximum >> 8),
                                    static_cast<std::uint8_t>(maximum & 0xFF),
                                    static_cast<std::uint8_t>(current >> 8),
                                    static_cast<std::uint8_t>(current & 0xFF)};
    // XOR undoes itself, so starting from the wanted total leaves the one byte that brings the
    // whole reply to it.
    std::uint8_t sum = kReplyChecksumTotal;
    for (auto b : bytes) sum ^= b;
    bytes.push_back(sum);
    return bytes;
}

std::uint16_t value(double fraction, std::uint16_t maximum) {
    // NaN needs its own test: it fails both comparisons, and casting it to an integer is
    // undefined.
    if (std::isnan(fraction) || fraction < 0) fraction = 0;
    if (fraction > 1) fraction = 1;
    return static_cast<std::uint16_t>(std::round(static_cast<double>(maximum) * fraction));
}

bool mayWrite(std::uint8_t code, bool allowingAnyCode) {
    // setVCP() does not ask this itself, so the check belongs before it.
    return allowingAnyCode || vcpCode(code).has_value();
}

} // namespace vistrel::DDCPacket
