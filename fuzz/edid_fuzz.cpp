// libFuzzer harness for the EDID parser. Each input is parsed as given, and once more
// with the header and base checksum repaired so that the descriptor and CTA walks see
// arbitrary content too. Any out-of-bounds read is caught by the sanitizers; broken
// invariants abort.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/model/edid.hpp"
#include "fuzz/edid_repair.hpp"
#include "fuzz/fuzz_check.hpp"

using vistrel::EDID;

namespace {

void checkInvariants(const EDID& e) {
    check(e.manufacturer.size() == 3);
    check(e.week >= 0 && e.week <= 255);
    check(e.year >= 1990 && e.year <= 1990 + 255);
    check(e.nativeWidth.has_value() == e.nativeHeight.has_value());
    if (e.nativeWidth) check(*e.nativeWidth >= 0 && *e.nativeWidth < 4096);
    if (e.maxLuminance) check(*e.maxLuminance > 50.0 && *e.maxLuminance < 50.0 * 256.0);
    if (e.name) check(e.name->size() <= 13 * 3);
    // A name ends at its first zero byte, so it can be typed where commands take it.
    if (e.name) check(e.name->find('\0') == std::string::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto raw = EDID::parse(std::span<const std::uint8_t>(data, size));
    if (raw) checkInvariants(*raw);
    auto identity = vistrel::identityFromEDID(std::span<const std::uint8_t>(data, size), "DP-1");
    check(identity.has_value() == raw.has_value());

    if (size >= EDID::kBlockSize) {
        const std::vector<std::uint8_t> repaired = repairedEdid(data, size);
        auto fixed = EDID::parse(std::span<const std::uint8_t>(repaired.data(), repaired.size()));
        check(fixed.has_value());
        checkInvariants(*fixed);
    }
    return 0;
}
