// libFuzzer harness for the colour-table record a crashed run leaves in the runtime folder.
// A record that reads keeps the bounds it promises and writes back to itself.

#include <cstdint>
#include <set>
#include <string_view>

#include "core/brightness/gamma_record.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vistrel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto record = GammaRecord::decode(text);
    if (!record) return 0;
    check(record->crtcs.size() <= GammaRecord::kMaxCrtcs);
    std::set<std::uint32_t> crtcs;
    for (const auto& entry : record->crtcs) {
        check(entry.crtc != 0 && crtcs.insert(entry.crtc).second);
        check(!entry.red.empty() && entry.red.size() <= GammaRecord::kMaxRampSize);
        check(entry.green.size() == entry.red.size() && entry.blue.size() == entry.red.size());
    }
    const auto again = GammaRecord::encode(*record);
    check(again.has_value());
    check(GammaRecord::decode(*again) == record);
    return 0;
}
