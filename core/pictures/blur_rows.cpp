// The blur pass's loops: box passes on the four bytes of each pixel, the direct Gaussian of
// a small σ, block averages, transposes and bilinear scaling back.

#include "core/pictures/filter_rows.hpp"

#include <algorithm>
#include <cstring>

namespace vistrel::filter_rows {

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

// The rgb of `from` under the alpha of `into`.
VISTREL_BODY void keepAlphaBody(std::uint32_t* into, const std::uint32_t* from, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) into[i] = (into[i] & kAlpha) | (from[i] & ~kAlpha);
}

// A stretch of a row's values: short enough that it and its inputs stay in the first-level
// cache while a loop walks it once per tap.
constexpr std::size_t kStretch = 512;

// `m` bytes (m ≤ kStretch, whole pixels), byte j = byteOf(j), into a frame's row under its
// alpha. Bytes with gaps between their stores are not vectorised (or are stored one by
// one), so the bytes are made whole and then merged a pixel at a time.
template <typename ByteOf>
VISTREL_BODY void intoFrameRow(std::uint8_t* out, std::size_t m, ByteOf byteOf) {
    std::uint32_t words[kStretch / 4];
    auto* bytes = reinterpret_cast<std::uint8_t*>(words);
    for (std::size_t j = 0; j < m; ++j) bytes[j] = byteOf(j);
    keepAlphaBody(reinterpret_cast<std::uint32_t*>(out), words, m / 4);
}

// The factor of a box's mean as a 16-bit value the compiler takes as it is. Seen through,
// it is folded back into the 32-bit value it came from, and the vectorised loops then
// multiply in 32-bit lanes (several instructions for four values on plain x86-64) instead
// of one 16-bit multiply-high for eight. The empty asm emits nothing; it only hides where
// the value came from.
VISTREL_BODY std::uint16_t factor16(std::uint32_t k) {
    auto v = static_cast<std::uint16_t>(k);
#if defined(__GNUC__)
    asm("" : "+r"(v));
#endif
    return v;
}

// The same box blur with 16-bit sums, for boxes of at most 255 bytes (1 ≤ r ≤ 127), where
// the sums fit: half the work of the 32-bit ones. A sum starts at r (half the box), so the
// rounded mean is one multiply: (s · k) >> 16 with k = boxFactor(r); a flat run stays
// exactly flat. Bytes `from` … 4w − 1 of each row.
VISTREL_BODY std::uint8_t boxMean(std::uint16_t s, std::uint16_t k) {
    return static_cast<std::uint8_t>((std::uint32_t{s} * std::uint32_t{k}) >> 16);
}

VISTREL_BODY void boxColumns16Body(const std::uint32_t* src, std::uint32_t* dst, int w, int h, int r, std::uint16_t* sums,
                                   std::size_t from = 0) {
    const std::uint16_t scale = factor16(boxFactor(r));
    const std::size_t n = static_cast<std::size_t>(w) * 4;
    if (from >= n) return;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(src);
    auto row = [&](int y) { return bytes + static_cast<std::size_t>(std::clamp(y, 0, h - 1)) * n; };
    std::fill(sums + from, sums + n, static_cast<std::uint16_t>(r));
    for (int k = -r; k <= r; ++k) {
        const std::uint8_t* in = row(k);
        for (std::size_t i = from; i < n; ++i) sums[i] = static_cast<std::uint16_t>(sums[i] + in[i]);
    }
    // The row out and the step in one loop: the rows of a strip's transposed copy are short
    // (64 bytes), so a loop's start costs as much as its work.
    for (int y = 0; y < h; ++y) {
        std::uint8_t* __restrict out = reinterpret_cast<std::uint8_t*>(dst) + static_cast<std::size_t>(y) * n;
        const std::uint8_t* __restrict add = row(y + r + 1);
        const std::uint8_t* __restrict sub = row(y - r);
        std::uint16_t* __restrict sum = sums;
        for (std::size_t i = from; i < n; ++i) {
            out[i] = boxMean(sum[i], scale);
            sum[i] = static_cast<std::uint16_t>(sum[i] + add[i] - sub[i]);
        }
    }
}

// The 16-bit box blur streamed a row at a time (BoxStream): the sums' start, their step
// (sums += add − sub) and a row out of them, with boxColumns16Body's arithmetic.
VISTREL_BODY void addBytesBody(std::uint16_t* sums, const std::uint8_t* in, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) sums[i] = static_cast<std::uint16_t>(sums[i] + in[i]);
}

