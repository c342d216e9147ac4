#include "core/pictures/image_filter.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>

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

namespace vistrel {

namespace {

constexpr const float (&kLuma)[3] = kLumaWeights;
constexpr std::uint32_t kAlpha = 0xFF000000u;

using Matrix = std::array<double, 9>; // row-major 3 × 3

Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) m[r * 3 + c] += a[r * 3 + k] * b[k * 3 + c];
    return m;
}

Matrix saturationMatrix(double s) {
    Matrix m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r * 3 + c] = (1 - s) * kLuma[c] + (r == c ? s : 0.0);
    return m;
}

Matrix hueMatrix(double radians) {
    const double cs = std::cos(radians), sn = std::sin(radians), k = std::sqrt(1.0 / 3.0);
    const double t = (1 - cs) / 3;
    // Rodrigues' rotation about (1, 1, 1)/√3.
    return {cs + t, t - k * sn, t + k * sn, t + k * sn, cs + t, t - k * sn, t - k * sn, t + k * sn, cs + t};
}

// v ↦ m·v + o on values in 0…1: what colour controls, hue and invert come to together.
struct Affine {
    Matrix m{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::array<double, 3> o{};

    void then(const Matrix& next) {
        m = multiply(next, m);
        std::array<double, 3> no{};
        for (int r = 0; r < 3; ++r) no[r] = next[r * 3] * o[0] + next[r * 3 + 1] * o[1] + next[r * 3 + 2] * o[2];
        o = no;
    }
    void thenInvert() {
        for (auto& v : m) v = -v;
        for (auto& v : o) v = 1 - v;
    }
    std::array<double, 3> operator()(double r, double g, double b) const {
        return {m[0] * r + m[1] * g + m[2] * b + o[0], m[3] * r + m[4] * g + m[5] * b + o[1],
                m[6] * r + m[7] * g + m[8] * b + o[2]};
    }
};

// v already holds the + 0.5 of rounding; NaN gives 0. Written so that it becomes max/min
// in vector code.
VISTREL_BODY std::uint32_t roundedByte(float v) {
    v = v > 0.0f ? v : 0.0f;
    v = v < 255.0f ? v : 255.0f;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
}

inline std::uint8_t toByte(float v) { return static_cast<std::uint8_t>(roundedByte(v * 255.0f + 0.5f)); }

// ---------------------------------------------------------------------------------------
// Colour: affine map alone.

struct AffineBytes { // the affine map in byte units, rounding included in the offsets
    float m[9];
    float o[3];
};

VISTREL_BODY void affineBody(std::uint32_t* px, std::size_t count, const AffineBytes& a) {
    const float m0 = a.m[0], m1 = a.m[1], m2 = a.m[2], m3 = a.m[3], m4 = a.m[4], m5 = a.m[5], m6 = a.m[6],
                m7 = a.m[7], m8 = a.m[8], o0 = a.o[0], o1 = a.o[1], o2 = a.o[2];
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t p = px[i];
        const float r = static_cast<float>(static_cast<std::int32_t>((p >> 16) & 0xFF));
        const float g = static_cast<float>(static_cast<std::int32_t>((p >> 8) & 0xFF));
        const float b = static_cast<float>(static_cast<std::int32_t>(p & 0xFF));
        const float nr = m0 * r + m1 * g + m2 * b + o0;
        const float ng = m3 * r + m4 * g + m5 * b + o1;
        const float nb = m6 * r + m7 * g + m8 * b + o2;
        px[i] = (p & kAlpha) | (roundedByte(nr) << 16) | (roundedByte(ng) << 8) | roundedByte(nb);
    }
}

void affinePortable(std::uint32_t* px, std::size_t count, const AffineBytes& a) { affineBody(px, count, a); }

// ---------------------------------------------------------------------------------------
// Colour: lookup table expanded into rows along red.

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

template <bool kDiagonal>
VISTREL_BODY void lutRowsBody(std::uint32_t* px, std::size_t count, const LutRows& t, const LutMap& m) {
    const std::uint32_t* rows = t.rows.get();
    const auto stride = static_cast<std::uint32_t>(t.stride);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t p = px[i];
        const std::uint32_t r8 = (p >> 16) & 0xFF;
        const std::size_t at = std::size_t{(p & 0xFFFF) * stride + t.index[r8]};
        const auto f = static_cast<std::int32_t>(t.frac[r8]);
        const std::uint32_t e0 = rows[at], e1 = rows[at + 1];
        float v[3];
        for (int c = 0; c < 3; ++c) {
            const auto q0 = static_cast<std::int32_t>((e0 >> (10 * c)) & 0x3FF);
            const auto q1 = static_cast<std::int32_t>((e1 >> (10 * c)) & 0x3FF);
            v[c] = static_cast<float>(q0 * (255 - f) + q1 * f);
        }
        std::uint32_t out = p & kAlpha;
        for (int c = 0; c < 3; ++c) {
            float o;
            if constexpr (kDiagonal)
                o = v[c] * m.a[4 * c] + m.b[c];
            else
                o = m.a[3 * c] * v[0] + m.a[3 * c + 1] * v[1] + m.a[3 * c + 2] * v[2] + m.b[c];
            out |= roundedByte(o) << (16 - 8 * c);
        }
        px[i] = out;
    }
}

void lutRowsPortable(std::uint32_t* px, std::size_t count, const LutRows& t, const LutMap& m) {
    if (m.diagonal)
        lutRowsBody<true>(px, count, t, m);
    else
        lutRowsBody<false>(px, count, t, m);
}

// The 256 rows (one per green byte) of one blue byte's plane: the plane's rows along red
// interpolated for the green byte, coded in 10 bits a channel over [lo, lo + span].
VISTREL_BODY void rowsOfPlaneBody(const std::array<std::vector<float>, 3>& plane, int n, const LutRows& t, const float* lo,
                                  const float* scale, std::uint32_t* rows) {
    const std::size_t un = static_cast<std::size_t>(n);
    const std::size_t gStep = std::size_t{256} * static_cast<std::size_t>(t.stride);
    float codes[3][64];
    for (int g8 = 0; g8 < 256; ++g8) {
        const std::size_t jg = t.index[g8], jg1 = std::min<std::size_t>(jg + 1, un - 1);
        const float fg = static_cast<float>(t.frac[g8]) / 255.0f;
        for (int c = 0; c < 3; ++c) {
            const float* p0 = plane[static_cast<std::size_t>(c)].data() + jg * un;
            const float* p1 = plane[static_cast<std::size_t>(c)].data() + jg1 * un;
            const float sc = scale[c], l = lo[c];
            float* out = codes[c];
            for (std::size_t i = 0; i < un; ++i) {
                float q = (p0[i] + (p1[i] - p0[i]) * fg - l) * sc + 0.5f;
                q = q > 0.0f ? q : 0.0f;
                out[i] = q < 1023.0f ? q : 1023.0f;
            }
        }
        std::uint32_t* row = rows + static_cast<std::size_t>(g8) * gStep;
        for (std::size_t i = 0; i < un; ++i)
            row[i] = static_cast<std::uint32_t>(static_cast<std::int32_t>(codes[0][i])) |
                     static_cast<std::uint32_t>(static_cast<std::int32_t>(codes[1][i])) << 10 |
                     static_cast<std::uint32_t>(static_cast<std::int32_t>(codes[2][i])) << 20;
        row[un] = row[un - 1];
    }
}

using RowsOfPlane = void (*)(const std::array<std::vector<float>, 3>&, int, const LutRows&, const float*, const float*,
                             std::uint32_t*);

void rowsOfPlanePortable(const std::array<std::vector<float>, 3>& plane, int n, const LutRows& t, const float* lo,
                         const float* scale, std::uint32_t* rows) {
    rowsOfPlaneBody(plane, n, t, lo, scale, rows);
}

// Entries of a table whose folded values span more than this are drawn exactly: 10 bits
// over a wider span would no longer stay within one step of a byte. Values beyond ±64 go
// the exact way too (they would overflow the 16-bit packing of the vector road).
constexpr float kMaxRowsSpan = 4.0f;
constexpr float kMaxRowsValue = 64.0f;

// Builds the rows from a table's entries (planar, red fastest); false when the span of
// the values does not allow it.
bool buildRows(const std::array<std::vector<float>, 3>& entries, int n, LutRows& t, RowsOfPlane rowsOfPlane) {
    float lo[3], hi[3];
    for (int c = 0; c < 3; ++c) {
        const auto [mn, mx] = std::minmax_element(entries[c].begin(), entries[c].end());
        lo[c] = *mn, hi[c] = *mx;
        if (!(hi[c] - lo[c] <= kMaxRowsSpan) || !(lo[c] >= -kMaxRowsValue) || !(hi[c] <= kMaxRowsValue)) return false;
        for (float v : entries[c])
            if (!std::isfinite(v)) return false;
    }
    t.n = n;
    t.stride = n + 1;
    for (int v = 0; v < 256; ++v) {
        const int pos = v * (n - 1);
        t.index[v] = static_cast<std::uint8_t>(pos / 255);
        t.frac[v] = static_cast<std::uint8_t>(pos % 255);
    }
    float scale[3];
    for (int c = 0; c < 3; ++c) {
        const float span = hi[c] - lo[c];
        scale[c] = span > 0 ? 1023.0f / span : 0.0f;
        t.k[c] = span / 1023.0f;
        t.base[c] = 255.0f * lo[c];
    }
    t.rows = std::make_unique_for_overwrite<std::uint32_t[]>(std::size_t{65536} * static_cast<std::size_t>(t.stride));
    const std::size_t nn = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    std::array<std::vector<float>, 3> plane;
    for (auto& p : plane) p.resize(nn);
    for (int b8 = 0; b8 < 256; ++b8) {
        const int kb = t.index[b8], kb1 = std::min(kb + 1, n - 1);
        const float fb = static_cast<float>(t.frac[b8]) / 255.0f;
        for (int c = 0; c < 3; ++c) {
            const float* e0 = entries[c].data() + static_cast<std::size_t>(kb) * nn;
            const float* e1 = entries[c].data() + static_cast<std::size_t>(kb1) * nn;
            float* out = plane[c].data();
            for (std::size_t i = 0; i < nn; ++i) out[i] = e0[i] + (e1[i] - e0[i]) * fb;
        }
        rowsOfPlane(plane, n, t, lo, scale, t.rows.get() + static_cast<std::size_t>(b8) * static_cast<std::size_t>(t.stride));
    }
    return true;
}

