// The colour pass's loops: the affine map alone, and a lookup table expanded into rows
// along red (with the affine map after it).

#include "core/pictures/filter_rows.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace vistrel::filter_rows {

// ---------------------------------------------------------------------------------------
// Colour: affine map alone.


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

// One output channel of the affine map, clamped to 0…255 (NaN gives 0) unless kClamp is
// false: then it is known to lie within ±2³⁰ and the saturating packs clamp it alike.
template <bool kClamp>
VISTREL_AVX2 inline __m256i affineRow(__m256 a0, __m256 a1, __m256 a2, __m256 b, __m256 vr, __m256 vg, __m256 vb, __m256 zero,
                                      __m256 top) {
    const __m256 o = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(a0, vr), _mm256_mul_ps(a1, vg)), _mm256_mul_ps(a2, vb)), b);
    if constexpr (kClamp) return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(o, zero), top));
    return _mm256_cvttps_epi32(o);
}

// Eight pixels at a time. The two neighbours of a pixel are adjacent in its row, so one
// 64-bit load fetches both (plain loads, their offsets reckoned in scalar registers:
// gathered loads, or offsets taken out of a vector, were slower).
template <bool kDiagonal, bool kClamp>
VISTREL_AVX2 inline void lutRowsAvx2Loop(std::uint32_t* px, std::size_t count, const LutRows& t, const LutMap& m) {
    // Byte shuffles: red alone; bytes b g r of four pixels back into pixel order after
    // packing.
    const __m256i redOnly = _mm256_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1, //
                                             2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1);
    const __m256i toPixels = _mm256_setr_epi8(0, 4, 8, -1, 1, 5, 9, -1, 2, 6, 10, -1, 3, 7, 11, -1, //
                                              0, 4, 8, -1, 1, 5, 9, -1, 2, 6, 10, -1, 3, 7, 11, -1);
    const __m256i steps = _mm256_set1_epi32(t.n - 1);
    const __m256i by255 = _mm256_set1_epi32(32897); // ((x · 32897) >> 16) >> 7 = x / 255 for x < 2¹⁶
    const __m256i c255 = _mm256_set1_epi32(255), codes = _mm256_set1_epi32(0x03FF03FF);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(kAlpha));
    __m256 a[9], b[3];
    for (int k = 0; k < 9; ++k) a[k] = _mm256_set1_ps(m.a[k]);
    for (int k = 0; k < 3; ++k) b[k] = _mm256_set1_ps(m.b[k]);
    const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(255.0f);
    const std::uint32_t* entries = t.rows.get();
    const auto stride = static_cast<std::uint32_t>(t.stride);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + i));
        const __m256i pos = _mm256_madd_epi16(_mm256_shuffle_epi8(p, redOnly), steps);
        const __m256i index = _mm256_srli_epi32(_mm256_mulhi_epu16(pos, by255), 7);
        const __m256i f = _mm256_sub_epi32(pos, _mm256_sub_epi32(_mm256_slli_epi32(index, 8), index));
        // The entries' offsets in scalar registers, from the pixels themselves: the vector
        // ports are the busy ones.
        auto load = [&](int k) {
            const std::uint32_t q = px[i + static_cast<std::size_t>(k)];
            long long e;
            std::memcpy(&e, entries + (q & 0xFFFF) * stride + t.index[(q >> 16) & 0xFF], sizeof e);
            return e;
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
            red = affineRow<kClamp>(a[0], a[1], a[2], b[0], vr, vg, vb, zero, top);
            green = affineRow<kClamp>(a[3], a[4], a[5], b[1], vr, vg, vb, zero, top);
            blue = affineRow<kClamp>(a[6], a[7], a[8], b[2], vr, vg, vb, zero, top);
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
        lutRowsAvx2Loop<true, false>(px, count, t, m);
    else if (m.bounded)
        lutRowsAvx2Loop<false, false>(px, count, t, m);
    else
        lutRowsAvx2Loop<false, true>(px, count, t, m);
}
#endif

} // namespace vistrel::filter_rows
