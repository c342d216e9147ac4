#include "core/pictures/image_filter.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace vistrel {

namespace {

// Four floats the compiler keeps in one SIMD register (SSE on x86, NEON on ARM).
typedef float v4f __attribute__((vector_size(16)));

constexpr float kLuma[3] = {0.2125f, 0.7154f, 0.0721f};

inline std::uint8_t toByte(float v) {
    v = v * 255.0f + 0.5f;
    if (!(v > 0.0f)) return 0; // NaN too
    if (v >= 255.0f) return 255;
    return static_cast<std::uint8_t>(v);
}

inline std::uint8_t clampByte(float v) {
    v += 0.5f;
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<std::uint8_t>(v);
}

using Matrix = std::array<float, 9>; // row-major 3 × 3

Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) m[r * 3 + c] += a[r * 3 + k] * b[k * 3 + c];
    return m;
}

Matrix saturationMatrix(double s) {
    Matrix m{};
    const float sf = static_cast<float>(s);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r * 3 + c] = (1 - sf) * kLuma[c] + (r == c ? sf : 0.0f);
    return m;
}

Matrix hueMatrix(double radians) {
    const double cs = std::cos(radians), sn = std::sin(radians), k = std::sqrt(1.0 / 3.0);
    const double t = (1 - cs) / 3;
    // Rodrigues' rotation about (1, 1, 1)/√3.
    return {static_cast<float>(cs + t),          static_cast<float>(t - k * sn), static_cast<float>(t + k * sn),
            static_cast<float>(t + k * sn),      static_cast<float>(cs + t),     static_cast<float>(t - k * sn),
            static_cast<float>(t - k * sn),      static_cast<float>(t + k * sn), static_cast<float>(cs + t)};
}

} // namespace

struct ImageFilter::Stage {
    virtual ~Stage() = default;
    virtual void run(Image& image, Scratch& scratch) const = 0;
};

namespace {

// Lookup table, colour matrix and invert in one pass over the pixels.
struct ColorStage final : ImageFilter::Stage {
    bool hasLut = false;
    int n = 0;
    std::vector<v4f> table;                      // n³ entries, red fastest
    std::array<std::int32_t, 256> offR{}, offG{}, offB{}; // entry offsets of the lower corner
    std::array<std::int32_t, 256> stepR{}, stepG{}, stepB{}; // 0 at the top edge
    std::array<float, 256> fracR{}, fracG{}, fracB{};
    bool hasMatrix = false;
    Matrix matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
    bool invert = false;

    void setLut(const CubeLUT& lut) {
        hasLut = true;
        n = lut.size;
        table.resize(static_cast<std::size_t>(n) * n * n);
        for (std::size_t i = 0; i < table.size(); ++i)
            table[i] = v4f{lut.values[i * 4], lut.values[i * 4 + 1], lut.values[i * 4 + 2], 0.0f};
        for (int v = 0; v < 256; ++v) {
            const float pos = static_cast<float>(v) * static_cast<float>(n - 1) / 255.0f;
            int i = std::min(static_cast<int>(pos), n - 1);
            float f = pos - static_cast<float>(i);
            if (i == n - 1) f = 0;
            const int step = i < n - 1 ? 1 : 0;
            offR[v] = i, stepR[v] = step, fracR[v] = f;
            offG[v] = i * n, stepG[v] = step * n, fracG[v] = f;
            offB[v] = i * n * n, stepB[v] = step * n * n, fracB[v] = f;
        }
    }