// The rows of a table, built once and shared by every filter that uses the table while
// one of them lives: a settings change (a slider dragged) then costs no rebuild. Tables
// are kept by their loader for the whole run, so the pointer identifies the table. Null
// when the table's values do not fit the rows.
std::shared_ptr<const LutRows> rowsOf(const std::shared_ptr<const CubeLUT>& lut, RowsOfPlane rowsOfPlane) {
    struct Entry {
        std::weak_ptr<const CubeLUT> lut;
        std::weak_ptr<const LutRows> rows;
    };
    static std::mutex mutex;
    static std::vector<Entry> cache;
    const std::lock_guard lock(mutex);
    std::erase_if(cache, [](const Entry& e) { return e.lut.expired() || e.rows.expired(); });
    for (const auto& e : cache)
        if (e.lut.lock() == lut)
            if (auto rows = e.rows.lock()) return rows;
    const auto n = static_cast<std::size_t>(lut->size);
    std::array<std::vector<float>, 3> entries;
    for (std::size_t c = 0; c < 3; ++c) {
        entries[c].resize(n * n * n);
        for (std::size_t i = 0; i < n * n * n; ++i) entries[c][i] = lut->values[i * 4 + c];
    }
    auto rows = std::make_shared<LutRows>();
    if (!buildRows(entries, lut->size, *rows, rowsOfPlane)) return nullptr;
    cache.push_back({lut, rows});
    return rows;
}

// ---------------------------------------------------------------------------------------
// Sharpen: luma rows and the sharpened row, three rows of luma kept at a time.

VISTREL_BODY void lumaRowBody(const std::uint32_t* px, float* luma, float* across, int w) {
    for (int x = 0; x < w; ++x) {
        const std::uint32_t p = px[x];
        luma[x] = kLuma[0] * static_cast<float>(static_cast<std::int32_t>((p >> 16) & 0xFF)) +
                  kLuma[1] * static_cast<float>(static_cast<std::int32_t>((p >> 8) & 0xFF)) +
                  kLuma[2] * static_cast<float>(static_cast<std::int32_t>(p & 0xFF));
    }
    // [1 2 1] along the row, edges repeated.
    if (w == 1) {
        across[0] = (luma[0] + 2 * luma[0] + luma[0]) * 0.25f;
        return;
    }
    across[0] = (luma[0] + 2 * luma[0] + luma[1]) * 0.25f;
    for (int x = 1; x < w - 1; ++x) across[x] = (luma[x - 1] + 2 * luma[x] + luma[x + 1]) * 0.25f;
    across[w - 1] = (luma[w - 2] + 2 * luma[w - 1] + luma[w - 1]) * 0.25f;
}

// Adds amount × (luma − luma blurred) to every channel, rounded once to a whole step so
// the same step goes on red, green and blue (a bound of ±512 keeps huge amounts finite).
VISTREL_BODY void sharpenRowBody(std::uint32_t* px, const float* luma, const float* up, const float* mid,
                                 const float* down, int w, float amount) {
    for (int x = 0; x < w; ++x) {
        const float blurred = (up[x] + 2 * mid[x] + down[x]) * 0.25f;
        float d = amount * (luma[x] - blurred);
        d = d > -512.0f ? d : -512.0f;
        d = d < 512.0f ? d : 512.0f;
        const auto step = static_cast<std::int32_t>(std::floor(d + 0.5f));
        const std::uint32_t p = px[x];
        std::uint32_t out = p & kAlpha;
        for (int c = 0; c < 3; ++c) {
            const std::int32_t v = static_cast<std::int32_t>((p >> (8 * c)) & 0xFF) + step;
            out |= static_cast<std::uint32_t>(std::clamp(v, 0, 255)) << (8 * c);
        }
        px[x] = out;
    }
}

void sharpenRowPortable(std::uint32_t* px, const float* luma, const float* up, const float* mid, const float* down,
                        int w, float amount) {
    sharpenRowBody(px, luma, up, mid, down, w, amount);
}

#ifdef VISTREL_AVX2_ROAD
VISTREL_AVX2 void affineAvx2(std::uint32_t* px, std::size_t count, const AffineBytes& a) { affineBody(px, count, a); }

VISTREL_AVX2 void rowsOfPlaneAvx2(const std::array<std::vector<float>, 3>& plane, int n, const LutRows& t, const float* lo,
                                  const float* scale, std::uint32_t* rows) {
    rowsOfPlaneBody(plane, n, t, lo, scale, rows);
}

// One channel's interpolated codes of eight pixels: the two codes side by side in the
// halves of each lane, weighted q0·(255 − f) + q1·f.
VISTREL_AVX2 inline __m256 lutCodes(__m256i pair, __m256i codes, __m256i w) {
    return _mm256_cvtepi32_ps(_mm256_madd_epi16(_mm256_and_si256(pair, codes), w));
}

// One output channel of the affine map, clamped to 0…255 (NaN gives 0).
VISTREL_AVX2 inline __m256i affineRow(__m256 a0, __m256 a1, __m256 a2, __m256 b, __m256 vr, __m256 vg, __m256 vb, __m256 zero,
                                      __m256 top) {
    const __m256 o = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(a0, vr), _mm256_mul_ps(a1, vg)), _mm256_mul_ps(a2, vb)), b);
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(o, zero), top));
}

// Eight pixels at a time. The two neighbours of a pixel are adjacent in its row, so one
// 64-bit load fetches both (plain loads: gathered loads are slower on the processors
// that have the gather fix).
template <bool kDiagonal>
VISTREL_AVX2 inline void lutRowsAvx2Loop(std::uint32_t* px, std::size_t count, const LutRows& t, const LutMap& m) {
    // Byte shuffles: (blue, green) as two 16-bit halves; red alone; bytes b g r of four
    // pixels back into pixel order after packing.
    const __m256i blueGreen = _mm256_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1, //
                                               0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1);
    const __m256i redOnly = _mm256_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1, //
                                             2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1);
    const __m256i toPixels = _mm256_setr_epi8(0, 4, 8, -1, 1, 5, 9, -1, 2, 6, 10, -1, 3, 7, 11, -1, //
                                              0, 4, 8, -1, 1, 5, 9, -1, 2, 6, 10, -1, 3, 7, 11, -1);
    // at = blue·stride + green·256·stride + index (256 · 65 fits a signed half).
    const __m256i strides = _mm256_set1_epi32(t.stride | ((256 * t.stride) << 16));
    const __m256i steps = _mm256_set1_epi32(t.n - 1);
    const __m256i by255 = _mm256_set1_epi32(32897); // ((x · 32897) >> 16) >> 7 = x / 255 for x < 2¹⁶
    const __m256i c255 = _mm256_set1_epi32(255), codes = _mm256_set1_epi32(0x03FF03FF);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(kAlpha));
    __m256 a[9], b[3];
    for (int k = 0; k < 9; ++k) a[k] = _mm256_set1_ps(m.a[k]);
    for (int k = 0; k < 3; ++k) b[k] = _mm256_set1_ps(m.b[k]);
    const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(255.0f);
    const std::uint32_t* entries = t.rows.get();
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + i));
        const __m256i pos = _mm256_madd_epi16(_mm256_shuffle_epi8(p, redOnly), steps);
        const __m256i index = _mm256_srli_epi32(_mm256_mulhi_epu16(pos, by255), 7);
        const __m256i f = _mm256_sub_epi32(pos, _mm256_sub_epi32(_mm256_slli_epi32(index, 8), index));
        const __m256i at = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(p, blueGreen), strides), index);
        alignas(32) std::uint32_t offsets[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(offsets), at);
        auto load = [&](int k) {
            long long q;
            std::memcpy(&q, entries + offsets[k], sizeof q);
            return q;
        };
        // Pixels 0 1 4 5 in the first vector, 2 3 6 7 in the second: the shuffles below then
        // bring the lower and upper neighbours out in pixel order.
        const __m256i lowHalf = _mm256_set_epi64x(load(5), load(4), load(1), load(0));
        const __m256i highHalf = _mm256_set_epi64x(load(7), load(6), load(3), load(2));
        const __m256i e0 = _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(lowHalf), _mm256_castsi256_ps(highHalf),
                                                                 _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256i e1 = _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(lowHalf), _mm256_castsi256_ps(highHalf),
                                                                 _MM_SHUFFLE(3, 1, 3, 1)));
        const __m256i w = _mm256_or_si256(_mm256_sub_epi32(c255, f), _mm256_slli_epi32(f, 16));
        const __m256 vr = lutCodes(_mm256_blend_epi16(e0, _mm256_slli_epi32(e1, 16), 0xAA), codes, w);
        const __m256 vg = lutCodes(_mm256_blend_epi16(_mm256_srli_epi32(e0, 10), _mm256_slli_epi32(e1, 6), 0xAA), codes, w);
        const __m256 vb = lutCodes(_mm256_blend_epi16(_mm256_srli_epi32(e0, 20), _mm256_srli_epi32(e1, 4), 0xAA), codes, w);
        __m256i red, green, blue;
        if constexpr (kDiagonal) {
            // Within ±64 · 255 by the rows' limits: the saturating packs below clamp.
            red = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(vr, a[0]), b[0]));
            green = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(vg, a[4]), b[1]));
            blue = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(vb, a[8]), b[2]));
        } else {
            red = affineRow(a[0], a[1], a[2], b[0], vr, vg, vb, zero, top);
            green = affineRow(a[3], a[4], a[5], b[1], vr, vg, vb, zero, top);
            blue = affineRow(a[6], a[7], a[8], b[2], vr, vg, vb, zero, top);
        }
        // Saturating packs clamp to 0…255: blue, green, red of four pixels per half.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(blue, green), _mm256_packs_epi32(red, red));
        const __m256i out = _mm256_or_si256(_mm256_and_si256(p, alpha), _mm256_shuffle_epi8(bytes, toPixels));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(px + i), out);
    }
    lutRowsBody<kDiagonal>(px + i, count - i, t, m);
}