// With `keepAlpha` the row out is a frame's row whose alpha bytes stay as they are.
VISTREL_BODY void boxRowBody(const std::uint16_t* sums, std::uint32_t factor, std::uint8_t* out, std::size_t n, bool keepAlpha) {
    const std::uint16_t scale = factor16(factor);
    if (!keepAlpha) {
        for (std::size_t i = 0; i < n; ++i) out[i] = boxMean(sums[i], scale);
        return;
    }
    for (std::size_t j0 = 0; j0 < n; j0 += kStretch)
        intoFrameRow(out + j0, std::min(kStretch, n - j0), [&](std::size_t j) { return boxMean(sums[j0 + j], scale); });
}

// The step and the row out of the stepped sums in one walk.
VISTREL_BODY void boxStepBody(std::uint16_t* sums, const std::uint8_t* add, const std::uint8_t* sub, std::uint32_t scale,
                              std::uint8_t* out, std::size_t n, bool keepAlpha) {
    for (std::size_t i = 0; i < n; ++i) sums[i] = static_cast<std::uint16_t>(sums[i] + add[i] - sub[i]);
    boxRowBody(sums, scale, out, n, keepAlpha);
}

#ifdef VISTREL_AVX2_ROAD
// The means of 16 sums: boxMean.
VISTREL_AVX2 inline __m256i roundedScale(__m256i v, __m256i k) { return _mm256_mulhi_epu16(v, k); }

// Sixteen bytes widened to 16-bit lanes.
VISTREL_AVX2 inline __m256i wide(const std::uint8_t* at) { return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))); }

// L · 32 bytes of boxColumns16Body's rows, down the whole height with the sums in 2L
// registers. Two groups (64 bytes) fill whole cache lines, so each line of `dst` is written
// once and the edge arithmetic of a row is shared.
template <int L>
VISTREL_AVX2 inline void boxColumnGroupsAvx2(const std::uint8_t* bytes, std::uint8_t* outBytes, std::size_t j, std::size_t n, int h,
                                             int r, __m256i k) {
    auto row = [&](int y) { return bytes + static_cast<std::size_t>(std::clamp(y, 0, h - 1)) * n + j; };
    __m256i s[2 * L];
    for (auto& v : s) v = _mm256_set1_epi16(static_cast<short>(r));
    for (int i = -r; i <= r; ++i) {
        const std::uint8_t* in = row(i);
        for (int l = 0; l < 2 * L; ++l) s[l] = _mm256_add_epi16(s[l], wide(in + 16 * l));
    }
    std::uint8_t* out = outBytes + j;
    for (int y = 0; y < h; ++y, out += n) {
        for (int l = 0; l < L; ++l) {
            // packus works per 128-bit lane: put the lanes back in order.
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(roundedScale(s[2 * l], k), roundedScale(s[2 * l + 1], k)),
                                                            _MM_SHUFFLE(3, 1, 2, 0));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * l), packed);
        }
        const std::uint8_t* add = row(y + r + 1);
        const std::uint8_t* sub = row(y - r);
        for (int l = 0; l < 2 * L; ++l) s[l] = _mm256_sub_epi16(_mm256_add_epi16(s[l], wide(add + 16 * l)), wide(sub + 16 * l));
    }
}

// boxColumns16Body 64 (then 32) bytes of a row at a time.
VISTREL_AVX2 void boxColumns16Avx2(const std::uint32_t* src, std::uint32_t* dst, int w, int h, int r, std::uint16_t* sums) {
    const std::uint32_t scale = boxFactor(r);
    const __m256i k = _mm256_set1_epi16(static_cast<short>(scale));
    const std::size_t n = static_cast<std::size_t>(w) * 4;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(src);
    auto* outBytes = reinterpret_cast<std::uint8_t*>(dst);
    std::size_t j = 0;
    for (; j + 64 <= n; j += 64) boxColumnGroupsAvx2<2>(bytes, outBytes, j, n, h, r, k);
    for (; j + 32 <= n; j += 32) boxColumnGroupsAvx2<1>(bytes, outBytes, j, n, h, r, k);
    boxColumns16Body(src, dst, w, h, r, sums, j);
}

// 32 means packed into bytes and stored, over the alpha bytes of `out` when kKeep.
template <bool kKeep>
VISTREL_AVX2 inline void storeMeans(__m256i a, __m256i b, __m256i k, std::uint8_t* out) {
    // packus works per 128-bit lane: put the lanes back in order.
    __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(roundedScale(a, k), roundedScale(b, k)), _MM_SHUFFLE(3, 1, 2, 0));
    auto* at = reinterpret_cast<__m256i*>(out);
    if constexpr (kKeep) packed = _mm256_blendv_epi8(packed, _mm256_loadu_si256(at), _mm256_set1_epi32(static_cast<int>(kAlpha)));
    _mm256_storeu_si256(at, packed);
}

