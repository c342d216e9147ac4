#pragma once
// The row loops of the CPU picture filters (image_filter.hpp): colour (colour_rows.cpp),
// sharpen (sharpen_rows.cpp) and blur (blur_rows.cpp). Each loop has a plain copy and, on
// x86-64, a copy for processors with AVX2; both give the same pixels. A stage reaches them
// through a RowKernels table, so it picks its road once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/pictures/cube_lut.hpp"
#include "core/pictures/image_filter.hpp"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VISTREL_AVX2_ROAD 1
// A second copy of a loop for processors with AVX2. FMA is left out on purpose: a fused
// multiply-add rounds once where the portable copy rounds twice, and both roads must give
// the same pixels.
#define VISTREL_AVX2 __attribute__((target("avx2")))
#endif

// The bodies of the loops, compiled once per road.
#define VISTREL_BODY inline __attribute__((always_inline))

namespace vistrel::filter_rows {

inline constexpr const float (&kLuma)[3] = kLumaWeights;
constexpr std::uint32_t kAlpha = 0xFF000000u;

// v already holds the + 0.5 of rounding; NaN gives 0. Written so that it becomes max/min
// in vector code.
VISTREL_BODY std::uint32_t roundedByte(float v) {
    v = v > 0.0f ? v : 0.0f;
    v = v < 255.0f ? v : 255.0f;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
}

inline std::uint8_t toByte(float v) { return static_cast<std::uint8_t>(roundedByte(v * 255.0f + 0.5f)); }

struct AffineBytes { // the affine map in byte units, rounding included in the offsets
    float m[9];
    float o[3];
};

struct LutRows {
    std::unique_ptr<std::uint32_t[]> rows; // (green·256 + blue)·stride + red index; 10 bits a channel
    int n = 0;
    int stride = 0; // n + 1: the last entry repeated, so the upper neighbour always exists
    std::array<std::uint8_t, 256> index{}, frac{}; // red byte → lower entry, weight in 255ths
    float k[3]{}, base[3]{};                       // interpolated code v → byte units: v·k + base
};

// From the interpolated codes of a pixel to its bytes: the codes' scale and the colour
// steps' affine map in one 3 × 3 matrix and offset (rounding in the offset).
struct LutMap {
    float a[9]{};
    float b[3]{};
    bool diagonal = true; // no colour steps: a is diag(k)
};

using RowsOfPlane = void (*)(const std::array<std::vector<float>, 3>&, int, const LutRows&, const float*, const float*,
                             std::uint32_t*);

// The loops of each road (Portable, and Avx2 where VISTREL_AVX2_ROAD is defined).
#define VISTREL_ROW_KERNELS(attr, suffix)                                                                              \
    attr void affine##suffix(std::uint32_t*, std::size_t, const AffineBytes&);                                          \
    attr void lutRows##suffix(std::uint32_t*, std::size_t, const LutRows&, const LutMap&);                              \
    attr void rowsOfPlane##suffix(const std::array<std::vector<float>, 3>&, int, const LutRows&, const float*,         \
                                  const float*, std::uint32_t*);                                                        \
    attr void lumaRow##suffix(const std::uint32_t*, float*, float*, int);                                               \
    attr void sharpenRow##suffix(std::uint32_t*, const float*, const float*, const float*, const float*, int, float);   \
    attr void boxColumns##suffix(const std::uint32_t*, std::uint32_t*, int, int, int, std::uint32_t*);                 \
    attr void keepAlpha##suffix(std::uint32_t*, const std::uint32_t*, std::size_t);                                     \
    attr void boxColumns16##suffix(const std::uint32_t*, std::uint32_t*, int, int, int, std::uint16_t*);               \
    attr void addBytes##suffix(std::uint16_t*, const std::uint8_t*, std::size_t);                                       \
    attr void boxStep##suffix(std::uint16_t*, const std::uint8_t*, const std::uint8_t*, std::size_t);                   \
    attr void boxRow##suffix(const std::uint16_t*, std::uint32_t, std::uint8_t*, std::size_t);                          \
    attr void addRow##suffix(std::uint16_t*, const std::uint32_t*, std::size_t);                                        \
    attr void emitSmall##suffix(const std::uint16_t*, int, int, std::uint32_t*, int, int, int);                         \
    attr void transpose##suffix(const std::uint32_t*, std::uint32_t*, int, int);                                        \
    attr void spreadRow##suffix(const std::uint32_t*, std::uint16_t*, int, int, const std::int32_t*,                    \
                                const std::int32_t*, const std::uint16_t*);                                             \
    attr void blendRows##suffix(const std::uint16_t*, const std::uint16_t*, std::uint16_t, std::uint32_t*,              \
                                std::uint32_t*, int);                                                                   \
    attr void gaussAcross##suffix(const std::uint32_t*, int, std::uint16_t*, const std::uint16_t*, int);                \
    attr void gaussDown##suffix(const std::uint16_t* const*, const std::uint16_t*, int, std::uint16_t*, std::uint8_t*, \
                                std::size_t, std::uint16_t);

