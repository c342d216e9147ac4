#pragma once
// The picture filters drawn with OpenGL: the same passes as the CPU road
// (core/pictures/image_filter.hpp, filterPasses), drawn by fragment shaders into textures.
//
// GL: OpenGL 3.3 (core or compatibility profile, GLSL 3.30) or OpenGL ES 3.0 (GLSL ES 3.00);
// the shaders are one text with a different first line. Everything runs on the context
// current when a method is called, which must be the one initialize() was called on.
//
//   - the frame is uploaded once into a texture (its 0xAARRGGBB words as bytes, red and blue
//     swapped by the texture's swizzle, no conversion on the CPU);
//   - colour: the input mapped through the table's domain, the table as a 3D texture sampled
//     with linear filtering (trilinear), then the folded matrix and offset of colour
//     controls, hue and invert, one rounding to bytes;
//   - sharpen: luma of the [1 2 1]² neighbourhood in byte units, the step rounded once to a
//     whole number and added to red, green and blue, edges repeated;
//   - blur: a Gaussian of σ in two separable passes (kernel to 4σ, paired taps through linear
//     filtering), on a copy reduced by the CPU road's rule (block averages) and scaled back
//     bilinearly with the same sample centres; edges repeated; alpha kept.
// Every pass ends in an 8-bit texture, rounded as the CPU road rounds.

#include <memory>
#include <optional>
#include <string>

#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include "core/pictures/image_filter.hpp"

class QOpenGLContext;

namespace vistrel {

class GlPictureFilter {
public:
    GlPictureFilter();
    ~GlPictureFilter(); // release() must have run while the context was current
    GlPictureFilter(const GlPictureFilter&) = delete;
    GlPictureFilter& operator=(const GlPictureFilter&) = delete;

    // Compiles the shaders on the current context. False (see error()) when the context is
    // too old or a shader does not build; nothing else may be called then but release().
    bool initialize();
    const std::string& error() const { return error_; }
    // Frees every GL object; the context must be current.
    void release();

    // The passes to draw from now on (tables uploaded here, once per table).
    void setChain(const FilterChain& chain);

    // Uploads a frame (the only copy of its pixels this road makes).
    void upload(const Image& frame);
    // Draws the passes on the uploaded frame; the result stays in result().
    void render();
    // The texture holding the filtered frame (the uploaded one when there is nothing to
    // draw), red in red; 0 before any upload.
    unsigned result() const;
    int width() const;
    int height() const;
    // The result read back (0xAARRGGBB words), for tests and the benchmark.
    Image readBack();

    // Draws `texture` on the currently bound framebuffer of `viewport` pixels: the source
    // rectangle `crop` (0…1 of the texture, y down) onto the quad whose corners `toPixels`
    // maps from (−½, −½)…(½, ½), in pixels of the viewport, y down. Sampled bilinearly.
    void present(unsigned texture, const QSizeF& viewport, const QRectF& crop, const QTransform& toPixels);

    // Whether GL filters are drawn here: a context of the kind above can be made on this
    // platform, the shaders build, and the GL is not a software rasteriser (which draws them
    // slower than the CPU road). Probed once per process. VISTREL_PICTURE_FILTERS=cpu (or the
    // offscreen/minimal platforms) says no without trying; VISTREL_PICTURE_FILTERS=gl takes a
    // software rasteriser too (the tests on the Xorg dummy server).
    //
    // `gpuOffered`: what the display server says of a GPU for this program
    // (os::ScreenCapture::offersGpu). Said no, the answer is no without probing: on such a
    // server GL is a software rasteriser, and loading one (a large library and its threads,
    // kept for the rest of the run) only to leave it unused is what deciding must not cost.
    // VISTREL_PICTURE_FILTERS=gl still probes.
    static bool available(std::optional<bool> gpuOffered = std::nullopt);
    // GL works, but only through a software rasteriser.
    static bool softwareRasteriser();
    // Why not, when available() says no.
    static std::string unavailableReason(std::optional<bool> gpuOffered = std::nullopt);

private:
    struct Gl;
    std::unique_ptr<Gl> gl_;
    std::string error_;
};

} // namespace vistrel