template <bool kKeep>
VISTREL_AVX2 inline std::size_t boxRowLoop(const std::uint16_t* sums, __m256i k, std::uint8_t* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32)
        storeMeans<kKeep>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + i)),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + i + 16)), k, out + i);
    return i;
}

VISTREL_AVX2 void boxRowAvx2(const std::uint16_t* sums, std::uint32_t scale, std::uint8_t* out, std::size_t n, bool keepAlpha) {
    const __m256i k = _mm256_set1_epi16(static_cast<short>(scale));
    const std::size_t i = keepAlpha ? boxRowLoop<true>(sums, k, out, n) : boxRowLoop<false>(sums, k, out, n);
    boxRowBody(sums + i, scale, out + i, n - i, keepAlpha);
}

template <bool kKeep>
VISTREL_AVX2 inline std::size_t boxStepLoop(std::uint16_t* sums, const std::uint8_t* add, const std::uint8_t* sub, __m256i k,
                                            std::uint8_t* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        auto* at = reinterpret_cast<__m256i*>(sums + i);
        const __m256i a = _mm256_sub_epi16(_mm256_add_epi16(_mm256_loadu_si256(at), wide(add + i)), wide(sub + i));
        const __m256i b = _mm256_sub_epi16(_mm256_add_epi16(_mm256_loadu_si256(at + 1), wide(add + i + 16)), wide(sub + i + 16));
        _mm256_storeu_si256(at, a);
        _mm256_storeu_si256(at + 1, b);
        storeMeans<kKeep>(a, b, k, out + i);
    }
    return i;
}

VISTREL_AVX2 void boxStepAvx2(std::uint16_t* sums, const std::uint8_t* add, const std::uint8_t* sub, std::uint32_t scale,
                              std::uint8_t* out, std::size_t n, bool keepAlpha) {
    const __m256i k = _mm256_set1_epi16(static_cast<short>(scale));
    const std::size_t i = keepAlpha ? boxStepLoop<true>(sums, add, sub, k, out, n) : boxStepLoop<false>(sums, add, sub, k, out, n);
    boxStepBody(sums + i, add + i, sub + i, scale, out + i, n - i, keepAlpha);
}
#endif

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

// The row widened once into `wide`: (w + 2 · radius) pixels of four values v << 8, the
// edge pixels repeated `radius` times on each side, so that no tap needs a clamp.
VISTREL_BODY void widenRowBody(const std::uint32_t* row, int w, int radius, std::uint16_t* wide) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(row);
    const std::size_t n = static_cast<std::size_t>(w) * 4, side = static_cast<std::size_t>(radius) * 4;
    std::uint16_t* at = wide + side; // pixel 0
    for (std::size_t i = 0; i < n; ++i) at[i] = static_cast<std::uint16_t>(bytes[i] << 8);
    for (std::size_t i = 0; i < side; ++i) {
        wide[i] = at[i & 3];
        at[n + i] = at[n - 4 + (i & 3)];
    }
}

// Σ highHalf(tap_i[j], k_i) over the taps into `sums[j]` (plus `bias`), j < m: the first
// three taps set the sums, the others are added two at a time, so each pass over the sums
// does the work of two taps or three. Plain loops of 16-bit multiply-highs that the
// compiler vectorises on any processor; the sums wrap like the vector road's.
template <typename Tap>
VISTREL_BODY void tapSums(std::uint16_t* __restrict sums, std::size_t m, const std::uint16_t* weights, int taps, std::uint16_t bias,
                          Tap tap) {
    int i = 0;
    if (taps >= 3) {
        const std::uint16_t *__restrict a = tap(0), *__restrict b = tap(1), *__restrict c = tap(2);
        const std::uint16_t ka = weights[0], kb = weights[1], kc = weights[2];
        for (std::size_t j = 0; j < m; ++j)
            sums[j] = static_cast<std::uint16_t>(bias + highHalf(a[j], ka) + highHalf(b[j], kb) + highHalf(c[j], kc));
        i = 3;
    } else {
        std::fill(sums, sums + m, bias);
    }
    for (; i + 1 < taps; i += 2) {
        const std::uint16_t *__restrict a = tap(i), *__restrict b = tap(i + 1);
        const std::uint16_t ka = weights[i], kb = weights[i + 1];
        for (std::size_t j = 0; j < m; ++j) sums[j] = static_cast<std::uint16_t>(sums[j] + highHalf(a[j], ka) + highHalf(b[j], kb));
    }
    if (i < taps) {
        const std::uint16_t* __restrict a = tap(i);
        const std::uint16_t ka = weights[i];
        for (std::size_t j = 0; j < m; ++j) sums[j] = static_cast<std::uint16_t>(sums[j] + highHalf(a[j], ka));
    }
}

