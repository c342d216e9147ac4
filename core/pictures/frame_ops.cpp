/*
 * Scales 32-bit frames, blackens rectangles in them and blends a cursor over them, writing opaque
 * pixels throughout. Scaling checks its input, halves the source repeatedly while it is at least
 * twice the target on both sides, then copies or interpolates the remainder. The halvings
 * alternate between two scratch images, and each row goes through a kernel picked for the
 * processor. Blackening and cursor drawing derive their scale from the frame's size over the
 * source's, so they belong after scaling, on the frame it produced.
 */
#include "core/pictures/frame_ops.hpp"

#include <algorithm>
#include <cmath>

#include "core/pictures/filter_rows.hpp"

namespace vistrel {

namespace {

// One row of 2 × 2 block averages, output pixels `from` … out.width − 1, from rows r0 and
// r1 of a source `w` wide (an odd last column repeats); opaque.
inline __attribute__((always_inline)) void halveRowBody(const std::uint32_t* r0, const std::uint32_t* r1, std::uint32_t* o,
                                                        int outWidth, int w, int from) {
    for (int x = from; x < outWidth; ++x) {
        // For w = 5 the third output pixel has x0 = 4 and x1 = min(5, 4) = 4, so the last column
        // is counted twice instead of reading past the row.
        const int x0 = 2 * x, x1 = std::min(2 * x + 1, w - 1);
        const std::uint32_t a = r0[x0], b = r0[x1], c = r1[x0], d = r1[x1];
        // Two channels at a time in one word: 0x00RR00BB and 0x0000GG00 lanes.
        const std::uint32_t rb = ((a & 0xFF00FFu) + (b & 0xFF00FFu) + (c & 0xFF00FFu) + (d & 0xFF00FFu) + 0x20002u) >> 2;
        // 0x200 is the rounding 2 placed in green's lane, as 0x20002 is for red and blue. A lane
        // reaches at most 4 · 255 + 2 = 1022, ten bits, so no sum carries into the next lane.
        const std::uint32_t g = ((a & 0xFF00u) + (b & 0xFF00u) + (c & 0xFF00u) + (d & 0xFF00u) + 0x200u) >> 2;
        // The shift drops each lane's two remainder bits into the space below it; the masks clear
        // them before the lanes are joined.
        o[x] = 0xFF000000u | (rb & 0xFF00FFu) | (g & 0xFF00u);
    }
}

void halveRowPortable(const std::uint32_t* r0, const std::uint32_t* r1, std::uint32_t* o, int outWidth, int w) {
    halveRowBody(r0, r1, o, outWidth, w, 0);
}

#ifdef VISTREL_AVX2_ROAD
// Eight output pixels a step: the same channel of each pair of pixels brought side by side,
// pairs summed by a multiply-add with ones, the two rows added; the same rounding as
// halveRowBody ((a + b + c + d + 2) >> 2 a channel).
VISTREL_AVX2 inline __m256i pairSums(const std::uint32_t* r0, const std::uint32_t* r1) {
    const __m256i pairs = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, //
                                           0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m256i ones = _mm256_set1_epi8(1);
    // maddubs reads its first operand as unsigned and its second as signed, so the pixels must
    // come first: swapped, bytes from 128 up would count as negative. A pair sums to at most 510,
    // far from saturating.
    const __m256i a = _mm256_maddubs_epi16(_mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0)), pairs), ones);
    const __m256i b = _mm256_maddubs_epi16(_mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1)), pairs), ones);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(a, b), _mm256_set1_epi16(2)), 2);
}

VISTREL_AVX2 void halveRowAvx2(const std::uint32_t* r0, const std::uint32_t* r1, std::uint32_t* o, int outWidth, int w) {
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    int x = 0;
    // A step reads 16 source pixels and writes 8, so both ends need a bound. With w = 15 the
    // output is 8 wide and passes the first test, but the second stops a read of one pixel past
    // the row.
    for (; x + 8 <= outWidth && 2 * x + 16 <= w; x += 8) {
        const std::size_t at = static_cast<std::size_t>(2 * x);
        const __m256i first = pairSums(r0 + at, r1 + at), second = pairSums(r0 + at + 8, r1 + at + 8);
        // packus works per 128-bit lane: put the pairs of pixels back in order.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), _MM_SHUFFLE(3, 1, 2, 0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + x), _mm256_or_si256(bytes, alpha));
    }
    // Finishes from the x where the vector loop stopped, which is the whole row if it never ran;
    // the repeated odd column is handled here.
    halveRowBody(r0, r1, o, outWidth, w, x);
}
#endif