    void run(Image& image, ImageFilter::Scratch&) const override {
        const float inv255 = 1.0f / 255.0f;
        for (auto& p : image.pixels) {
            const unsigned r8 = (p >> 16) & 0xFF, g8 = (p >> 8) & 0xFF, b8 = p & 0xFF;
            float r, g, b;
            if (hasLut) {
                const v4f* t = table.data();
                const int base = offR[r8] + offG[g8] + offB[b8];
                const int dr = stepR[r8], dg = stepG[g8], db = stepB[b8];
                const float fr = fracR[r8], fg = fracG[g8], fb = fracB[b8];
                const v4f c000 = t[base], c100 = t[base + dr];
                const v4f c010 = t[base + dg], c110 = t[base + dr + dg];
                const v4f c001 = t[base + db], c101 = t[base + dr + db];
                const v4f c011 = t[base + dg + db], c111 = t[base + dr + dg + db];
                const v4f c00 = c000 + (c100 - c000) * fr, c10 = c010 + (c110 - c010) * fr;
                const v4f c01 = c001 + (c101 - c001) * fr, c11 = c011 + (c111 - c011) * fr;
                const v4f c0 = c00 + (c10 - c00) * fg, c1 = c01 + (c11 - c01) * fg;
                const v4f c = c0 + (c1 - c0) * fb;
                r = c[0], g = c[1], b = c[2];
            } else {
                r = static_cast<float>(r8) * inv255, g = static_cast<float>(g8) * inv255,
                b = static_cast<float>(b8) * inv255;
            }
            if (hasMatrix) {
                const Matrix& m = matrix;
                const float nr = m[0] * r + m[1] * g + m[2] * b;
                const float ng = m[3] * r + m[4] * g + m[5] * b;
                const float nb = m[6] * r + m[7] * g + m[8] * b;
                r = nr, g = ng, b = nb;
            }
            if (invert) r = 1 - r, g = 1 - g, b = 1 - b;
            p = (p & 0xFF000000u) | (std::uint32_t{toByte(r)} << 16) | (std::uint32_t{toByte(g)} << 8) | toByte(b);
        }
    }
};

struct SharpenStage final : ImageFilter::Stage {
    float amount = 0;