// The same sums as gaussAcrossBody on a widened row, a stretch of it at a time.
VISTREL_BODY void gaussAcrossWideBody(const std::uint16_t* wide, std::size_t n, std::uint16_t* out, const std::uint16_t* weights,
                                      int radius) {
    for (std::size_t j0 = 0; j0 < n; j0 += kStretch)
        tapSums(out + j0, std::min(kStretch, n - j0), weights, 2 * radius + 1, 0,
                [&](int i) { return wide + j0 + static_cast<std::size_t>(i) * 4; });
}

// One row down from `taps` rows across into a frame's row, whose alpha bytes stay; `sums`
// is a row of scratch.
VISTREL_BODY void gaussDownBody(const std::uint16_t* const* rows, const std::uint16_t* weights, int taps, std::uint16_t* sums,
                                std::uint8_t* out, std::size_t n, std::uint16_t bias) {
    for (std::size_t j0 = 0; j0 < n; j0 += kStretch) {
        const std::size_t m = std::min(kStretch, n - j0);
        std::uint16_t* s = sums + j0;
        tapSums(s, m, weights, taps, bias, [&](int i) { return rows[i] + j0; });
        intoFrameRow(out + j0, m, [&](std::size_t j) { return static_cast<std::uint8_t>(s[j] >> 8); });
    }
}

#ifdef VISTREL_AVX2_ROAD
// 4 · L pixels of a widened row across, every tap summed in L registers.
template <int L>
VISTREL_AVX2 inline void gaussAcrossBlock(const std::uint16_t* at, std::uint16_t* out, const std::uint16_t* weights, int radius, int x) {
    __m256i acc[L];
    for (auto& v : acc) v = _mm256_setzero_si256();
    const std::uint16_t* from = at + static_cast<std::ptrdiff_t>(x - radius) * 4;
    for (int i = 0; i <= 2 * radius; ++i, from += 4) {
        const __m256i k = _mm256_set1_epi16(static_cast<short>(weights[i]));
        for (int l = 0; l < L; ++l)
            acc[l] = _mm256_add_epi16(acc[l], _mm256_mulhi_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 16 * l)), k));
    }
    for (int l = 0; l < L; ++l)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + static_cast<std::size_t>(x) * 4 + 16 * static_cast<std::size_t>(l)), acc[l]);
}

// Sixteen values at a time, every tap summed in a register (the same sums as the bodies).
// The row is first widened once into `wide`, (w + 2 · radius) pixels of four values v << 8
// with the edges repeated, so that a tap is a load and a multiply.
VISTREL_AVX2 void gaussAcrossAvx2(const std::uint32_t* row, int w, std::uint16_t* out, const std::uint16_t* weights, int radius,
                                  std::uint16_t* wide) {
    const __m256i zero = _mm256_setzero_si256();
    auto widenOne = [&](int x, std::uint16_t* to) {
        const std::uint32_t p = row[std::clamp(x, 0, w - 1)];
        for (int c = 0; c < 4; ++c) to[c] = static_cast<std::uint16_t>(((p >> (8 * c)) & 0xFF) << 8);
    };
    std::uint16_t* at = wide + static_cast<std::size_t>(radius) * 4; // pixel 0
    for (int x = -radius; x < 0; ++x) widenOne(x, at + static_cast<std::ptrdiff_t>(x) * 4);
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        const __m256i low = _mm256_unpacklo_epi8(zero, v), high = _mm256_unpackhi_epi8(zero, v);
        // unpack works per 128-bit lane: put the pixels back in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + static_cast<std::size_t>(x) * 4), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + static_cast<std::size_t>(x) * 4 + 16), _mm256_permute2x128_si256(low, high, 0x31));
    }
    for (; x < w + radius; ++x) widenOne(x, at + static_cast<std::size_t>(x) * 4);
    x = 0;
    for (; x + 32 <= w; x += 32) gaussAcrossBlock<8>(at, out, weights, radius, x);
    for (; x + 4 <= w; x += 4) gaussAcrossBlock<1>(at, out, weights, radius, x);
    gaussAcrossBody(row, w, out, weights, radius, x);
}