// 2 × 2 block averages of `in` into `out` (opaque); an odd last row or column repeats.
void halveInto(const PixelRows& in, Image& out) {
    const int w = in.width, h = in.height;
    out.width = (w + 1) / 2;
    out.height = (h + 1) / 2;
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    auto* halveRow = &halveRowPortable;
#ifdef VISTREL_AVX2_ROAD
    if (filter_rows::processorHasAvx2()) halveRow = &halveRowAvx2;
#endif
    for (int y = 0; y < out.height; ++y) {
        const std::uint32_t* r0 = in.pixels + static_cast<std::size_t>(2 * y) * in.stride;
        // With h = 5 the last output row pairs source row 4 with itself.
        const std::uint32_t* r1 = in.pixels + static_cast<std::size_t>(std::min(2 * y + 1, h - 1)) * in.stride;
        halveRow(r0, r1, out.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width), out.width, w);
    }
}

// A view without ownership: it holds until the image's pixels are resized or destroyed.
PixelRows rowsOf(const Image& image) {
    return {image.pixels.data(), image.width, image.height, static_cast<std::size_t>(image.width)};
}

// The target must already have the source's size. Rows are copied one by one because the source's
// stride may exceed its width.
void copyOpaque(const PixelRows& source, Image& target) {
    for (int y = 0; y < source.height; ++y) {
        const std::uint32_t* in = source.pixels + static_cast<std::size_t>(y) * source.stride;
        std::uint32_t* out = target.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(target.width);
        for (int x = 0; x < source.width; ++x) out[x] = in[x] | 0xFF000000u;
    }
}

} // namespace

// An image whose pixel count disagrees with its sides is replaced by empty rows, which the other
// overload turns into a black frame.
void scaleInto(const Image& source, Image& target, int w, int h) {
    if (source.width <= 0 || source.height <= 0 ||
        source.pixels.size() != static_cast<std::size_t>(source.width) * static_cast<std::size_t>(source.height))
        return scaleInto(PixelRows{}, target, w, h);
    scaleInto(rowsOf(source), target, w, h);
}

// `source` must not view the target's own pixels, since the target is resized before the source is
// read.
void scaleInto(const PixelRows& source, Image& target, int w, int h) {
    // Sides below 1 become 1, which also keeps the ratios further down from dividing by zero.
    w = std::max(w, 1);
    h = std::max(h, 1);
    target.width = w;
    target.height = h;
    target.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    if (!source.pixels || source.width <= 0 || source.height <= 0 || source.stride < static_cast<std::size_t>(source.width)) {
        std::fill(target.pixels.begin(), target.pixels.end(), 0xFF000000u);
        return;
    }
    if (source.width == w && source.height == h) return copyOpaque(source, target);
    // Halvings read the source's own rows (the first one straight from the owner's memory,
    // so a large source is read once and never copied whole).
    PixelRows src = source;
    Image a, b;
    // Both sides must be at least double, so a halving never undershoots the target: 2000 × 1000
    // for 400 × 300 stops at 1000 × 500, and the bilinear step does the rest.
    while (src.width >= 2 * w && src.height >= 2 * h) {
        // Writes to the scratch image that `src` is not viewing. At first `a` is empty and
        // `src.pixels` is non-null, so `a` is taken.
        Image& next = (src.pixels == a.pixels.data()) ? b : a;
        halveInto(src, next);
        src = rowsOf(next);
    }
    if (src.width == w && src.height == h) return copyOpaque(src, target);
    const int sw = src.width, sh = src.height;
    const float fx = static_cast<float>(sw) / static_cast<float>(w), fy = static_cast<float>(sh) / static_cast<float>(h);
    for (int y = 0; y < h; ++y) {
        // Doubling 2 rows to 4 gives −0.25 for the first and 1.25 for the last, clamped to 0 and
        // 1. Clamping comes before the split into row and fraction, so the fraction is never
        // negative when converted to unsigned.
        const float syf = std::clamp((static_cast<float>(y) + 0.5f) * fy - 0.5f, 0.0f, static_cast<float>(sh - 1));
        const int y0 = static_cast<int>(syf), y1 = std::min(y0 + 1, sh - 1);
        const std::uint32_t ty = static_cast<std::uint32_t>((syf - static_cast<float>(y0)) * 256.0f);
        const std::uint32_t* r0 = src.pixels + static_cast<std::size_t>(y0) * src.stride;
        const std::uint32_t* r1 = src.pixels + static_cast<std::size_t>(y1) * src.stride;
        std::uint32_t* out = target.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        for (int x = 0; x < w; ++x) {
            const float sxf = std::clamp((static_cast<float>(x) + 0.5f) * fx - 0.5f, 0.0f, static_cast<float>(sw - 1));
            const int x0 = static_cast<int>(sxf), x1 = std::min(x0 + 1, sw - 1);
            const std::uint32_t tx = static_cast<std::uint32_t>((sxf - static_cast<float>(x0)) * 256.0f);
            auto lerp = [](std::uint32_t p, std::uint32_t q, std::uint32_t t) {
                // The weights total 256, so a lane peaks at 255 · 256 = 65280 and blue cannot
                // carry into red. Values 100 and 200 with t = 64 give (19200 + 12800) >> 8 = 125.
                const std::uint32_t rb = ((p & 0xFF00FFu) * (256 - t) + (q & 0xFF00FFu) * t) >> 8;
                const std::uint32_t g = ((p & 0xFF00u) * (256 - t) + (q & 0xFF00u) * t) >> 8;
                return (rb & 0xFF00FFu) | (g & 0xFF00u);
            };
            out[x] = 0xFF000000u | lerp(lerp(r0[x0], r0[x1], tx), lerp(r1[x0], r1[x1], tx), ty);
        }
    }
}

