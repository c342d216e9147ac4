#pragma once
// DDC/CI wire format: the two requests the program sends (Set and Get VCP Feature),
// the check of the 11-byte Get VCP Feature reply, and fraction-to-value conversion.
//
// On the bus a request is: destination 0x6E (0x37 << 1), source 0x51, length byte,
// payload, checksum. The transport sends the source byte 0x51 followed by the bytes
// built here; the checksum covers 0x6E, 0x51 and every request byte before it.

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "core/ddc/vcp.hpp"

namespace vistrel::DDCPacket {

inline constexpr std::uint8_t chipAddress = 0x37;          // a monitor's DDC/CI endpoint (7-bit)
inline constexpr std::uint8_t converterChipAddress = 0xB7; // 0x37 with the top bit set (converter ports)
inline constexpr std::uint8_t hostAddress = 0x51;          // source address of every request
inline constexpr std::uint8_t edidAddress = 0x50;          // EDID memory: never written
inline constexpr std::size_t replyLength = 11;

inline constexpr std::uint16_t muteOn = 1;
inline constexpr std::uint16_t muteOff = 2;
inline constexpr std::uint16_t powerOn = 1;
inline constexpr std::uint16_t powerStandby = 4;
inline constexpr std::uint16_t powerOff = 5;

// 0x6E XOR hostAddress XOR every byte of `bytes`.
std::uint8_t checksum(std::span<const std::uint8_t> bytes, std::uint8_t hostAddress);

// Set VCP Feature: 84 03 code hi lo chk.
std::vector<std::uint8_t> setVCP(std::uint8_t code, std::uint16_t value);
// Get VCP Feature: 82 01 code chk.
std::vector<std::uint8_t> getVCP(std::uint8_t code);

// The bytes written to the chip address: the host address followed by the request.
std::vector<std::uint8_t> frame(std::span<const std::uint8_t> request);

using ReplyResult = std::variant<VCPValue, DDCError>;

// Checks an 11-byte Get VCP Feature reply to a request for `code`. Tests, in order:
// length, checksum (unless ignored), opcode 0x02, result code (1: unsupported, any other
// non-zero code: unexpectedReply), code echo.
ReplyResult parseReply(std::span<const std::uint8_t> reply, std::uint8_t code, bool ignoringChecksum = false);

// The 11 bytes a monitor answers to Get VCP Feature (the sim monitors use it).
std::vector<std::uint8_t> reply(std::uint8_t code, std::uint16_t current, std::uint16_t maximum,
                                std::uint8_t resultCode = 0, std::uint8_t typeCode = 0);

// maximum × fraction, the fraction clamped to 0…1 (NaN counts as 0), rounded half away from zero.
std::uint16_t value(double fraction, std::uint16_t maximum);

// True when `allowingAnyCode` is on or `code` is one of the known VCP codes.
bool mayWrite(std::uint8_t code, bool allowingAnyCode);

} // namespace vistrel::DDCPacket
