// libFuzzer harness for rig files (the simulated machine's description). A bad rig must be
// refused with a RigError; any other exception escaping is a finding.

#include <cstdint>
#include <string_view>

#include "os/sim/rig.hpp"

// The built-in rig is generated into the build folder; the harness needs none of it.
namespace vistrel::os::sim {
extern const char* const kDefaultRigText;
const char* const kDefaultRigText = "{}";
} // namespace vistrel::os::sim

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        (void)vistrel::os::sim::parseRig(text, "fuzz");
    } catch (const vistrel::os::sim::RigError&) {
    }
    return 0;
}