    void run(Image& image, ImageFilter::Scratch& s) const override {
        const int w = image.width, h = image.height;
        if (w <= 0 || h <= 0) return;
        const std::size_t count = image.pixels.size();
        s.a.resize(count);
        s.b.resize(count);
        float* luma = s.a.data();
        float* tmp = s.b.data();
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t p = image.pixels[i];
            luma[i] = kLuma[0] * static_cast<float>((p >> 16) & 0xFF) + kLuma[1] * static_cast<float>((p >> 8) & 0xFF) +
                      kLuma[2] * static_cast<float>(p & 0xFF);
        }
        // [1 2 1] along rows, then along columns, edges repeated.
        for (int y = 0; y < h; ++y) {
            const float* row = luma + static_cast<std::size_t>(y) * w;
            float* out = tmp + static_cast<std::size_t>(y) * w;
            for (int x = 0; x < w; ++x) {
                const float l = row[x > 0 ? x - 1 : 0], r = row[x + 1 < w ? x + 1 : w - 1];
                out[x] = (l + 2 * row[x] + r) * 0.25f;
            }
        }
        for (int y = 0; y < h; ++y) {
            const float* up = tmp + static_cast<std::size_t>(y > 0 ? y - 1 : 0) * w;
            const float* mid = tmp + static_cast<std::size_t>(y) * w;
            const float* down = tmp + static_cast<std::size_t>(y + 1 < h ? y + 1 : h - 1) * w;
            const float* l = luma + static_cast<std::size_t>(y) * w;
            std::uint32_t* px = image.pixels.data() + static_cast<std::size_t>(y) * w;
            for (int x = 0; x < w; ++x) {
                const float blurred = (up[x] + 2 * mid[x] + down[x]) * 0.25f;
                const float d = amount * (l[x] - blurred);
                const std::uint32_t p = px[x];
                px[x] = (p & 0xFF000000u) | (std::uint32_t{clampByte(static_cast<float>((p >> 16) & 0xFF) + d)} << 16) |
                        (std::uint32_t{clampByte(static_cast<float>((p >> 8) & 0xFF) + d)} << 8) |
                        clampByte(static_cast<float>(p & 0xFF) + d);
            }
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

// One box blur along rows (src → dst), edges repeated.
void boxRows(const std::uint32_t* src, std::uint32_t* dst, int w, int h, int r) {
    const std::uint32_t scale = (1u << 16) / static_cast<std::uint32_t>(2 * r + 1);
    for (int y = 0; y < h; ++y) {
        const std::uint32_t* in = src + static_cast<std::size_t>(y) * w;
        std::uint32_t* out = dst + static_cast<std::size_t>(y) * w;
        std::uint32_t sr = 0, sg = 0, sb = 0;
        for (int k = -r; k <= r; ++k) {
            const std::uint32_t p = in[std::clamp(k, 0, w - 1)];
            sr += (p >> 16) & 0xFF, sg += (p >> 8) & 0xFF, sb += p & 0xFF;
        }
        for (int x = 0; x < w; ++x) {
            out[x] = (in[x] & 0xFF000000u) | (((sr * scale + 0x8000u) >> 16) << 16) |
                     (((sg * scale + 0x8000u) >> 16) << 8) | ((sb * scale + 0x8000u) >> 16);
            const std::uint32_t add = in[std::min(x + r + 1, w - 1)], sub = in[std::max(x - r, 0)];
            sr += ((add >> 16) & 0xFF) - ((sub >> 16) & 0xFF);
            sg += ((add >> 8) & 0xFF) - ((sub >> 8) & 0xFF);
            sb += (add & 0xFF) - (sub & 0xFF);
        }
    }
}

// One box blur along columns (src → dst), a row of running sums so the walk stays
// row-major.
void boxColumns(const std::uint32_t* src, std::uint32_t* dst, int w, int h, int r, std::vector<std::int32_t>& sums) {
    const std::int32_t scale = (1 << 16) / (2 * r + 1);
    sums.assign(static_cast<std::size_t>(w) * 3, 0);
    std::int32_t* s = sums.data();
    auto addRow = [&](int y, int sign) {
        const std::uint32_t* row = src + static_cast<std::size_t>(std::clamp(y, 0, h - 1)) * w;
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = row[x];
            s[x * 3] += sign * static_cast<std::int32_t>((p >> 16) & 0xFF);
            s[x * 3 + 1] += sign * static_cast<std::int32_t>((p >> 8) & 0xFF);
            s[x * 3 + 2] += sign * static_cast<std::int32_t>(p & 0xFF);
        }
    };
    for (int k = -r; k <= r; ++k) addRow(k, 1);
    for (int y = 0; y < h; ++y) {
        const std::uint32_t* in = src + static_cast<std::size_t>(y) * w;
        std::uint32_t* out = dst + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            const auto c = [&](int i) { return static_cast<std::uint32_t>((s[x * 3 + i] * scale + 0x8000) >> 16); };
            out[x] = (in[x] & 0xFF000000u) | (c(0) << 16) | (c(1) << 8) | c(2);
        }
        addRow(y + r + 1, 1);
        addRow(y - r, -1);
    }
}

// Halves each side (rounding up), averaging 2 × 2 blocks.
void halve(const std::uint32_t* src, int w, int h, std::vector<std::uint32_t>& dst, int& dw, int& dh) {
    dw = (w + 1) / 2, dh = (h + 1) / 2;
    dst.resize(static_cast<std::size_t>(dw) * dh);
    for (int y = 0; y < dh; ++y) {
        const std::uint32_t* r0 = src + static_cast<std::size_t>(2 * y) * w;
        const std::uint32_t* r1 = src + static_cast<std::size_t>(std::min(2 * y + 1, h - 1)) * w;
        for (int x = 0; x < dw; ++x) {
            const int x0 = 2 * x, x1 = std::min(2 * x + 1, w - 1);
            const std::uint32_t a = r0[x0], b = r0[x1], c = r1[x0], d = r1[x1];
            auto avg = [&](int shift) {
                return ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF) + ((c >> shift) & 0xFF) + ((d >> shift) & 0xFF) + 2) >> 2);
            };
            dst[static_cast<std::size_t>(y) * dw + x] = 0xFF000000u | (avg(16) << 16) | (avg(8) << 8) | avg(0);
        }
    }
}

struct BlurStage final : ImageFilter::Stage {
    double sigma = 0;