VISTREL_AVX2 void lutRowsAvx2(std::uint32_t* px, std::size_t count, const LutRows& t, const LutMap& m) {
    if (m.diagonal)
        lutRowsAvx2Loop<true>(px, count, t, m);
    else
        lutRowsAvx2Loop<false>(px, count, t, m);
}

// Eight pixels at a time; the step is added with byte saturation, up for a positive step
// and down for a negative one.
VISTREL_AVX2 void sharpenRowAvx2(std::uint32_t* px, const float* luma, const float* up, const float* mid,
                                 const float* down, int w, float amount) {
    const __m256 quarter = _mm256_set1_ps(0.25f), k = _mm256_set1_ps(amount), half = _mm256_set1_ps(0.5f);
    const __m256 low = _mm256_set1_ps(-512.0f), high = _mm256_set1_ps(512.0f);
    const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi32(255);
    const __m256i toChannels = _mm256_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1, //
                                                0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1);
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m256 m = _mm256_loadu_ps(mid + x);
        const __m256 blurred =
            _mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(_mm256_loadu_ps(up + x), _mm256_add_ps(m, m)), _mm256_loadu_ps(down + x)),
                          quarter);
        __m256 d = _mm256_mul_ps(k, _mm256_sub_ps(_mm256_loadu_ps(luma + x), blurred));
        d = _mm256_min_ps(_mm256_max_ps(d, low), high);
        const __m256i step = _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_add_ps(d, half)));
        const __m256i raise = _mm256_min_epi32(_mm256_max_epi32(step, zero), top);
        const __m256i lower = _mm256_min_epi32(_mm256_max_epi32(_mm256_sub_epi32(zero, step), zero), top);
        __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + x));
        p = _mm256_subs_epu8(_mm256_adds_epu8(p, _mm256_shuffle_epi8(raise, toChannels)), _mm256_shuffle_epi8(lower, toChannels));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(px + x), p);
    }
    sharpenRowBody(px + x, luma + x, up + x, mid + x, down + x, w - x, amount);
}
#endif

// ---------------------------------------------------------------------------------------
// Blur: box passes on the four bytes of each pixel, block averages and bilinear scaling.

// One box blur along columns (src → dst): a row of running sums so the walk stays
// row-major, each step a plain loop across the row.
VISTREL_BODY void boxColumnsBody(const std::uint32_t* src, std::uint32_t* dst, int w, int h, int r, std::uint32_t* sums) {
    const std::uint32_t scale = (1u << 16) / static_cast<std::uint32_t>(2 * r + 1);
    const std::size_t n = static_cast<std::size_t>(w) * 4;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(src);
    auto row = [&](int y) { return bytes + static_cast<std::size_t>(std::clamp(y, 0, h - 1)) * n; };
    std::fill(sums, sums + n, 0u);
    for (int k = -r; k <= r; ++k) {
        const std::uint8_t* in = row(k);
        for (std::size_t i = 0; i < n; ++i) sums[i] += in[i];
    }
    for (int y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<std::uint8_t*>(dst) + static_cast<std::size_t>(y) * n;
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((sums[i] * scale + 0x8000u) >> 16);
        const std::uint8_t* add = row(y + r + 1);
        const std::uint8_t* sub = row(y - r);
        for (std::size_t i = 0; i < n; ++i) sums[i] += std::uint32_t{add[i]} - std::uint32_t{sub[i]};
    }
}

// The same box blur with 16-bit sums, for boxes of at most 257 bytes (r ≤ 128), where the
// sums fit: half the work of the 32-bit ones, the same pixels.
VISTREL_BODY void boxColumns16Body(const std::uint32_t* src, std::uint32_t* dst, int w, int h, int r, std::uint16_t* sums) {
    const std::uint32_t scale = (1u << 16) / static_cast<std::uint32_t>(2 * r + 1);
    const std::size_t n = static_cast<std::size_t>(w) * 4;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(src);
    auto row = [&](int y) { return bytes + static_cast<std::size_t>(std::clamp(y, 0, h - 1)) * n; };
    std::fill(sums, sums + n, std::uint16_t{0});
    for (int k = -r; k <= r; ++k) {
        const std::uint8_t* in = row(k);
        for (std::size_t i = 0; i < n; ++i) sums[i] = static_cast<std::uint16_t>(sums[i] + in[i]);
    }
    for (int y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<std::uint8_t*>(dst) + static_cast<std::size_t>(y) * n;
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((std::uint32_t{sums[i]} * scale + 0x8000u) >> 16);
        const std::uint8_t* add = row(y + r + 1);
        const std::uint8_t* sub = row(y - r);
        for (std::size_t i = 0; i < n; ++i) sums[i] = static_cast<std::uint16_t>(sums[i] + add[i] - sub[i]);
    }
}

// The 16-bit box blur streamed a row at a time (BoxStream): the sums' start, their step
// (sums += add − sub) and a row out of them, with boxColumns16Body's arithmetic.
VISTREL_BODY void addBytesBody(std::uint16_t* sums, const std::uint8_t* in, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) sums[i] = static_cast<std::uint16_t>(sums[i] + in[i]);
}

VISTREL_BODY void boxStepBody(std::uint16_t* sums, const std::uint8_t* add, const std::uint8_t* sub, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) sums[i] = static_cast<std::uint16_t>(sums[i] + add[i] - sub[i]);
}

VISTREL_BODY void boxRowBody(const std::uint16_t* sums, std::uint32_t scale, std::uint8_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((std::uint32_t{sums[i]} * scale + 0x8000u) >> 16);
}

#ifdef VISTREL_AVX2_ROAD
// (s·k + 2¹⁵) >> 16 exactly, 32 at a time: the high half of s·k, plus one when the low half
// reaches 2¹⁵. k < 2¹⁶ (2r + 1 ≥ 3 here, or k = 2¹⁶ for r = 0, which never streams).
VISTREL_AVX2 inline __m256i roundedScale(__m256i v, __m256i k) {
    return _mm256_add_epi16(_mm256_mulhi_epu16(v, k), _mm256_srli_epi16(_mm256_mullo_epi16(v, k), 15));
}

VISTREL_AVX2 void boxRowAvx2(const std::uint16_t* sums, std::uint32_t scale, std::uint8_t* out, std::size_t n) {
    if (scale > 0xFFFFu) return boxRowBody(sums, scale, out, n);
    const __m256i k = _mm256_set1_epi16(static_cast<short>(scale));
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i a = roundedScale(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + i)), k);
        const __m256i b = roundedScale(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + i + 16)), k);
        // packus works per 128-bit lane: put the lanes back in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), _MM_SHUFFLE(3, 1, 2, 0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
    }
    boxRowBody(sums + i, scale, out + i, n - i);
}
#endif

// The rgb of `from` under the alpha of `into`.
VISTREL_BODY void keepAlphaBody(std::uint32_t* into, const std::uint32_t* from, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) into[i] = (into[i] & kAlpha) | (from[i] & ~kAlpha);
}

// The blur's reduction: averages of 2^levels square blocks, edges repeated, written
// transposed (column sx of the small image is row sx of `dst`, sh pixels long) so that the
// passes across run as passes down, which are plain loops. Rows come one at a time into a
// row of 16-bit sums (at most 64 bytes of 255 each).
VISTREL_BODY void addRowBody(std::uint16_t* sums, const std::uint32_t* row, std::size_t count) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(row);
    for (std::size_t i = 0; i < count * 4; ++i) sums[i] = static_cast<std::uint16_t>(sums[i] + in[i]);
}

