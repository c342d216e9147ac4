// libFuzzer harness for the capabilities string a monitor sends over DDC/CI.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/ddc/ddc_capabilities.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = vistrel::DDCCapabilities::parse(text);
    if (parsed && size > vistrel::DDCCapabilities::kMaxLength) std::abort(); // the bound holds
    return 0;
}
