#pragma once
// The row loops of the CPU picture filters (image_filter.hpp): colour (colour_rows.cpp),
// sharpen (sharpen_rows.cpp) and blur (blur_rows.cpp). Each loop has a plain copy and, on
// x86-64, a copy for processors with AVX2; both give the same pixels. A stage reaches them
// through a RowKernels table, so it picks its road once.

#include <algorithm>
#include <array>
#include <cmath>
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
    bool bounded = false; // every output lies within ±2³⁰ before it is clamped to a byte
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
    attr void boxColumns16##suffix(const std::uint32_t*, std::uint32_t*, int, int, int, std::uint16_t*);               \
    attr void addBytes##suffix(std::uint16_t*, const std::uint8_t*, std::size_t);                                       \
    attr void boxStep##suffix(std::uint16_t*, const std::uint8_t*, const std::uint8_t*, std::uint32_t, std::uint8_t*,     \
                              std::size_t, bool);                                                                       \
    attr void boxRow##suffix(const std::uint16_t*, std::uint32_t, std::uint8_t*, std::size_t, bool);                    \
    attr void addRow##suffix(std::uint16_t*, const std::uint32_t*, std::size_t);                                        \
    attr void emitSmall##suffix(const std::uint16_t*, int, int, std::uint32_t*, int, int, int);                         \
    attr void transpose##suffix(const std::uint32_t*, std::uint32_t*, int, int);                                        \
    attr void spreadRow##suffix(const std::uint32_t*, std::uint16_t*, int, int, const std::int32_t*,                    \
                                const std::int32_t*, const std::uint16_t*);                                             \
    attr void blendRows##suffix(const std::uint16_t*, const std::uint16_t*, std::uint16_t, std::uint32_t*,              \
                                std::uint32_t*, int);                                                                   \
    attr void gaussAcross##suffix(const std::uint32_t*, int, std::uint16_t*, const std::uint16_t*, int, std::uint16_t*); \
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
    void (*boxColumns16)(const std::uint32_t*, std::uint32_t*, int, int, int, std::uint16_t*);
    void (*addBytes)(std::uint16_t*, const std::uint8_t*, std::size_t);
    void (*boxStep)(std::uint16_t*, const std::uint8_t*, const std::uint8_t*, std::uint32_t, std::uint8_t*, std::size_t, bool);
    void (*boxRow)(const std::uint16_t*, std::uint32_t, std::uint8_t*, std::size_t, bool);
    void (*addRow)(std::uint16_t*, const std::uint32_t*, std::size_t);
    void (*emitSmall)(const std::uint16_t*, int, int, std::uint32_t*, int, int, int);
    void (*transpose)(const std::uint32_t*, std::uint32_t*, int, int);
    void (*spreadRow)(const std::uint32_t*, std::uint16_t*, int, int, const std::int32_t*, const std::int32_t*,
                      const std::uint16_t*);
    void (*blendRows)(const std::uint16_t*, const std::uint16_t*, std::uint16_t, std::uint32_t*, std::uint32_t*, int);
    // The last argument: room for (w + 2 · radius) · 4 values.
    void (*gaussAcross)(const std::uint32_t*, int, std::uint16_t*, const std::uint16_t*, int, std::uint16_t*);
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

// The blur's helpers over whole rows (used by its stage).

// Takes the rows of the frame one by one, in order, into the blur's reduction.
struct Reducer {
    const RowKernels* kernels = nullptr;
    int w = 0, h = 0, levels = 0, sw = 0, sh = 0;
    std::uint16_t* sums = nullptr; // w · 4
    std::uint32_t* dst = nullptr;  // the small image, transposed
    int filled = 0, sy = 0;

    void feed(const std::uint32_t* row) {
        const int f = 1 << levels;
        const auto count = static_cast<std::size_t>(w);
        if (filled == 0) std::fill(sums, sums + count * 4, std::uint16_t{0});
        kernels->addRow(sums, row, count);
        ++filled;
        if (sy * f + filled == h) // the last row stands in for the rows past the edge
            for (; filled < f; ++filled) kernels->addRow(sums, row, count);
        if (filled == f) {
            kernels->emitSmall(sums, w, levels, dst, sw, sh, sy);
            ++sy;
            filled = 0;
        }
    }
};