VISTREL_BODY void emitSmallBody(const std::uint16_t* sums, int w, int levels, std::uint32_t* dst, int sw, int sh, int sy) {
    const int f = 1 << levels;
    const std::uint32_t half = static_cast<std::uint32_t>(f * f / 2);
    const int shift = 2 * levels;
    for (int sx = 0; sx < sw; ++sx) {
        std::uint32_t s[3] = {0, 0, 0};
        for (int dx = 0; dx < f; ++dx) {
            const std::size_t x = static_cast<std::size_t>(std::min(sx * f + dx, w - 1)) * 4;
            for (int c = 0; c < 3; ++c) s[c] += sums[x + static_cast<std::size_t>(c)];
        }
        dst[static_cast<std::size_t>(sx) * static_cast<std::size_t>(sh) + static_cast<std::size_t>(sy)] =
            kAlpha | (((s[2] + half) >> shift) << 16) | (((s[1] + half) >> shift) << 8) | ((s[0] + half) >> shift);
    }
}

void emitSmallPortable(const std::uint16_t* sums, int w, int levels, std::uint32_t* dst, int sw, int sh, int sy) {
    emitSmallBody(sums, w, levels, dst, sw, sh, sy);
}

#ifdef VISTREL_AVX2_ROAD
// A block's four sums added in one register; the same rounding as emitSmallBody.
VISTREL_AVX2 void emitSmallAvx2(const std::uint16_t* sums, int w, int levels, std::uint32_t* dst, int sw, int sh, int sy) {
    const int f = 1 << levels;
    const __m128i half = _mm_set1_epi16(static_cast<short>(f * f / 2)), shift = _mm_cvtsi32_si128(2 * levels);
    for (int sx = 0; sx < sw; ++sx) {
        __m128i s = _mm_setzero_si128();
        for (int dx = 0; dx < f; ++dx) {
            const std::size_t x = static_cast<std::size_t>(std::min(sx * f + dx, w - 1)) * 4;
            s = _mm_add_epi16(s, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sums + x)));
        }
        const __m128i bytes = _mm_packus_epi16(_mm_srl_epi16(_mm_add_epi16(s, half), shift), s);
        dst[static_cast<std::size_t>(sx) * static_cast<std::size_t>(sh) + static_cast<std::size_t>(sy)] =
            kAlpha | static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
    }
}
#endif

VISTREL_BODY void transposeBody(const std::uint32_t* src, std::uint32_t* dst, int w, int h) {
    constexpr int kBlock = 16;
    for (int y0 = 0; y0 < h; y0 += kBlock)
        for (int x0 = 0; x0 < w; x0 += kBlock)
            for (int y = y0; y < std::min(y0 + kBlock, h); ++y)
                for (int x = x0; x < std::min(x0 + kBlock, w); ++x)
                    dst[static_cast<std::size_t>(x) * static_cast<std::size_t>(h) + static_cast<std::size_t>(y)] =
                        src[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
}

#ifdef VISTREL_AVX2_ROAD
// 8 × 8 blocks transposed in registers; the edges that do not fill a block the plain way.
VISTREL_AVX2 void transposeAvx2(const std::uint32_t* src, std::uint32_t* dst, int w, int h) {
    const int w8 = w & ~7, h8 = h & ~7;
    const auto sw = static_cast<std::size_t>(w), sh = static_cast<std::size_t>(h);
    for (int y0 = 0; y0 < h8; y0 += 8)
        for (int x0 = 0; x0 < w8; x0 += 8) {
            __m256 r[8];
            for (int k = 0; k < 8; ++k)
                r[k] = _mm256_loadu_ps(reinterpret_cast<const float*>(src + static_cast<std::size_t>(y0 + k) * sw + static_cast<std::size_t>(x0)));
            const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
            const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
            const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
            const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
            const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)), u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
            const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)), u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
            const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0)), u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
            const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0)), u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
            const __m256 out[8] = {_mm256_permute2f128_ps(u0, u4, 0x20), _mm256_permute2f128_ps(u1, u5, 0x20),
                                   _mm256_permute2f128_ps(u2, u6, 0x20), _mm256_permute2f128_ps(u3, u7, 0x20),
                                   _mm256_permute2f128_ps(u0, u4, 0x31), _mm256_permute2f128_ps(u1, u5, 0x31),
                                   _mm256_permute2f128_ps(u2, u6, 0x31), _mm256_permute2f128_ps(u3, u7, 0x31)};
            for (int k = 0; k < 8; ++k)
                _mm256_storeu_ps(reinterpret_cast<float*>(dst + static_cast<std::size_t>(x0 + k) * sh + static_cast<std::size_t>(y0)), out[k]);
        }
    for (int y = 0; y < h; ++y)
        for (int x = (y < h8 ? w8 : 0); x < w; ++x)
            dst[static_cast<std::size_t>(x) * sh + static_cast<std::size_t>(y)] = src[static_cast<std::size_t>(y) * sw + static_cast<std::size_t>(x)];
}
#endif

// Bilinear weights are kept in 16ths, which is exact for the 2-, 4- and 8-fold
// reductions (positions fall on 2f-ths of a small pixel). Then a spread row holds 255·16 at
// most and a blend 255·256, both 16-bit.

// One row of the small image interpolated across to the full width (four lanes a pixel).
VISTREL_BODY void spreadRowBody(const std::uint32_t* row, std::uint16_t* out, int w, const std::int32_t* x0,
                                const std::int32_t* x1, const std::uint16_t* tx, int from = 0) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(row);
    for (int x = from; x < w; ++x) {
        const std::size_t a = static_cast<std::size_t>(x0[x]) * 4, b = static_cast<std::size_t>(x1[x]) * 4;
        const std::uint16_t t = tx[x], u = static_cast<std::uint16_t>(16 - t);
        for (std::size_t c = 0; c < 4; ++c)
            out[static_cast<std::size_t>(x) * 4 + c] = static_cast<std::uint16_t>(bytes[a + c] * u + bytes[b + c] * t);
    }
}

// Between two spread rows (t in 16ths); the result's rgb goes under the alpha of `px`.
VISTREL_BODY void blendRowsBody(const std::uint16_t* topRow, const std::uint16_t* bottomRow, std::uint16_t t,
                                std::uint32_t* px, std::uint32_t* tmp, int w) {
    const std::size_t n = static_cast<std::size_t>(w) * 4;
    const std::uint16_t u = static_cast<std::uint16_t>(16 - t);
    auto* bytes = reinterpret_cast<std::uint8_t*>(tmp);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(topRow[i] * u + bottomRow[i] * t + 128) >> 8);
    keepAlphaBody(px, tmp, static_cast<std::size_t>(w));
}

#ifdef VISTREL_AVX2_ROAD
// Eight pixels a step: the eight small pixels from the first one needed, each output's two
// neighbours picked out of them by a permute (a 2-fold or larger reduction keeps eight
// outputs within five small pixels).
VISTREL_AVX2 void spreadRowAvx2(const std::uint32_t* row, std::uint16_t* out, int w, int sw, const std::int32_t* x0,
                                const std::int32_t* x1, const std::uint16_t* tx) {
    const __m256i zero = _mm256_setzero_si256(), sixteen = _mm256_set1_epi16(16);
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        const int base = x0[x];
        if (base + 8 > sw || x1[x + 7] - base >= 8) break;
        const __m256i first = _mm256_set1_epi32(base);
        const __m256i src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + base));
        const __m256i a = _mm256_permutevar8x32_epi32(src, _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x0 + x)), first));
        const __m256i b = _mm256_permutevar8x32_epi32(src, _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x1 + x)), first));
        // Each pixel's weight over its four lanes, in the order unpack leaves the pixels
        // (0 1 4 5 low, 2 3 6 7 high).
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tx + x));
        const __m128i q = _mm_unpacklo_epi16(t, t), r = _mm_unpackhi_epi16(t, t);
        const __m256i tLow = _mm256_set_m128i(_mm_unpacklo_epi32(r, r), _mm_unpacklo_epi32(q, q));
        const __m256i tHigh = _mm256_set_m128i(_mm_unpackhi_epi32(r, r), _mm_unpackhi_epi32(q, q));
        const __m256i low = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_sub_epi16(sixteen, tLow)),
                                             _mm256_mullo_epi16(_mm256_unpacklo_epi8(b, zero), tLow));
        const __m256i high = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_sub_epi16(sixteen, tHigh)),
                                              _mm256_mullo_epi16(_mm256_unpackhi_epi8(b, zero), tHigh));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + static_cast<std::size_t>(x) * 4), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + static_cast<std::size_t>(x) * 4 + 16), _mm256_permute2x128_si256(low, high, 0x31));
    }
    spreadRowBody(row, out, w, x0, x1, tx, x);
}

VISTREL_AVX2 inline __m256i blendLanes(const std::uint16_t* top, const std::uint16_t* bottom, __m256i ku, __m256i kt, __m256i half) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom));
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a, ku), _mm256_mullo_epi16(b, kt)), half), 8);
}

