#include "core/pictures/image_filter.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>

#include "core/common/clamp01.hpp"
#include "core/pictures/filter_rows.hpp"

namespace vistrel {

namespace filter_rows {

constexpr RowKernels kPortable{affinePortable, lutRowsPortable, rowsOfPlanePortable, lumaRowPortable, sharpenRowPortable,
                               boxColumnsPortable, boxColumns16Portable, addBytesPortable, boxStepPortable, boxRowPortable,
                               addRowPortable, emitSmallPortable,
                               transposePortable, spreadRowPortable, blendRowsPortable, gaussAcrossPortable, gaussDownPortable};
#ifdef VISTREL_AVX2_ROAD
constexpr RowKernels kAvx2{affineAvx2, lutRowsAvx2, rowsOfPlaneAvx2, lumaRowAvx2, sharpenRowAvx2, boxColumnsAvx2,
                           boxColumns16Avx2, addBytesAvx2, boxStepAvx2, boxRowAvx2, addRowAvx2, emitSmallAvx2, transposeAvx2, spreadRowAvx2, blendRowsAvx2, gaussAcrossAvx2, gaussDownAvx2};
#endif

bool processorHasAvx2() {
#ifdef VISTREL_AVX2_ROAD
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

const RowKernels& rowKernels(bool avx2) {
#ifdef VISTREL_AVX2_ROAD
    if (avx2) return kAvx2;
#endif
    (void)avx2;
    return kPortable;
}

} // namespace filter_rows

using namespace filter_rows;

namespace {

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
            // Interpolated codes are at most 1023 · 255.
            map.bounded = true;
            for (std::size_t r = 0; r < 3; ++r) {
                double most = std::abs(static_cast<double>(map.b[r]));
                for (std::size_t c = 0; c < 3; ++c) most += std::abs(static_cast<double>(map.a[r * 3 + c])) * 1023.0 * 255.0;
                map.bounded = map.bounded && most < 0x1p30;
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
                pos = static_cast<float>(clamp01(t) * (n - 1));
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

struct SharpenStage final : ImageFilter::Stage {
    explicit SharpenStage(const RowKernels& k) : Stage(k, Kind::sharpen) {}
    float amount = 0;

    void run(Image& image, ImageFilter::Scratch& s) const override { runFused(image, s, nullptr, nullptr); }

    // With `colour`, each row is coloured just before it is first read; with `reducer`,
    // the sharpened rows also go to the blur's reduction (the blur then overwrites the
    // frame's colours, keeping its alpha, which neither step changes). One pass over the
    // frame either way.
    void runFused(Image& image, ImageFilter::Scratch& s, const ColorStage* colour, Reducer* reducer) const {
        const int w = image.width, h = image.height;
        const std::size_t sw = static_cast<std::size_t>(w);
        // Three rows of luma and of luma blurred across, by row number modulo 3; each row is
        // read before it is overwritten, so the frame is sharpened in place.
        float* buffers = sized(s.floats, 6 * sw);
        auto luma = [&](int y) { return buffers + static_cast<std::size_t>(y % 3) * sw; };
        auto across = [&](int y) { return buffers + (3 + static_cast<std::size_t>(y % 3)) * sw; };
        auto frameRow = [&](int y) { return image.pixels.data() + static_cast<std::size_t>(y) * sw; };
        auto row = frameRow;
        auto bringIn = [&](int y) {
            std::uint32_t* r = row(y);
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

struct BlurStage final : ImageFilter::Stage {
    explicit BlurStage(const RowKernels& k) : Stage(k, Kind::blur) {}
    // The largest box radius whose sums fit 16 bits (255 · 255 + 127 < 65536); blurs up to
    // the largest σ (kMaxBlurRadius) never need more.
    static constexpr int kMaxRadius16 = 127;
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
    // kStrip rows are blurred across (a transposed copy of the strip, boxes down it), go
    // transposed back into the ring of the first box down the frame, and then row by row
    // through the boxes down, streamed; the last box writes its rows into the frame under
    // its alpha. A row is written only after every strip it could be read from was taken in.
    // `colour`, if any, is drawn on each strip as it is taken in.
    void runFull(Image& image, ImageFilter::Scratch& s, const ColorStage* colour) const {
        constexpr int kStrip = 16;
        const int w = image.width, h = image.height;
        const std::size_t fw = static_cast<std::size_t>(w), n = fw * 4;
        std::array<int, 3> radii{};
        int boxes = 0;
        for (int r : boxRadii(sigma))
            if (r > 0) radii[static_cast<std::size_t>(boxes++)] = r;
        if (boxes == 0) { // not from σ 1.5 up; drawn as it is, for safety
            if (colour) colour->runOn(image.pixels.data(), fw * static_cast<std::size_t>(h));
            return;
        }
        const std::size_t stripCount = fw * kStrip;
        // The first box down takes a whole strip at a time into its ring; the others a row.
        auto ahead = [](int b) { return b == 0 ? kStrip : 1; };
        std::size_t streamBytes = 0;
        for (int b = 0; b < boxes; ++b) streamBytes += BoxStream::bytesFor(radii[static_cast<std::size_t>(b)], ahead(b), n);
        std::uint32_t* words = sized(s.words, 2 * stripCount + 3 * n / 2 + (streamBytes + 3) / 4);
        std::uint32_t* tile = words;                   // the strip transposed
        std::uint32_t* turn = tile + stripCount;       // the boxes' other buffer
        auto* sums = reinterpret_cast<std::uint16_t*>(turn + stripCount); // 3 · n: a row of sums a box
        auto* memory = reinterpret_cast<std::uint8_t*>(sums + 3 * n);
        auto* acrossSums = reinterpret_cast<std::uint16_t*>(sized(s.more, static_cast<std::size_t>(std::max(w, kStrip)) * 4));
        std::array<BoxStream, 3> down;
        for (int b = 0; b < boxes; ++b) {
            const auto i = static_cast<std::size_t>(b);
            down[i].start(kernels, radii[i], ahead(b), h, n, memory, sums + i * n);
            memory += BoxStream::bytesFor(radii[i], ahead(b), n);
        }
        down[static_cast<std::size_t>(boxes - 1)].intoFrame = true;
        // Box b's row has been written into its slot: its outputs go into box b + 1's slot,
        // the last box's into the frame, under its alpha.
        std::function<void(int)> taken = [&](int b) {
            auto& box = down[static_cast<std::size_t>(b)];
            if (b + 1 < boxes) {
                auto& next = down[static_cast<std::size_t>(b + 1)];
                box.taken([&](int) { return next.slot(); }, [&, b](int) { taken(b + 1); });
            } else {
                box.taken([&](int y) { return reinterpret_cast<std::uint8_t*>(image.pixels.data() + static_cast<std::size_t>(y) * fw); },
                          [](int) {});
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
            kernels.transpose(from, reinterpret_cast<std::uint32_t*>(down[0].slot()), rows, w);
            for (int k = 0; k < rows; ++k) taken(0);
        }
    }

    // Below this σ the blur is the Gaussian kernel itself (see gaussAcrossBody).
    static constexpr double kDirectBelow = 1.5;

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
        std::uint16_t* across = sized(s.gauss, (ring + 2) * n + static_cast<std::size_t>(2 * radius) * 4);
        std::uint16_t* sums = across + ring * n;
        std::uint16_t* wide = sums + n; // the row being blurred across, widened
        std::vector<const std::uint16_t*> rows(ring);
        auto frameRow = [&](int y) { return pixels + static_cast<std::size_t>(y) * fw; };
        auto acrossRow = [&](int y) { return across + static_cast<std::size_t>(y % taps) * n; };
        auto bringIn = [&](int y) {
            std::uint32_t* row = frameRow(y);
            if (colour) colour->runOn(row, fw);
            kernels.gaussAcross(row, w, acrossRow(y), weights.data(), radius, wide);
        };
        const auto bias = static_cast<std::uint16_t>(128 + taps);
        int ready = 0; // rows blurred across so far
        for (int y = 0; y < h; ++y) {
            for (; ready < std::min(y + radius + 1, h); ++ready) bringIn(ready);
            for (int i = 0; i < taps; ++i) rows[static_cast<std::size_t>(i)] = acrossRow(std::clamp(y + i - radius, 0, h - 1));
            kernels.gaussDown(rows.data(), weights.data(), taps, sums, reinterpret_cast<std::uint8_t*>(frameRow(y)), n, bias);
        }
    }

    // The colour and sharpen stages just before, if any, hand their rows straight to the
    // reduction when there is one.
    void runFused(Image& image, ImageFilter::Scratch& s, const ColorStage* colour, const SharpenStage* sharpen) const {
        const int w = image.width, h = image.height;
        // A wide blur is drawn on a smaller copy and scaled back: at σ ≥ 5 per level the
        // reduction is far below what the eye can tell apart, and the work drops fourfold
        // per level.
        const int levels = blurHalvings(sigma, w, h);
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
            // Coloured in place: the blur overwrites the colours anyway.
            for (int y = 0; y < h; ++y) {
                std::uint32_t* row = image.pixels.data() + static_cast<std::size_t>(y) * fw;
                colour->runOn(row, fw);
                reducer.feed(row);
            }
        } else {
            for (int y = 0; y < h; ++y) reducer.feed(image.pixels.data() + static_cast<std::size_t>(y) * fw);
        }
        boxesDown(across, tmp, sums, sh, sw, sg);
        kernels.transpose(across, small, sh, sw);
        boxesDown(small, tmp, sums, sw, sh, sg);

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
    const RowKernels& kernels = rowKernels(avx2_);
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