    void run(Image& image, ImageFilter::Scratch& s) const override {
        const int w = image.width, h = image.height;
        if (w <= 0 || h <= 0) return;
        // A wide blur is drawn on a smaller copy and scaled back: at σ ≥ 5 per level the
        // halving is far below what the eye can tell apart, and the work drops fourfold.
        int levels = 0;
        double sg = sigma;
        while (sg >= 5 && (w >> (levels + 1)) >= 8 && (h >> (levels + 1)) >= 8) {
            sg /= 2;
            ++levels;
        }
        std::vector<std::uint32_t> small;
        const std::uint32_t* src = image.pixels.data();
        int sw = w, sh = h;
        std::vector<std::uint32_t> level;
        for (int i = 0; i < levels; ++i) {
            int nw = 0, nh = 0;
            halve(src, sw, sh, small, nw, nh);
            level.swap(small);
            src = level.data();
            sw = nw, sh = nh;
        }
        std::vector<std::uint32_t> work(src, src + static_cast<std::size_t>(sw) * sh);
        s.pixels.resize(work.size());
        for (int r : boxRadii(sg)) {
            if (r <= 0) continue;
            boxRows(work.data(), s.pixels.data(), sw, sh, r);
            boxColumns(s.pixels.data(), work.data(), sw, sh, r, s.sums);
        }
        if (levels == 0) {
            image.pixels.swap(work);
            return;
        }
        // Bilinear back to the full size, sample centres aligned.
        const float fx = static_cast<float>(sw) / static_cast<float>(w), fy = static_cast<float>(sh) / static_cast<float>(h);
        for (int y = 0; y < h; ++y) {
            const float syf = std::max((static_cast<float>(y) + 0.5f) * fy - 0.5f, 0.0f);
            const int y0 = std::min(static_cast<int>(syf), sh - 1), y1 = std::min(y0 + 1, sh - 1);
            const float ty = syf - static_cast<float>(y0);
            const std::uint32_t* r0 = work.data() + static_cast<std::size_t>(y0) * sw;
            const std::uint32_t* r1 = work.data() + static_cast<std::size_t>(y1) * sw;
            std::uint32_t* out = image.pixels.data() + static_cast<std::size_t>(y) * w;
            for (int x = 0; x < w; ++x) {
                const float sxf = std::max((static_cast<float>(x) + 0.5f) * fx - 0.5f, 0.0f);
                const int x0 = std::min(static_cast<int>(sxf), sw - 1), x1 = std::min(x0 + 1, sw - 1);
                const float tx = sxf - static_cast<float>(x0);
                auto ch = [&](int shift) {
                    const float a = static_cast<float>((r0[x0] >> shift) & 0xFF), b = static_cast<float>((r0[x1] >> shift) & 0xFF);
                    const float c = static_cast<float>((r1[x0] >> shift) & 0xFF), d = static_cast<float>((r1[x1] >> shift) & 0xFF);
                    const float top = a + (b - a) * tx, bottom = c + (d - c) * tx;
                    return std::uint32_t{clampByte(top + (bottom - top) * ty)};
                };
                out[x] = (out[x] & 0xFF000000u) | (ch(16) << 16) | (ch(8) << 8) | ch(0);
            }
        }
    }
};

} // namespace

ImageFilter::ImageFilter(const FilterChain& chain) {
    std::shared_ptr<ColorStage> color;
    auto colorStage = [&]() -> ColorStage& {
        if (!color) {
            color = std::make_shared<ColorStage>();
            stages_.push_back(color);
        }
        return *color;
    };
    for (const auto& step : chain) {
        switch (step.kind) {
        case FilterStep::Kind::lookupTable:
            if (step.lut && step.lut->size >= 2) {
                // A table after a matrix would need a second pass; the chain's order never
                // asks for one, so a later table starts a stage of its own.
                if (color && (color->hasLut || color->hasMatrix || color->invert)) color.reset();
                colorStage().setLut(*step.lut);
            }
            break;
        case FilterStep::Kind::colorControls:
        case FilterStep::Kind::hueAdjust: {
            if (color && color->invert) color.reset();
            ColorStage& c = colorStage();
            const Matrix m = step.kind == FilterStep::Kind::colorControls ? saturationMatrix(step.amount)
                                                                          : hueMatrix(step.amount);
            c.matrix = multiply(m, c.matrix);
            c.hasMatrix = true;
            break;
        }
        case FilterStep::Kind::invert: {
            ColorStage& c = colorStage();
            c.invert = !c.invert;
            break;
        }
        case FilterStep::Kind::sharpenLuminance: {
            color.reset();
            auto s = std::make_shared<SharpenStage>();
            s->amount = static_cast<float>(step.amount);
            stages_.push_back(s);
            break;
        }
        case FilterStep::Kind::gaussianBlur: {
            color.reset();
            auto b = std::make_shared<BlurStage>();
            b->sigma = std::min(step.amount, kMaxBlurRadius);
            stages_.push_back(b);
            break;
        }
        }
    }
}

void ImageFilter::apply(Image& image, Scratch& scratch) const {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
        return;
    for (const auto& stage : stages_) stage->run(image, scratch);
}

} // namespace vistrel
