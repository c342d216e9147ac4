#pragma once
// The picture filters drawn on the CPU, on 8-bit frames (0xAARRGGBB words, the layout of
// a 32-bit X image and of QImage::Format_RGB32). A chain is prepared once per settings
// change (tables and matrices built) and then applied to every frame, in place, off the
// main thread; a prepared filter is immutable, so one may serve several threads, each with
// its own scratch. Alpha is kept as it comes.
//
// What each step computes (values in 0…1, clamped once at the end of each per-pixel run):
//  - lookup table: trilinear interpolation in the cube, red fastest, each channel first
//    mapped through the table's domain and clamped to it.
//  - colour controls: saturation about the luma (0.2125, 0.7154, 0.0721); 0 is grey.
//  - hue: rotation about the grey axis; +120° turns red into green.
//  - invert: 1 − v per channel.
//  - sharpen: adds sharpness × (luma − luma blurred by [1 2 1]²/16) to every channel.
//  - Gaussian blur: standard deviation = the radius (at most 30), drawn as three box
//    blurs; edges repeat the border pixel. From σ 5 up the blur is drawn on a copy
//    reduced by 2, 4 or 8 (block averages) and scaled back bilinearly. Below σ 1.5 three
//    boxes cannot come near a Gaussian, and the kernel itself is applied instead.
//
// How it is kept fast (a 1920 × 1080 frame is 8 MB, so every pass over it counts):
//  - colour controls, hue and invert are affine, so together they are one matrix and offset,
//    applied in the same pass as the lookup table;
//  - the table is expanded once into rows along red for every (green, blue) byte pair, 10
//    bits a channel over the entries' own range, so a pixel costs one interpolation between
//    two neighbours instead of eight corners; the rows are shared by every filter using the
//    same table while one lives, so a settings change does not rebuild them. Within 1/255 of
//    the exact trilinear value for tables spanning at most 4 (an ordinary table spans 1);
//    other tables, and tables whose domain is not 0…1, are drawn exactly, pixel by pixel;
//  - colour, sharpen and the blur's reduction share one pass over the frame, row by row;
//  - the loops run on whole rows; x86-64 processors with AVX2 get a second compiled copy
//    of each loop (chosen at run time). Both roads give the same pixels.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/pictures/filter_chain.hpp"

namespace vistrel {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // row-major, no padding

    Image() = default;
    Image(int w, int h, std::uint32_t fill = 0xFF000000u)
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill) {}
    std::uint32_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
    bool operator==(const Image&) const = default;
};

constexpr std::uint32_t rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return 0xFF000000u | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}
constexpr std::uint8_t redOf(std::uint32_t p) { return static_cast<std::uint8_t>(p >> 16); }
constexpr std::uint8_t greenOf(std::uint32_t p) { return static_cast<std::uint8_t>(p >> 8); }
constexpr std::uint8_t blueOf(std::uint32_t p) { return static_cast<std::uint8_t>(p); }

// The luma weights of saturation and sharpen (red, green, blue).
inline constexpr float kLumaWeights[3] = {0.2125f, 0.7154f, 0.0721f};

// A chain as the passes every road draws: the colour steps gathered into one pass (a table
// first, then the folded affine map of colour controls, hue and invert, applied to the
// table's output), then sharpen, then blur. The GL road draws these same passes.
struct FilterPass {
    enum class Kind { colour, sharpen, blur };
    Kind kind = Kind::colour;
    std::shared_ptr<const CubeLUT> lut;                   // colour: the table, or null
    std::array<double, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1}; // colour: v ↦ matrix·v + offset,
    std::array<double, 3> offset{};                       // row-major, values in 0…1
    double amount = 0;                                    // sharpen: amount; blur: σ (≤ kMaxBlurRadius)

};

// Tables whose size or values do not match are left out, like a missing one.
std::vector<FilterPass> filterPasses(const FilterChain& chain);

// How many times a blur of σ on a w × h frame is drawn on a copy halved (each halving
// halves σ): while σ ≥ 5 and the halved copy keeps 8 pixels a side.
int blurHalvings(double sigma, int w, int h);

class ImageFilter {
public:
    // Reusable buffers of one applying thread.
    struct Scratch {
        std::vector<float> floats;
        std::vector<std::uint32_t> words, more, small, ring;
        std::vector<std::uint16_t> halves, gauss;
    };

    // `portable` keeps to the plain x86-64 (or other) instruction set even where AVX2 is
    // there; the tests hold both roads to the same pixels.
    enum class Road { best, portable };

    ImageFilter() = default;
    explicit ImageFilter(const FilterChain& chain, Road road = Road::best);

    bool empty() const { return stages_.empty(); }
    // Whether the AVX2 road is taken (best road on a processor that has it).
    bool vectorRoad() const { return avx2_; }
    void apply(Image& image, Scratch& scratch) const;
    void apply(Image& image) const {
        Scratch s;
        apply(image, s);
    }

    struct Stage; // one pass over the frame (defined with the drawing code)

private:
    std::vector<std::shared_ptr<const Stage>> stages_;
    bool avx2_ = false;
};

} // namespace vistrel