// The blend and the alpha in one step, eight pixels at a time.
VISTREL_AVX2 void blendRowsAvx2(const std::uint16_t* topRow, const std::uint16_t* bottomRow, std::uint16_t t, std::uint32_t* px,
                                std::uint32_t* tmp, int w) {
    const __m256i kt = _mm256_set1_epi16(static_cast<short>(t)), ku = _mm256_set1_epi16(static_cast<short>(16 - t));
    const __m256i half = _mm256_set1_epi16(128), alpha = _mm256_set1_epi32(static_cast<int>(kAlpha));
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        const std::size_t i = static_cast<std::size_t>(x) * 4;
        // packus works per 128-bit lane: put the lanes back in order.
        const __m256i rgb = _mm256_permute4x64_epi64(
            _mm256_packus_epi16(blendLanes(topRow + i, bottomRow + i, ku, kt, half), blendLanes(topRow + i + 16, bottomRow + i + 16, ku, kt, half)),
            _MM_SHUFFLE(3, 1, 2, 0));
        auto* at = reinterpret_cast<__m256i*>(px + x);
        _mm256_storeu_si256(at, _mm256_blendv_epi8(rgb, _mm256_loadu_si256(at), alpha));
    }
    if (x < w) blendRowsBody(topRow + static_cast<std::size_t>(x) * 4, bottomRow + static_cast<std::size_t>(x) * 4, t, px + x, tmp, w - x);
}
#endif

void spreadRowPortable(const std::uint32_t* row, std::uint16_t* out, int w, int, const std::int32_t* x0, const std::int32_t* x1,
                       const std::uint16_t* tx) {
    spreadRowBody(row, out, w, x0, x1, tx);
}

void blendRowsPortable(const std::uint16_t* topRow, const std::uint16_t* bottomRow, std::uint16_t t, std::uint32_t* px,
                       std::uint32_t* tmp, int w) {
    blendRowsBody(topRow, bottomRow, t, px, tmp, w);
}

// Blur of a small σ as a direct Gaussian: three boxes cannot reach the variance of a σ
// below about 1.25 (their widths are odd whole numbers), so there the kernel itself is
// applied, across then down. Weights in 65536ths; values in 256ths of a byte, each product
// cut to a whole 256th (the lost fractions come back in the rounding of the last step).
VISTREL_BODY std::uint16_t highHalf(std::uint16_t a, std::uint16_t b) {
    return static_cast<std::uint16_t>((std::uint32_t{a} * std::uint32_t{b}) >> 16);
}

// One row across, pixels `from` … w − 1 of it (edges repeated) into `out` (four values a pixel).
VISTREL_BODY void gaussAcrossBody(const std::uint32_t* row, int w, std::uint16_t* out, const std::uint16_t* weights, int radius,
                                  int from) {
    for (int x = from; x < w; ++x)
        for (int c = 0; c < 4; ++c) {
            std::uint16_t sum = 0;
            for (int i = -radius; i <= radius; ++i) {
                const auto v = static_cast<std::uint16_t>(((row[std::clamp(x + i, 0, w - 1)] >> (8 * c)) & 0xFF) << 8);
                sum = static_cast<std::uint16_t>(sum + highHalf(v, weights[i + radius]));
            }
            out[static_cast<std::size_t>(x) * 4 + static_cast<std::size_t>(c)] = sum;
        }
}

// One row down from `taps` rows across; `sums` is a row of scratch.
VISTREL_BODY void gaussDownBody(const std::uint16_t* const* rows, const std::uint16_t* weights, int taps, std::uint16_t* sums,
                                std::uint8_t* out, std::size_t n, std::uint16_t bias) {
    std::fill(sums, sums + n, bias);
    for (int i = 0; i < taps; ++i) {
        const std::uint16_t k = weights[i];
        const std::uint16_t* in = rows[i];
        for (std::size_t j = 0; j < n; ++j) sums[j] = static_cast<std::uint16_t>(sums[j] + highHalf(in[j], k));
    }
    for (std::size_t j = 0; j < n; ++j) out[j] = static_cast<std::uint8_t>(sums[j] >> 8);
}

#ifdef VISTREL_AVX2_ROAD
// Sixteen values at a time, every tap summed in a register (the same sums as the bodies).
VISTREL_AVX2 void gaussAcrossAvx2(const std::uint32_t* row, int w, std::uint16_t* out, const std::uint16_t* weights, int radius) {
    // Eight pixels a step; near the edges they are read from a copy with the edge repeated.
    std::uint32_t edge[8 + 2 * 8];
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    for (; x + 8 <= w && radius <= 8; x += 8) {
        const std::uint32_t* at = row + x;
        if (x < radius || x + 8 + radius > w) {
            for (int i = -radius; i < 8 + radius; ++i) edge[i + radius] = row[std::clamp(x + i, 0, w - 1)];
            at = edge + radius;
        }
        __m256i low = zero, high = zero;
        for (int i = -radius; i <= radius; ++i) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + i));
            const __m256i k = _mm256_set1_epi16(static_cast<short>(weights[i + radius]));
            // Each byte into the high half of a 16-bit lane: the byte in 256ths.
            low = _mm256_add_epi16(low, _mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, v), k));
            high = _mm256_add_epi16(high, _mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, v), k));
        }
        // unpack works per 128-bit lane: put the values back in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + static_cast<std::size_t>(x) * 4), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + static_cast<std::size_t>(x) * 4 + 16), _mm256_permute2x128_si256(low, high, 0x31));
    }
    gaussAcrossBody(row, w, out, weights, radius, x);
}

VISTREL_AVX2 void gaussDownAvx2(const std::uint16_t* const* rows, const std::uint16_t* weights, int taps, std::uint16_t* sums,
                                std::uint8_t* out, std::size_t n, std::uint16_t bias) {
    std::size_t j = 0;
    for (; j + 32 <= n; j += 32) {
        __m256i a = _mm256_set1_epi16(static_cast<short>(bias)), b = a;
        for (int i = 0; i < taps; ++i) {
            const __m256i k = _mm256_set1_epi16(static_cast<short>(weights[i]));
            a = _mm256_add_epi16(a, _mm256_mulhi_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[i] + j)), k));
            b = _mm256_add_epi16(b, _mm256_mulhi_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[i] + j + 16)), k));
        }
        // packus works per 128-bit lane: put the lanes back in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8)),
                                                        _MM_SHUFFLE(3, 1, 2, 0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), packed);
    }
    if (j == n) return;
    std::vector<const std::uint16_t*> rest(rows, rows + taps);
    for (auto& r : rest) r += j;
    gaussDownBody(rest.data(), weights, taps, sums, out + j, n - j, bias);
}
#endif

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

#define VISTREL_ROAD(attr, suffix)                                                                                  \
    attr void lumaRow##suffix(const std::uint32_t* px, float* l, float* a, int w) { lumaRowBody(px, l, a, w); }      \
    attr void boxColumns##suffix(const std::uint32_t* s, std::uint32_t* d, int w, int h, int r, std::uint32_t* t) { \
        boxColumnsBody(s, d, w, h, r, t);                                                                           \
    }                                                                                                               \
    attr void keepAlpha##suffix(std::uint32_t* i, const std::uint32_t* f, std::size_t n) { keepAlphaBody(i, f, n); } \
    attr void boxColumns16##suffix(const std::uint32_t* s, std::uint32_t* d, int w, int h, int r, std::uint16_t* t) { \
        boxColumns16Body(s, d, w, h, r, t);                                                                         \
    }                                                                                                               \
    attr void addBytes##suffix(std::uint16_t* s, const std::uint8_t* r, std::size_t n) { addBytesBody(s, r, n); }    \
    attr void boxStep##suffix(std::uint16_t* s, const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {      \
        boxStepBody(s, a, b, n);                                                                                    \
    }                                                                                                               \
    attr void addRow##suffix(std::uint16_t* s, const std::uint32_t* r, std::size_t n) { addRowBody(s, r, n); }

VISTREL_ROAD(, Portable)
void transposePortable(const std::uint32_t* s, std::uint32_t* d, int w, int h) { transposeBody(s, d, w, h); }
void boxRowPortable(const std::uint16_t* s, std::uint32_t k, std::uint8_t* o, std::size_t n) { boxRowBody(s, k, o, n); }
void gaussAcrossPortable(const std::uint32_t* p, int w, std::uint16_t* o, const std::uint16_t* k, int r) {
    gaussAcrossBody(p, w, o, k, r, 0);
}
void gaussDownPortable(const std::uint16_t* const* r, const std::uint16_t* k, int t, std::uint16_t* s, std::uint8_t* o,
                       std::size_t n, std::uint16_t b) {
    gaussDownBody(r, k, t, s, o, n, b);
}
#ifdef VISTREL_AVX2_ROAD
VISTREL_ROAD(VISTREL_AVX2, Avx2)
#endif
#undef VISTREL_ROAD

constexpr RowKernels kPortable{affinePortable, lutRowsPortable, rowsOfPlanePortable, lumaRowPortable, sharpenRowPortable,
                               boxColumnsPortable, keepAlphaPortable, boxColumns16Portable, addBytesPortable, boxStepPortable, boxRowPortable,
                               addRowPortable, emitSmallPortable,
                               transposePortable, spreadRowPortable, blendRowsPortable, gaussAcrossPortable, gaussDownPortable};
#ifdef VISTREL_AVX2_ROAD
constexpr RowKernels kAvx2{affineAvx2, lutRowsAvx2, rowsOfPlaneAvx2, lumaRowAvx2, sharpenRowAvx2, boxColumnsAvx2,
                           keepAlphaAvx2, boxColumns16Avx2, addBytesAvx2, boxStepAvx2, boxRowAvx2, addRowAvx2, emitSmallAvx2, transposeAvx2, spreadRowAvx2, blendRowsAvx2, gaussAcrossAvx2, gaussDownAvx2};