void blackenAreas(Image& frame, Size sourceSize, const std::vector<Rect>& areas) {
    if (sourceSize.width <= 0 || sourceSize.height <= 0) return;
    const double sx = frame.width / sourceSize.width, sy = frame.height / sourceSize.height;
    for (const Rect& r : areas) {
        // Edges round outwards so partly covered pixels are blackened too: 3 to 5 at scale 0.5
        // becomes 1.5 to 2.5, hence pixels 1 and 2. An area wholly outside clamps to an empty
        // span.
        const int x0 = std::clamp(static_cast<int>(std::floor(r.minX() * sx)), 0, frame.width);
        const int x1 = std::clamp(static_cast<int>(std::ceil(r.maxX() * sx)), 0, frame.width);
        const int y0 = std::clamp(static_cast<int>(std::floor(r.minY() * sy)), 0, frame.height);
        const int y1 = std::clamp(static_cast<int>(std::ceil(r.maxY() * sy)), 0, frame.height);
        for (int y = y0; y < y1; ++y)
            std::fill_n(frame.pixels.begin() + static_cast<std::ptrdiff_t>(y) * frame.width + x0, x1 - x0, 0xFF000000u);
    }
}

void drawCursor(Image& frame, Size sourceSize, const Image& cursor, Point at) {
    if (sourceSize.width <= 0 || sourceSize.height <= 0 || cursor.width <= 0) return;
    const double sx = frame.width / sourceSize.width, sy = frame.height / sourceSize.height;
    const int cw = std::max(1, static_cast<int>(std::lround(cursor.width * sx)));
    const int ch = std::max(1, static_cast<int>(std::lround(cursor.height * sy)));
    // floor keeps positions left of or above the frame negative: −0.5 becomes −1, where a plain
    // cast would give 0 and shift the cursor.
    const int ox = static_cast<int>(std::floor(at.x * sx)), oy = static_cast<int>(std::floor(at.y * sy));
    for (int y = 0; y < ch; ++y) {
        const int fy = oy + y;
        // Clipping skips single rows and columns, so a cursor hanging over an edge still shows its
        // visible part.
        if (fy < 0 || fy >= frame.height) continue;
        const int cy = std::min(cursor.height - 1, y * cursor.height / ch);
        for (int x = 0; x < cw; ++x) {
            const int fx = ox + x;
            if (fx < 0 || fx >= frame.width) continue;
            const int cx = std::min(cursor.width - 1, x * cursor.width / cw);
            const std::uint32_t c = cursor.at(cx, cy);
            const std::uint32_t alpha = c >> 24;
            if (alpha == 0) continue;
            std::uint32_t& d = frame.at(fx, fy);
            // The cursor's colour already carries its alpha, so just the frame's share is scaled:
            // s = 100, alpha = 128 and t = 200 give 100 + 99 = 199. The cap stops a colour larger
            // than its alpha from spilling into the neighbouring channel.
            auto mix = [&](int shift) {
                const std::uint32_t s = (c >> shift) & 0xFF, t = (d >> shift) & 0xFF;
                return std::min<std::uint32_t>(255, s + t * (255 - alpha) / 255);
            };
            d = 0xFF000000u | (mix(16) << 16) | (mix(8) << 8) | mix(0);
        }
    }
}

} // namespace vistrel
