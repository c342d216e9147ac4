// The sharpen pass's loops.

#include "core/pictures/filter_rows.hpp"

#include <algorithm>
#include <cmath>

namespace vistrel::filter_rows {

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

void lumaRowPortable(const std::uint32_t* px, float* l, float* a, int w) { lumaRowBody(px, l, a, w); }

#ifdef VISTREL_AVX2_ROAD
VISTREL_AVX2 void lumaRowAvx2(const std::uint32_t* px, float* l, float* a, int w) { lumaRowBody(px, l, a, w); }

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

} // namespace vistrel::filter_rows
