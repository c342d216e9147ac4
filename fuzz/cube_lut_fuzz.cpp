// libFuzzer harness for the cube lookup-table parser. Lookup-table paths come from stored
// and imported pictures, so the text is outside input. Every input is parsed as given; a
// table that parses must hold exactly size³ entries of four finite floats with alpha 1 and
// a finite, non-empty domain, and must then run through the CPU filter on a small frame
// without reading out of bounds.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "core/pictures/cube_lut.hpp"
#include "core/pictures/image_filter.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto lut = vistrel::CubeLUT::parse(text);
    if (!lut) return 0;
    check(lut->size >= 2 && lut->size <= 64);
    const auto n = static_cast<std::size_t>(lut->size);
    check(lut->values.size() == n * n * n * 4);
    for (std::size_t i = 3; i < lut->values.size(); i += 4) check(lut->values[i] == 1.0f);
    for (float v : lut->values) check(std::isfinite(v));
    for (std::size_t c = 0; c < 3; ++c)
        check(std::isfinite(lut->domainMin[c]) && std::isfinite(lut->domainMax[c]) && lut->domainMax[c] > lut->domainMin[c]);

    vistrel::Image image(16, 16);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x010305u);
    auto shared = std::make_shared<const vistrel::CubeLUT>(std::move(*lut));
    vistrel::ImageFilter({{vistrel::FilterStep::Kind::lookupTable, 0, shared}}).apply(image);
    return 0;
}