// The factor of a 16-bit box sum's rounded mean, ⌈2¹⁶/(2r + 1)⌉ (boxColumns16Body); r ≥ 1.
inline std::uint32_t boxFactor(int r) {
    const auto w = static_cast<std::uint32_t>(2 * r + 1);
    return ((1u << 16) + w - 1) / w;
}

// Three box blurs whose combined variance is σ²; widths after the usual rule.
inline std::array<int, 3> boxRadii(double sigma) {
    const double wIdeal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int wl = static_cast<int>(std::floor(wIdeal));
    if (wl % 2 == 0) --wl;
    const int wu = wl + 2;
    const double mIdeal = (12 * sigma * sigma - 3.0 * wl * wl - 4.0 * 3 * wl - 3.0 * 3) / (-4.0 * wl - 4);
    const long m = std::lround(mIdeal);
    std::array<int, 3> radii{};
    for (int i = 0; i < 3; ++i) radii[static_cast<std::size_t>(i)] = ((i < m ? wl : wu) - 1) / 2;
    return radii;
}

// One box blur down the rows of a frame that arrives a row at a time: keeps the input rows
// it still needs in a ring (2r + 2 of them, and room for `ahead` rows more, written in by
// whoever makes them) and makes each output row as soon as the rows below it have come. The
// same arithmetic and edges (rows past either edge repeat it) as boxColumns16Body.
struct BoxStream {
    const RowKernels* kernels = nullptr;
    int r = 0, h = 0, capacity = 0;
    std::size_t n = 0; // bytes a row
    std::uint8_t* ring = nullptr; // capacity · n
    std::uint16_t* sums = nullptr; // n (a box of r ≤ 127 sums, with its start, to less than 65536)
    std::uint32_t scale = 0;
    bool intoFrame = false; // the rows out are the frame's, whose alpha stays
    int received = 0, emitted = 0;

    // A multiple of `ahead`, so that `ahead` rows from a multiple of it are side by side.
    static int capacityFor(int radius, int ahead) { return ahead * ((2 * radius + 2 + ahead - 1) / ahead + 1); }
    static std::size_t bytesFor(int radius, int ahead, std::size_t bytes) {
        return static_cast<std::size_t>(capacityFor(radius, ahead)) * bytes;
    }

    void start(const RowKernels& k, int radius, int ahead, int rows, std::size_t bytes, std::uint8_t* memory, std::uint16_t* sumRow) {
        kernels = &k;
        r = radius, h = rows, n = bytes;
        capacity = capacityFor(radius, ahead);
        ring = memory;
        sums = sumRow;
        scale = boxFactor(r);
        received = emitted = 0;
    }

    const std::uint8_t* row(int y) const {
        const int at = std::clamp(y, 0, h - 1);
        return ring + static_cast<std::size_t>(at % capacity) * n;
    }

    // Where the next input row goes: written there by the one before, then taken().
    std::uint8_t* slot() { return ring + static_cast<std::size_t>(received % capacity) * n; }

    // The row in slot() is there; every output row that makes possible is written to
    // `into(y)` and handed to `done(y)`.
    template <typename Into, typename Done>
    void taken(Into&& into, Done&& done) {
        ++received;
        while (emitted < h && received > std::min(emitted + r, h - 1)) {
            const int y = emitted;
            if (y == 0) {
                std::fill(sums, sums + n, static_cast<std::uint16_t>(r));
                for (int k = -r; k <= r; ++k) kernels->addBytes(sums, row(k), n);
                kernels->boxRow(sums, scale, into(y), n, intoFrame);
            } else {
                kernels->boxStep(sums, row(y + r), row(y - r - 1), scale, into(y), n, intoFrame);
            }
            ++emitted;
            done(y);
        }
    }
};

} // namespace vistrel::filter_rows