#endif

bool processorHasAvx2() {
#ifdef VISTREL_AVX2_ROAD
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

template <typename T>
T* sized(std::vector<T>& v, std::size_t n) {
    if (v.size() < n) v.resize(n);
    return v.data();
}

} // namespace

struct ImageFilter::Stage {
    enum class Kind { colour, sharpen, blur };
    Stage(const RowKernels& k, Kind kd) : kernels(k), kind(kd) {}
    virtual ~Stage() = default;
    virtual void run(Image& image, Scratch& scratch) const = 0;
    const RowKernels& kernels;
    const Kind kind;
};

namespace {

// Lookup table, colour matrix and invert in one pass over the pixels.
struct ColorStage final : ImageFilter::Stage {
    explicit ColorStage(const RowKernels& k) : Stage(k, Kind::colour) {}

    enum class Mode { affine, rows, exact } mode = Mode::affine;
    AffineBytes bytes{};
    std::shared_ptr<const LutRows> rows;
    LutMap map;
    // Exact road: trilinear on the folded entries, pixel by pixel.
    int n = 0;
    std::vector<std::array<float, 4>> table;
    std::array<std::int32_t, 256> offR{}, offG{}, offB{}, stepR{}, stepG{}, stepB{};
    std::array<float, 256> fracR{}, fracG{}, fracB{};

    void prepare(const std::shared_ptr<const CubeLUT>& lut, const Affine& affine) {
        if (!lut) {
            mode = Mode::affine;
            for (int i = 0; i < 9; ++i) bytes.m[i] = static_cast<float>(affine.m[static_cast<std::size_t>(i)]);
            for (int c = 0; c < 3; ++c) bytes.o[c] = static_cast<float>(255.0 * affine.o[static_cast<std::size_t>(c)] + 0.5);
            return;
        }
        // Rows along red stand for the plain 0…1 domain; a table of another domain is drawn
        // exactly, each channel mapped through its own.
        if (lut->unitDomain() && (rows = rowsOf(lut, kernels.rowsOfPlane))) {
            mode = Mode::rows;
            // out = M·(v·k + base) + 255·o + ½ with v the interpolated codes.
            const Affine identity;
            map.diagonal = affine.m == identity.m && affine.o == identity.o;
            for (std::size_t r = 0; r < 3; ++r) {
                double offset = 255.0 * affine.o[r] + 0.5;
                for (std::size_t c = 0; c < 3; ++c) {
                    map.a[r * 3 + c] = static_cast<float>(affine.m[r * 3 + c] * rows->k[c]);
                    offset += affine.m[r * 3 + c] * rows->base[c];
                }
                map.b[r] = static_cast<float>(offset);
            }
            return;
        }
        n = lut->size;
        const std::size_t count = static_cast<std::size_t>(n) * static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
        std::array<std::vector<float>, 3> entries;
        for (auto& e : entries) e.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const auto v = affine(lut->values[i * 4], lut->values[i * 4 + 1], lut->values[i * 4 + 2]);
            for (std::size_t c = 0; c < 3; ++c) entries[c][i] = static_cast<float>(v[c]);
        }
        mode = Mode::exact;
        table.resize(count);
        for (std::size_t i = 0; i < count; ++i) table[i] = {entries[0][i], entries[1][i], entries[2][i], 0.0f};
        // Byte v of channel c is the input v/255, which sits at (v/255 − min)/(max − min) of
        // the table's edge, clamped to it.
        auto place = [&](int v, std::size_t c, std::int32_t unit, std::int32_t& off, std::int32_t& step, float& frac) {
            float pos;
            if (lut->unitDomain()) {
                pos = static_cast<float>(v) * static_cast<float>(n - 1) / 255.0f;
            } else {
                const double t = (v / 255.0 - lut->domainMin[c]) / (static_cast<double>(lut->domainMax[c]) - lut->domainMin[c]);
                pos = static_cast<float>(std::clamp(t, 0.0, 1.0) * (n - 1));
            }
            const int i = std::min(static_cast<int>(pos), n - 1);
            frac = i == n - 1 ? 0.0f : pos - static_cast<float>(i);
            off = i * unit;
            step = i < n - 1 ? unit : 0;
        };
        for (int v = 0; v < 256; ++v) {
            place(v, 0, 1, offR[v], stepR[v], fracR[v]);
            place(v, 1, n, offG[v], stepG[v], fracG[v]);
            place(v, 2, n * n, offB[v], stepB[v], fracB[v]);
        }
    }

    void run(Image& image, ImageFilter::Scratch&) const override { runOn(image.pixels.data(), image.pixels.size()); }

    // Any run of pixels: the whole frame, or one row on its way to the next stage.
    void runOn(std::uint32_t* px, std::size_t count) const {
        switch (mode) {
        case Mode::affine: kernels.affine(px, count, bytes); return;
        case Mode::rows: kernels.lutRows(px, count, *rows, map); return;
        case Mode::exact: break;
        }
        const auto* t = table.data();
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t p = px[i];
            const unsigned r8 = (p >> 16) & 0xFF, g8 = (p >> 8) & 0xFF, b8 = p & 0xFF;
            const int base = offR[r8] + offG[g8] + offB[b8];
            const int dr = stepR[r8], dg = stepG[g8], db = stepB[b8];
            const float fr = fracR[r8], fg = fracG[g8], fb = fracB[b8];
            std::uint32_t out = p & kAlpha;
            for (std::size_t c = 0; c < 3; ++c) {
                const float c000 = t[base][c], c100 = t[base + dr][c], c010 = t[base + dg][c],
                            c110 = t[base + dr + dg][c], c001 = t[base + db][c], c101 = t[base + dr + db][c],
                            c011 = t[base + dg + db][c], c111 = t[base + dr + dg + db][c];
                const float c00 = c000 + (c100 - c000) * fr, c10 = c010 + (c110 - c010) * fr;
                const float c01 = c001 + (c101 - c001) * fr, c11 = c011 + (c111 - c011) * fr;
                const float c0 = c00 + (c10 - c00) * fg, c1 = c01 + (c11 - c01) * fg;
                out |= std::uint32_t{toByte(c0 + (c1 - c0) * fb)} << (16 - 8 * c);
            }
            px[i] = out;
        }
    }
};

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

struct SharpenStage final : ImageFilter::Stage {
    explicit SharpenStage(const RowKernels& k) : Stage(k, Kind::sharpen) {}
    float amount = 0;

    void run(Image& image, ImageFilter::Scratch& s) const override { runFused(image, s, nullptr, nullptr); }

    // With `colour`, each row is coloured just before it is first read; with `reducer`,
    // the sharpened rows go to the blur's reduction instead of back into the frame (which
    // the blur then overwrites anyway). One pass over the frame either way.
    void runFused(Image& image, ImageFilter::Scratch& s, const ColorStage* colour, Reducer* reducer) const {
        const int w = image.width, h = image.height;
        const std::size_t sw = static_cast<std::size_t>(w);
        // Three rows of luma and of luma blurred across, by row number modulo 3; each row is
        // read before it is overwritten, so the frame is sharpened in place.
        float* buffers = sized(s.floats, 6 * sw);
        std::uint32_t* ring = reducer ? sized(s.ring, 2 * sw) : nullptr;
        auto luma = [&](int y) { return buffers + static_cast<std::size_t>(y % 3) * sw; };
        auto across = [&](int y) { return buffers + (3 + static_cast<std::size_t>(y % 3)) * sw; };
        auto frameRow = [&](int y) { return image.pixels.data() + static_cast<std::size_t>(y) * sw; };
        auto row = [&](int y) { return ring ? ring + static_cast<std::size_t>(y % 2) * sw : frameRow(y); };
        auto bringIn = [&](int y) {
            std::uint32_t* r = row(y);
            if (ring) std::copy(frameRow(y), frameRow(y) + sw, r);
            if (colour) colour->runOn(r, sw);
            kernels.lumaRow(r, luma(y), across(y), w);
        };
        bringIn(0);
        for (int y = 0; y < h; ++y) {
            const int below = std::min(y + 1, h - 1);
            if (below != y) bringIn(below);
            kernels.sharpenRow(row(y), luma(y), across(std::max(y - 1, 0)), across(y), across(below), w, amount);
            if (reducer) reducer->feed(row(y));
        }
    }
};