VISTREL_ROW_KERNELS(, Portable)
#ifdef VISTREL_AVX2_ROAD
VISTREL_ROW_KERNELS(VISTREL_AVX2, Avx2)
#endif
#undef VISTREL_ROW_KERNELS

// The row loops of both roads, behind one table so a stage picks its road once.
struct RowKernels {
    void (*affine)(std::uint32_t*, std::size_t, const AffineBytes&);
    void (*lutRows)(std::uint32_t*, std::size_t, const LutRows&, const LutMap&);
    RowsOfPlane rowsOfPlane;
    void (*lumaRow)(const std::uint32_t*, float*, float*, int);
    void (*sharpenRow)(std::uint32_t*, const float*, const float*, const float*, const float*, int, float);
    void (*boxColumns)(const std::uint32_t*, std::uint32_t*, int, int, int, std::uint32_t*);
    void (*keepAlpha)(std::uint32_t*, const std::uint32_t*, std::size_t);
    void (*boxColumns16)(const std::uint32_t*, std::uint32_t*, int, int, int, std::uint16_t*);
    void (*addBytes)(std::uint16_t*, const std::uint8_t*, std::size_t);
    void (*boxStep)(std::uint16_t*, const std::uint8_t*, const std::uint8_t*, std::size_t);
    void (*boxRow)(const std::uint16_t*, std::uint32_t, std::uint8_t*, std::size_t);
    void (*addRow)(std::uint16_t*, const std::uint32_t*, std::size_t);
    void (*emitSmall)(const std::uint16_t*, int, int, std::uint32_t*, int, int, int);
    void (*transpose)(const std::uint32_t*, std::uint32_t*, int, int);
    void (*spreadRow)(const std::uint32_t*, std::uint16_t*, int, int, const std::int32_t*, const std::int32_t*,
                      const std::uint16_t*);
    void (*blendRows)(const std::uint16_t*, const std::uint16_t*, std::uint16_t, std::uint32_t*, std::uint32_t*, int);
    void (*gaussAcross)(const std::uint32_t*, int, std::uint16_t*, const std::uint16_t*, int);
    void (*gaussDown)(const std::uint16_t* const*, const std::uint16_t*, int, std::uint16_t*, std::uint8_t*, std::size_t, std::uint16_t);
};

// The table of the AVX2 road, or of the plain one.
const RowKernels& rowKernels(bool avx2);
bool processorHasAvx2();

// The rows of a table, built once and shared (colour_rows.cpp); null when they can't stand for it.
std::shared_ptr<const LutRows> rowsOf(const std::shared_ptr<const CubeLUT>& lut, RowsOfPlane rowsOfPlane);

template <typename T>
T* sized(std::vector<T>& v, std::size_t n) {
    if (v.size() < n) v.resize(n);
    return v.data();
}

} // namespace vistrel::filter_rows