// 32 · L values of a row down, every tap summed in 2L registers: the tap's row and weight
// are fetched once for all of them.
template <int L>
VISTREL_AVX2 inline void gaussDownBlock(const std::uint16_t* const* rows, const std::uint16_t* weights, int taps, std::uint8_t* out,
                                        std::size_t j, std::uint16_t bias) {
    __m256i acc[2 * L];
    for (auto& v : acc) v = _mm256_set1_epi16(static_cast<short>(bias));
    for (int i = 0; i < taps; ++i) {
        const __m256i k = _mm256_set1_epi16(static_cast<short>(weights[i]));
        const std::uint16_t* in = rows[i] + j;
        for (int l = 0; l < 2 * L; ++l)
            acc[l] = _mm256_add_epi16(acc[l], _mm256_mulhi_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 16 * l)), k));
    }
    for (int l = 0; l < L; ++l) {
        // packus works per 128-bit lane: put the lanes back in order.
        const __m256i packed = _mm256_permute4x64_epi64(
            _mm256_packus_epi16(_mm256_srli_epi16(acc[2 * l], 8), _mm256_srli_epi16(acc[2 * l + 1], 8)), _MM_SHUFFLE(3, 1, 2, 0));
        auto* at = reinterpret_cast<__m256i*>(out + j + 32 * static_cast<std::size_t>(l));
        _mm256_storeu_si256(at, _mm256_blendv_epi8(packed, _mm256_loadu_si256(at), _mm256_set1_epi32(static_cast<int>(kAlpha))));
    }
}

VISTREL_AVX2 void gaussDownAvx2(const std::uint16_t* const* rows, const std::uint16_t* weights, int taps, std::uint16_t* sums,
                                std::uint8_t* out, std::size_t n, std::uint16_t bias) {
    std::size_t j = 0;
    for (; j + 128 <= n; j += 128) gaussDownBlock<4>(rows, weights, taps, out, j, bias);
    for (; j + 32 <= n; j += 32) gaussDownBlock<1>(rows, weights, taps, out, j, bias);
    if (j == n) return;
    std::vector<const std::uint16_t*> rest(rows, rows + taps);
    for (auto& r : rest) r += j;
    gaussDownBody(rest.data(), weights, taps, sums, out + j, n - j, bias);
}
#endif

#define VISTREL_ROAD(attr, suffix)                                                                                  \
    attr void boxColumns##suffix(const std::uint32_t* s, std::uint32_t* d, int w, int h, int r, std::uint32_t* t) { \
        boxColumnsBody(s, d, w, h, r, t);                                                                           \
    }                                                                                                               \
    attr void addBytes##suffix(std::uint16_t* s, const std::uint8_t* r, std::size_t n) { addBytesBody(s, r, n); }    \
    attr void addRow##suffix(std::uint16_t* s, const std::uint32_t* r, std::size_t n) { addRowBody(s, r, n); }

VISTREL_ROAD(, Portable)
void boxColumns16Portable(const std::uint32_t* s, std::uint32_t* d, int w, int h, int r, std::uint16_t* t) {
    boxColumns16Body(s, d, w, h, r, t);
}
void transposePortable(const std::uint32_t* s, std::uint32_t* d, int w, int h) { transposeBody(s, d, w, h); }
void boxRowPortable(const std::uint16_t* s, std::uint32_t k, std::uint8_t* o, std::size_t n, bool keep) { boxRowBody(s, k, o, n, keep); }
void boxStepPortable(std::uint16_t* s, const std::uint8_t* a, const std::uint8_t* b, std::uint32_t k, std::uint8_t* o, std::size_t n,
                     bool keep) {
    boxStepBody(s, a, b, k, o, n, keep);
}
void gaussAcrossPortable(const std::uint32_t* p, int w, std::uint16_t* o, const std::uint16_t* k, int r, std::uint16_t* wide) {
    widenRowBody(p, w, r, wide);
    gaussAcrossWideBody(wide, static_cast<std::size_t>(w) * 4, o, k, r);
}
void gaussDownPortable(const std::uint16_t* const* r, const std::uint16_t* k, int t, std::uint16_t* s, std::uint8_t* o,
                       std::size_t n, std::uint16_t b) {
    gaussDownBody(r, k, t, s, o, n, b);
}
#ifdef VISTREL_AVX2_ROAD
VISTREL_ROAD(VISTREL_AVX2, Avx2)
#endif
#undef VISTREL_ROAD

} // namespace vistrel::filter_rows