// Three box blurs whose combined variance is σ²; widths after the usual rule.
std::array<int, 3> boxRadii(double sigma) {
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

// One box blur down the rows of a frame that arrives a row at a time: keeps the 2r + 2
// input rows it still needs (written in by whoever makes them) and makes each output row as
// soon as the rows below it have come. The same arithmetic and edges (rows past either edge repeat it) as boxColumnsBody.
struct BoxStream {
    const RowKernels* kernels = nullptr;
    int r = 0, h = 0;
    std::size_t n = 0; // bytes a row
    std::uint8_t* ring = nullptr; // (2r + 2) · n
    std::uint16_t* sums = nullptr; // n (a box of r ≤ 128 sums to at most 65535)
    std::uint32_t scale = 0;
    int received = 0, emitted = 0;

    void start(const RowKernels& k, int radius, int rows, std::size_t bytes, std::uint8_t* memory, std::uint16_t* sumRow) {
        kernels = &k;
        r = radius, h = rows, n = bytes;
        ring = memory;
        sums = sumRow;
        scale = (1u << 16) / static_cast<std::uint32_t>(2 * r + 1);
        received = emitted = 0;
    }
    static std::size_t bytesFor(int radius, std::size_t bytes) { return static_cast<std::size_t>(2 * radius + 2) * bytes; }

    const std::uint8_t* row(int y) const {
        const int at = std::clamp(y, 0, h - 1);
        return ring + static_cast<std::size_t>(at % (2 * r + 2)) * n;
    }

    // Where the next input row goes: written there by the one before, then taken().
    std::uint8_t* slot() { return ring + static_cast<std::size_t>(received % (2 * r + 2)) * n; }

    // The row in slot() is there; every output row that makes possible is written to
    // `into(y)` and handed to `done(y)`.
    template <typename Into, typename Done>
    void taken(Into&& into, Done&& done) {
        ++received;
        while (emitted < h && received > std::min(emitted + r, h - 1)) {
            const int y = emitted;
            if (y == 0) {
                std::fill(sums, sums + n, std::uint16_t{0});
                for (int k = -r; k <= r; ++k) kernels->addBytes(sums, row(k), n);
            } else {
                kernels->boxStep(sums, row(y + r), row(y - r - 1), n);
            }
            ++emitted;
            kernels->boxRow(sums, scale, into(y), n);
            done(y);
        }
    }
};

struct BlurStage final : ImageFilter::Stage {
    explicit BlurStage(const RowKernels& k) : Stage(k, Kind::blur) {}
    // The largest box radius whose sums fit 16 bits (257 · 255 ≤ 65535); blurs up to the
    // largest σ (kMaxBlurRadius) never need more.
    static constexpr int kMaxRadius16 = 128;
    double sigma = 0;

    // Three box blurs down the columns of `pixels` in place (box blurs commute, so the
    // passes across can be done together on a transposed copy).
    void boxesDown(std::uint32_t* pixels, std::uint32_t* tmp, std::uint32_t* sums, int w, int h, double sg) const {
        std::uint32_t *from = pixels, *to = tmp;
        for (int r : boxRadii(sg)) {
            if (r <= 0) continue;
            if (r <= kMaxRadius16)
                kernels.boxColumns16(from, to, w, h, r, reinterpret_cast<std::uint16_t*>(sums));
            else
                kernels.boxColumns(from, to, w, h, r, sums);
            std::swap(from, to);
        }
        if (from != pixels) std::copy(from, from + static_cast<std::size_t>(w) * static_cast<std::size_t>(h), pixels);
    }

    void run(Image& image, ImageFilter::Scratch& s) const override { runFused(image, s, nullptr, nullptr); }

    // A blur at full size, in one pass over the frame that stays in the caches: strips of
    // kStrip rows are blurred across (a transposed copy of the strip, boxes down it,
    // transposed back), then go row by row through the boxes down the frame, streamed; a
    // finished row goes back into the frame under its alpha. A row is written only after
    // every strip it could be read from was taken in. `colour`, if any, is drawn on each strip
    // as it is taken in.
    void runFull(Image& image, ImageFilter::Scratch& s, const ColorStage* colour) const {
        constexpr int kStrip = 32;
        const int w = image.width, h = image.height;
        const std::size_t fw = static_cast<std::size_t>(w), n = fw * 4;
        std::array<int, 3> radii{};
        int boxes = 0;
        for (int r : boxRadii(sigma))
            if (r > 0) radii[static_cast<std::size_t>(boxes++)] = r;
        const std::size_t stripCount = fw * kStrip;
        std::size_t streamBytes = 0;
        for (int b = 0; b < boxes; ++b) streamBytes += BoxStream::bytesFor(radii[static_cast<std::size_t>(b)], n);
        std::uint32_t* words = sized(s.words, 3 * stripCount + 3 * n / 2 + (streamBytes + 3) / 4);
        std::uint32_t* tile = words;                   // the strip transposed
        std::uint32_t* turn = tile + stripCount;       // the boxes' other buffer
        std::uint32_t* strip = turn + stripCount;      // the strip blurred across
        auto* sums = reinterpret_cast<std::uint16_t*>(strip + stripCount); // 3 · n: a row of sums a box
        auto* memory = reinterpret_cast<std::uint8_t*>(sums + 3 * n);
        auto* acrossSums = reinterpret_cast<std::uint16_t*>(sized(s.more, static_cast<std::size_t>(std::max(w, kStrip)) * 4));
        std::uint32_t* last = sized(s.ring, fw); // a finished row
        std::array<BoxStream, 3> down;
        for (int b = 0; b < boxes; ++b) {
            const auto i = static_cast<std::size_t>(b);
            down[i].start(kernels, radii[i], h, n, memory, sums + i * n);
            memory += BoxStream::bytesFor(radii[i], n);
        }
        auto finish = [&](int y, const std::uint32_t* row) {
            kernels.keepAlpha(image.pixels.data() + static_cast<std::size_t>(y) * fw, row, fw);
        };
        // Box b's row has been written into its slot: its outputs go into box b + 1's slot,
        // the last box's into `last`, and on.
        std::function<void(int)> taken = [&](int b) {
            auto& box = down[static_cast<std::size_t>(b)];
            if (b + 1 < boxes) {
                auto& next = down[static_cast<std::size_t>(b + 1)];
                box.taken([&](int) { return next.slot(); }, [&, b](int) { taken(b + 1); });
            } else {
                box.taken([&](int) { return reinterpret_cast<std::uint8_t*>(last); }, [&](int y) { finish(y, last); });
            }
        };
        for (int y0 = 0; y0 < h; y0 += kStrip) {
            const int rows = std::min(kStrip, h - y0);
            std::uint32_t* frame = image.pixels.data() + static_cast<std::size_t>(y0) * fw;
            if (colour) colour->runOn(frame, static_cast<std::size_t>(rows) * fw);
            kernels.transpose(frame, tile, w, rows);
            std::uint32_t *from = tile, *to = turn;
            for (int b = 0; b < boxes; ++b) {
                kernels.boxColumns16(from, to, rows, w, radii[static_cast<std::size_t>(b)], acrossSums);
                std::swap(from, to);
            }
            kernels.transpose(from, strip, rows, w);
            for (int k = 0; k < rows; ++k) {
                const std::uint32_t* row = strip + static_cast<std::size_t>(k) * fw;
                if (boxes == 0) {
                    finish(y0 + k, row);
                    continue;
                }
                std::memcpy(down[0].slot(), row, n);
                taken(0);
            }
        }
    }

    // Below this σ the blur is the Gaussian kernel itself (see gaussAcrossBody).
    static constexpr double kDirectBelow = 1.5;
    static constexpr double kHalveFrom = 2;

    // The direct Gaussian, in one pass down the frame: each row (coloured first, if asked)
    // is blurred across into a ring of rows, and a row is blurred down as soon as the rows
    // below it are there; it is written back under its alpha after its own row was read.
    void runDirect(std::uint32_t* pixels, int w, int h, double sg, ImageFilter::Scratch& s, const ColorStage* colour) const {
        const int radius = static_cast<int>(std::ceil(3 * sg)), taps = 2 * radius + 1;
        std::vector<double> g(static_cast<std::size_t>(taps));
        double total = 0;
        for (int i = -radius; i <= radius; ++i) total += g[static_cast<std::size_t>(i + radius)] = std::exp(-i * i / (2 * sg * sg));
        std::vector<std::uint16_t> weights(static_cast<std::size_t>(taps));
        long sides = 0;
        for (int i = -radius; i <= radius; ++i)
            if (i != 0) sides += weights[static_cast<std::size_t>(i + radius)] = static_cast<std::uint16_t>(std::lround(g[static_cast<std::size_t>(i + radius)] / total * 65536));
        const std::size_t fw = static_cast<std::size_t>(w), n = fw * 4;
        if (sides == 0) { // a kernel narrower than a 65536th: the frame as it is (coloured)
            if (colour) colour->runOn(pixels, fw * static_cast<std::size_t>(h));
            return;
        }
        weights[static_cast<std::size_t>(radius)] = static_cast<std::uint16_t>(65536 - sides);
        const auto ring = static_cast<std::size_t>(taps);
        std::uint16_t* across = sized(s.gauss, (ring + 1) * n);
        std::uint16_t* sums = across + ring * n;
        std::uint32_t* out = sized(s.ring, fw);
        std::vector<const std::uint16_t*> rows(ring);
        auto frameRow = [&](int y) { return pixels + static_cast<std::size_t>(y) * fw; };
        auto acrossRow = [&](int y) { return across + static_cast<std::size_t>(y % taps) * n; };
        auto bringIn = [&](int y) {
            std::uint32_t* row = frameRow(y);
            if (colour) colour->runOn(row, fw);
            kernels.gaussAcross(row, w, acrossRow(y), weights.data(), radius);
        };
        const auto bias = static_cast<std::uint16_t>(128 + taps);
        int ready = 0; // rows blurred across so far
        for (int y = 0; y < h; ++y) {
            for (; ready < std::min(y + radius + 1, h); ++ready) bringIn(ready);
            for (int i = 0; i < taps; ++i) rows[static_cast<std::size_t>(i)] = acrossRow(std::clamp(y + i - radius, 0, h - 1));
            kernels.gaussDown(rows.data(), weights.data(), taps, sums, reinterpret_cast<std::uint8_t*>(out), n, bias);
            kernels.keepAlpha(frameRow(y), out, fw);
        }
    }

    // The colour and sharpen stages just before, if any, hand their rows straight to the
    // reduction when there is one.
    void runFused(Image& image, ImageFilter::Scratch& s, const ColorStage* colour, const SharpenStage* sharpen) const {
        const int w = image.width, h = image.height;
        // A wide blur is drawn on a smaller copy and scaled back: at σ ≥ 5 per level the
        // reduction is far below what the eye can tell apart, and the work drops fourfold
        // per level.
        int levels = blurHalvings(sigma, w, h);
        // Here also a middle blur is halved once: below σ 5 the full-size road costs more
        // than the reduced one, and from σ 2 up the halved copy loses nothing the blur keeps.
        if (levels == 0 && sigma >= kHalveFrom && (w >> 1) >= 8 && (h >> 1) >= 8) levels = 1;
        const double sg = std::ldexp(sigma, -levels);
        if (levels == 0) {
            if (sharpen) sharpen->runFused(image, s, colour, nullptr);
            if (sigma < kDirectBelow)
                runDirect(image.pixels.data(), w, h, sigma, s, sharpen ? nullptr : colour);
            else
                runFull(image, s, sharpen ? nullptr : colour);
            return;
        }
        const int f = 1 << levels;
        const int sw = (w + f - 1) / f, sh = (h + f - 1) / f;
        const std::size_t smallCount = static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh);
        const std::size_t fw = static_cast<std::size_t>(w);
        std::uint32_t* small = sized(s.small, 2 * smallCount);
        std::uint32_t* across = small + smallCount; // the small image transposed
        std::uint32_t* tmp = sized(s.more, std::max(smallCount, fw));
        std::uint32_t* sums = sized(s.words, static_cast<std::size_t>(std::max(sw, sh)) * 4 + 2 * fw);
        std::uint16_t* halves = sized(s.halves, 9 * fw);
        Reducer reducer{&kernels, w, h, levels, sw, sh, halves, across};
        if (sharpen) {
            sharpen->runFused(image, s, colour, &reducer);
        } else if (colour) {
            std::uint32_t* row = sized(s.ring, fw);
            for (int y = 0; y < h; ++y) {
                const std::uint32_t* from = image.pixels.data() + static_cast<std::size_t>(y) * fw;
                std::copy(from, from + fw, row);
                colour->runOn(row, fw);
                reducer.feed(row);
            }
        } else {
            for (int y = 0; y < h; ++y) reducer.feed(image.pixels.data() + static_cast<std::size_t>(y) * fw);
        }
        if (sg < kDirectBelow) {
            kernels.transpose(across, small, sh, sw);
            runDirect(small, sw, sh, sg, s, nullptr);
        } else {
            boxesDown(across, tmp, sums, sh, sw, sg);
            kernels.transpose(across, small, sh, sw);
            boxesDown(small, tmp, sums, sw, sh, sg);
        }

        // Bilinear back to the full size, sample centres aligned: each small row is spread
        // across once, then every full row is a blend of two spread rows.
        auto* x0 = reinterpret_cast<std::int32_t*>(sums + static_cast<std::size_t>(std::max(sw, sh)) * 4);
        std::int32_t* x1 = x0 + w;
        std::uint16_t* tx = halves + 8 * fw;
        // A small pixel is the average of an f × f block, so full pixel x sits at
        // (x + ½)/f − ½ in small pixels, whether or not f divides the side.
        const float fx = 1.0f / static_cast<float>(f), fy = fx;
        auto sixteenths = [](float t) { return static_cast<std::uint16_t>(std::lround(t * 16)); };
        for (int x = 0; x < w; ++x) {
            const float sxf = std::max((static_cast<float>(x) + 0.5f) * fx - 0.5f, 0.0f);
            x0[x] = std::min(static_cast<int>(sxf), sw - 1);
            x1[x] = std::min(x0[x] + 1, sw - 1);
            tx[x] = sixteenths(sxf - static_cast<float>(x0[x]));
        }
        std::uint16_t* rowOf[2] = {halves, halves + 4 * fw};
        int spreadY[2] = {-1, -1};
        // The spread row of small row `sy`, never pushing out the one of `keep`.
        auto spreadRow = [&](int sy, int keep) -> const std::uint16_t* {
            for (int i = 0; i < 2; ++i)
                if (spreadY[i] == sy) return rowOf[i];
            const int i = spreadY[0] == keep ? 1 : 0;
            kernels.spreadRow(small + static_cast<std::size_t>(sy) * static_cast<std::size_t>(sw), rowOf[i], w, sw, x0, x1, tx);
            spreadY[i] = sy;
            return rowOf[i];
        };
        for (int y = 0; y < h; ++y) {
            const float syf = std::max((static_cast<float>(y) + 0.5f) * fy - 0.5f, 0.0f);
            const int y0 = std::min(static_cast<int>(syf), sh - 1), y1 = std::min(y0 + 1, sh - 1);
            const std::uint16_t ty = sixteenths(syf - static_cast<float>(y0));
            const std::uint16_t* top = spreadRow(y0, y1);
            const std::uint16_t* bottom = spreadRow(y1, y0);
            kernels.blendRows(top, bottom, ty, image.pixels.data() + static_cast<std::size_t>(y) * fw, tmp, w);
        }
    }
};

} // namespace

std::vector<FilterPass> filterPasses(const FilterChain& chain) {
    std::vector<FilterPass> passes;
    // The colour steps gathered so far: a table first, then an affine map.
    FilterPass colour;
    Affine affine;
    bool open = false;
    auto close = [&] {
        if (!open) return;
        colour.matrix = affine.m;
        colour.offset = affine.o;
        passes.push_back(std::move(colour));
        colour = FilterPass{};
        affine = Affine{};
        open = false;
    };
    for (const auto& step : chain) {
        switch (step.kind) {
        case FilterStep::Kind::lookupTable:
            if (step.lut && step.lut->size >= 2 &&
                step.lut->values.size() == static_cast<std::size_t>(step.lut->size) * static_cast<std::size_t>(step.lut->size) *
                                               static_cast<std::size_t>(step.lut->size) * 4) {
                // A table after another colour step would need a second pass; the chain's
                // order never asks for one, so a later table starts a pass of its own.
                close();
                colour.lut = step.lut;
                open = true;
            }
            break;
        case FilterStep::Kind::colorControls:
            affine.then(saturationMatrix(step.amount));
            open = true;
            break;
        case FilterStep::Kind::hueAdjust:
            affine.then(hueMatrix(step.amount));
            open = true;
            break;
        case FilterStep::Kind::invert:
            affine.thenInvert();
            open = true;
            break;
        case FilterStep::Kind::sharpenLuminance:
            close();
            passes.push_back({FilterPass::Kind::sharpen, nullptr, {}, {}, step.amount});
            break;
        case FilterStep::Kind::gaussianBlur:
            close();
            passes.push_back({FilterPass::Kind::blur, nullptr, {}, {}, std::min(step.amount, kMaxBlurRadius)});
            break;
        }
    }
    close();
    return passes;
}

int blurHalvings(double sigma, int w, int h) {
    int levels = 0;
    for (double sg = sigma; sg >= 5 && (w >> (levels + 1)) >= 8 && (h >> (levels + 1)) >= 8; sg /= 2) ++levels;
    return levels;
}

ImageFilter::ImageFilter(const FilterChain& chain, Road road) {
    avx2_ = road == Road::best && processorHasAvx2();
#ifdef VISTREL_AVX2_ROAD
    const RowKernels& kernels = avx2_ ? kAvx2 : kPortable;
#else
    const RowKernels& kernels = kPortable;
#endif
    for (const auto& pass : filterPasses(chain)) {
        switch (pass.kind) {
        case FilterPass::Kind::colour: {
            auto stage = std::make_shared<ColorStage>(kernels);
            Affine affine;
            affine.m = pass.matrix;
            affine.o = pass.offset;
            stage->prepare(pass.lut, affine);
            stages_.push_back(std::move(stage));
            break;
        }
        case FilterPass::Kind::sharpen: {
            auto s = std::make_shared<SharpenStage>(kernels);
            s->amount = static_cast<float>(pass.amount);
            stages_.push_back(std::move(s));
            break;
        }
        case FilterPass::Kind::blur: {
            auto b = std::make_shared<BlurStage>(kernels);
            b->sigma = pass.amount;
            stages_.push_back(std::move(b));
            break;
        }
        }
    }
}

void ImageFilter::apply(Image& image, Scratch& scratch) const {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
        return;
    // Runs of colour, sharpen and blur stages (the chain's order) share their passes.
    using Kind = Stage::Kind;
    for (std::size_t i = 0; i < stages_.size();) {
        auto next = [&](Kind kind) -> const Stage* {
            if (i < stages_.size() && stages_[i]->kind == kind) return stages_[i++].get();
            return nullptr;
        };
        const auto* colour = static_cast<const ColorStage*>(next(Kind::colour));
        const auto* sharpen = static_cast<const SharpenStage*>(next(Kind::sharpen));
        const auto* blur = static_cast<const BlurStage*>(next(Kind::blur));
        if (blur)
            blur->runFused(image, scratch, colour, sharpen);
        else if (sharpen)
            sharpen->runFused(image, scratch, colour, nullptr);
        else
            colour->run(image, scratch);
    }
}

} // namespace vistrel
