/*
 * Runs a picture through a chain of colour, sharpen and blur passes on the GPU and draws or reads
 * back the outcome. With the context current, initialize() comes first, since the other calls do
 * nothing without gl_. Then setChain() and upload() set the passes and the frame, and render()
 * leads the frame through them, each pass drawing into a texture the next one reads. upload()
 * points the result back at the raw frame, so render() has to follow it before result() or
 * readBack() give the filtered picture. release() deletes the GL objects.
 */
#include "ui/pictures/gl_picture_filter.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>

#include <fmt/format.h>

namespace vistrel {

namespace {

// One triangle over the whole viewport; the passes address pixels by gl_FragCoord.
constexpr const char* kPassVertex = R"(
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Bytes as the CPU road rounds them: + ½, clamped, cut.
constexpr const char* kCommon = R"(
out vec4 colour;
vec3 rounded(vec3 v) { return floor(clamp(v * 255.0 + 0.5, 0.0, 255.0)) / 255.0; }
vec3 bytesOf(vec4 texel) { return floor(texel.rgb * 255.0 + 0.5); }
)";

// Table lookup first, then matrix and offset, with one rounding to bytes at the end. The same
// source builds two programs: with TABLE defined it samples the cube, without it the table
// uniforms do not exist. texelFetch reads the pixel at the same place unfiltered, and alpha passes
// through.
constexpr const char* kColourFragment = R"(
uniform sampler2D frame;
uniform mat3 matrix;
uniform vec3 offset;
#ifdef TABLE
uniform highp sampler3D table;
uniform float tableScale;
uniform float tableBias;
uniform vec3 domainMin;
uniform vec3 domainScale;
#endif
void main() {
    vec4 p = texelFetch(frame, ivec2(gl_FragCoord.xy), 0);
    vec3 v = p.rgb;
#ifdef TABLE
    v = texture(table, clamp((v - domainMin) * domainScale, 0.0, 1.0) * tableScale + tableBias).rgb;
#endif
    colour = vec4(rounded(matrix * v + offset), p.a);
}
)";

// Sharpens by luma: the pixel's luma minus that of a 3 × 3 blur, weighted 1, 2, 1 each way, is
// multiplied by the amount, rounded and added alike to red, green and blue in byte units. Luma 200
// among neighbours of 100 blurs to 0.25 · 200 + 0.75 · 100 = 125; an amount of 0.5 gives 37.5, so
// each channel gains 38, stopping at 255. last must be set before the first luma() call, which
// clamps to it to repeat the edges.
constexpr const char* kSharpenFragment = R"(
uniform sampler2D frame;
uniform float amount;
uniform vec3 lumaWeights;
ivec2 last;
float luma(ivec2 at) {
    vec3 b = bytesOf(texelFetch(frame, clamp(at, ivec2(0), last), 0));
    return lumaWeights.r * b.r + lumaWeights.g * b.g + lumaWeights.b * b.b;
}
float across(ivec2 at) {
    return (luma(at - ivec2(1, 0)) + 2.0 * luma(at) + luma(at + ivec2(1, 0))) * 0.25;
}
void main() {
    last = textureSize(frame, 0) - 1;
    ivec2 at = ivec2(gl_FragCoord.xy);
    vec4 p = texelFetch(frame, at, 0);
    float blurred = (across(at - ivec2(0, 1)) + 2.0 * across(at) + across(at + ivec2(0, 1))) * 0.25;
    float d = clamp(amount * (luma(at) - blurred), -512.0, 512.0);
    float whole = floor(d + 0.5);
    colour = vec4(clamp(bytesOf(p) + whole, 0.0, 255.0) / 255.0, p.a);
}
)";

// The average of a factor × factor block, edges repeated, rounded once.
constexpr const char* kReduceFragment = R"(
uniform sampler2D frame;
uniform int factor;
void main() {
    ivec2 last = textureSize(frame, 0) - 1;
    ivec2 base = ivec2(gl_FragCoord.xy) * factor;
    vec3 sum = vec3(0.0);
    for (int j = 0; j < factor; ++j)
        for (int i = 0; i < factor; ++i) sum += bytesOf(texelFetch(frame, min(base + ivec2(i, j), last), 0));
    colour = vec4(floor(sum / float(factor * factor) + 0.5) / 255.0, 1.0);
}
)";

// One direction of the Gaussian: the centre tap, then pairs of taps each drawn as one
// linear fetch between them on either side. Alpha comes from `alphaSource`.
constexpr const char* kBlurFragment = R"(
uniform sampler2D frame;
uniform sampler2D alphaSource;
uniform vec2 direction;
uniform int pairs;
uniform float centre;
uniform float offsets[64];
uniform float weights[64];
void main() {
    vec2 size = vec2(textureSize(frame, 0));
    vec2 at = gl_FragCoord.xy;
    vec3 sum = centre * texelFetch(frame, ivec2(at), 0).rgb;
    for (int i = 0; i < pairs; ++i) {
        vec2 d = direction * offsets[i];
        sum += weights[i] * (texture(frame, (at + d) / size).rgb + texture(frame, (at - d) / size).rgb);
    }
    colour = vec4(rounded(sum), texelFetch(alphaSource, ivec2(at), 0).a);
}
)";

// The reduced blur back to full size: full pixel x sits at (x + ½)/f − ½ in small pixels,
// which is where a linear fetch at (x + ½)/f lands.
constexpr const char* kScaleBackFragment = R"(
uniform sampler2D small;
uniform sampler2D alphaSource;
uniform float factor;
void main() {
    vec3 v = texture(small, gl_FragCoord.xy / factor / vec2(textureSize(small, 0))).rgb;
    colour = vec4(rounded(v), texelFetch(alphaSource, ivec2(gl_FragCoord.xy), 0).a);
}
)";

// Takes corners in pixels with y downwards and turns y over for clip space: in a viewport of 800 ×
// 600, (0, 0) goes to (−1, 1) and (800, 600) to (1, −1).
constexpr const char* kPresentVertex = R"(
uniform vec2 corners[4];
uniform vec2 coords[4];
uniform vec2 viewport;
out vec2 uv;
void main() {
    vec2 p = corners[gl_VertexID];
    uv = coords[gl_VertexID];
    gl_Position = vec4(p.x / viewport.x * 2.0 - 1.0, 1.0 - p.y / viewport.y * 2.0, 0.0, 1.0);
}
)";

// Writes alpha 1 whatever the picture holds. It declares its own colour output, so build() leaves
// kCommon out for it; with both, the name would be declared twice.
constexpr const char* kPresentFragment = R"(
uniform sampler2D picture;
in vec2 uv;
out vec4 colour;
void main() { colour = vec4(texture(picture, uv).rgb, 1.0); }
)";

// Must equal the array sizes in kBlurFragment. blurPass caps the radius at 2 · 64 = 128, and the
// pairs starting at taps 1, 3, … 127 are then exactly 64.
constexpr int kMaxPairs = 64;

struct Target {
    GLuint texture = 0, framebuffer = 0;
    int width = 0, height = 0;
};

} // namespace

struct GlPictureFilter::Gl {
    QOpenGLExtraFunctions* f = nullptr;
    bool es = false;
    bool floatLinear = true;
    QOpenGLVertexArrayObject vao;
    QOpenGLShaderProgram colour, colourTable, sharpen, reduce, blur, scaleBack, present;

    GLuint source = 0;
    int width = 0, height = 0;
    std::vector<FilterPass> passes;
    struct Table {
        // Held so that the cube cannot be freed while its address is a key in tables; a new cube
        // at the same address would otherwise get the old texture.
        std::shared_ptr<const CubeLUT> lut;
        GLuint texture = 0;
    };
    std::map<const CubeLUT*, Table> tables;
    // Three full-size targets let a blur keep its input, its half-done result and its output
    // apart; the two small ones take turns in a reduced blur.
    Target full[3], small[2];
    GLuint resultTexture = 0;

    std::string header() const {
        return es ? "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2D;\n"
                  : "#version 330 core\n";
    }

    bool build(QOpenGLShaderProgram& program, const char* vertex, const char* fragment, const char* defines, std::string& error) {
        const std::string v = header() + vertex;
        const std::string fr = header() + defines + (fragment == kPresentFragment ? "" : kCommon) + fragment;
        if (!program.addShaderFromSourceCode(QOpenGLShader::Vertex, v.c_str()) ||
            !program.addShaderFromSourceCode(QOpenGLShader::Fragment, fr.c_str()) || !program.link()) {
            error = "a shader does not build: " + program.log().toStdString();
            return false;
        }
        return true;
    }

    // Makes the target, or gives it new storage at another size under the same names; an equal
    // size returns at once. New storage changes the active unit's texture binding and the
    // framebuffer binding.
    void ensure(Target& t, int w, int h) {
        if (t.texture && t.width == w && t.height == h) return;
        if (!t.texture) {
            f->glGenTextures(1, &t.texture);
            f->glGenFramebuffers(1, &t.framebuffer);
        }
        f->glBindTexture(GL_TEXTURE_2D, t.texture);
        f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        parameters2d();
        f->glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
        f->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture, 0);
        t.width = w;
        t.height = h;
    }

    void free(Target& t) {
        if (t.texture) f->glDeleteTextures(1, &t.texture);
        if (t.framebuffer) f->glDeleteFramebuffers(1, &t.framebuffer);
        t = Target{};
    }

    // Acts on the 2D texture now bound. The paired blur taps and the scaling back rely on linear
    // filtering, and clamping repeats the edge pixels for taps outside the picture. There are no
    // mipmaps, so the default minifying filter would leave the texture incomplete.
    void parameters2d() {
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }

    // Gives the texture of a cube, uploading it on first use. The upload binds to the active unit,
    // so the caller selects its unit beforehand.
    GLuint tableTexture(const std::shared_ptr<const CubeLUT>& lut) {
        auto it = tables.find(lut.get());
        if (it != tables.end()) return it->second.texture;
        Table t{lut, 0};
        f->glGenTextures(1, &t.texture);
        f->glBindTexture(GL_TEXTURE_3D, t.texture);
        f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // values must hold n · n · n entries of four floats. Where 32-bit float textures cannot be
        // filtered linearly, 16-bit ones are used, which OpenGL ES 3.0 can filter.
        const int n = lut->size;
        // Red fastest, then green, then blue: the cube's own order is the texture's x, y, z.
        f->glTexImage3D(GL_TEXTURE_3D, 0, floatLinear ? GL_RGBA32F : GL_RGBA16F, n, n, n, 0, GL_RGBA, GL_FLOAT,
                        lut->values.data());
        f->glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        f->glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        f->glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        f->glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        f->glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
        tables.emplace(lut.get(), t);
        return t.texture;
    }

    // Draws one pass into `to` with `program` bound and its inputs set.
    void draw(const Target& to) {
        f->glBindFramebuffer(GL_FRAMEBUFFER, to.framebuffer);
        f->glViewport(0, 0, to.width, to.height);
        // No vertex buffer: the shader makes the corners (−1, −1), (3, −1) and (−1, 3) from
        // gl_VertexID, and the triangle covers the whole target. A vertex array object still has
        // to be bound, which render() does.
        f->glDrawArrays(GL_TRIANGLES, 0, 3);
    }

    void bindTexture(int unit, GLuint texture) {
        f->glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        f->glBindTexture(GL_TEXTURE_2D, texture);
    }

    // A full-size target that is neither of `a`, `b`.
    Target& spare(GLuint a, GLuint b = 0) {
        for (auto& t : full)
            if (t.texture == 0 || (t.texture != a && t.texture != b)) {
                ensure(t, width, height);
                return t;
            }
        return full[0]; // not reached: three targets, two excluded at most
    }

    GLuint colourPass(const FilterPass& pass, GLuint in) {
        // Targets first: making one binds its texture, which must not displace the inputs.
        Target& out = spare(in);
        QOpenGLShaderProgram& p = pass.lut ? colourTable : colour;
        p.bind();
        bindTexture(0, in);
        p.setUniformValue("frame", 0);
        GLfloat m[9];
        for (int i = 0; i < 9; ++i) m[i] = static_cast<GLfloat>(pass.matrix[static_cast<std::size_t>(i)]);
        p.setUniformValue("matrix", QMatrix3x3(m)); // row-major in, column-major to GL
        p.setUniformValue("offset", QVector3D(static_cast<float>(pass.offset[0]), static_cast<float>(pass.offset[1]),
                                              static_cast<float>(pass.offset[2])));
        if (pass.lut) {
            f->glActiveTexture(GL_TEXTURE1);
            f->glBindTexture(GL_TEXTURE_3D, tableTexture(pass.lut));
            p.setUniformValue("table", 1);
            // For 33 entries the scale is 32/33 and the bias 0.5/33: 0 samples at about 0.015 and
            // 1 at about 0.985, the centres of the first and last entries, where linear filtering
            // gives those entries unmixed.
            const float n = static_cast<float>(pass.lut->size);
            // Value v sits at entry v·(n − 1), whose centre is (v·(n − 1) + ½)/n.
            p.setUniformValue("tableScale", (n - 1) / n);
            p.setUniformValue("tableBias", 0.5f / n);
            // The input mapped through the table's domain first (0…1 for most tables).
            const auto& lo = pass.lut->domainMin;
            const auto& hi = pass.lut->domainMax;
            p.setUniformValue("domainMin", QVector3D(lo[0], lo[1], lo[2]));
            p.setUniformValue("domainScale", QVector3D(1.0f / (hi[0] - lo[0]), 1.0f / (hi[1] - lo[1]), 1.0f / (hi[2] - lo[2])));
        }
        draw(out);
        return out.texture;
    }

    GLuint sharpenPass(const FilterPass& pass, GLuint in) {
        Target& out = spare(in);
        sharpen.bind();
        bindTexture(0, in);
        sharpen.setUniformValue("frame", 0);
        sharpen.setUniformValue("amount", static_cast<float>(pass.amount));
        sharpen.setUniformValue("lumaWeights", QVector3D(kLumaWeights[0], kLumaWeights[1], kLumaWeights[2]));
        draw(out);
        return out.texture;
    }

    void blurDirection(GLuint in, GLuint alphaSource, const Target& out, bool across, const std::vector<float>& offsets,
                       const std::vector<float>& weights, float centre) {
        blur.bind();
        bindTexture(0, in);
        bindTexture(1, alphaSource);
        blur.setUniformValue("frame", 0);
        blur.setUniformValue("alphaSource", 1);
        blur.setUniformValue("direction", across ? QVector2D(1, 0) : QVector2D(0, 1));
        blur.setUniformValue("pairs", static_cast<GLint>(offsets.size()));
        blur.setUniformValue("centre", centre);
        if (!offsets.empty()) {
            blur.setUniformValueArray("offsets", offsets.data(), static_cast<int>(offsets.size()), 1);
            blur.setUniformValueArray("weights", weights.data(), static_cast<int>(weights.size()), 1);
        }
        draw(out);
    }

    // Blurs at full size or, when blurHalvings() asks for it, on a reduced copy, where a smaller
    // sigma needs fewer taps: average blocks, blur across and down, scale back up.
    GLuint blurPass(const FilterPass& pass, GLuint in) {
        const int levels = blurHalvings(pass.amount, width, height);
        // Each halving halves sigma with the picture: an amount of 12 after two halvings is a
        // sigma of 3, and the radius 4 · 3 = 12.
        const double sigma = std::ldexp(pass.amount, -levels);
        // Gaussian weights to 4σ, normalised, then taken in pairs: two neighbouring taps
        // are one linear fetch at their weighted middle.
        const int radius = std::min(static_cast<int>(std::ceil(4 * sigma)), 2 * kMaxPairs);
        // One entry beyond the radius stays 0, so the last pair can read i + 1 when the radius is
        // odd.
        std::vector<double> g(static_cast<std::size_t>(radius) + 2, 0.0);
        double total = 0;
        for (int i = 0; i <= radius; ++i) {
            g[static_cast<std::size_t>(i)] = std::exp(-i * i / (2 * sigma * sigma));
            // Each tap but the centre counts twice, once for either side, so the weights drawn add
            // up to 1 and brightness is kept.
            total += i ? 2 * g[static_cast<std::size_t>(i)] : g[0];
        }
        std::vector<float> offsets, weights;
        for (int i = 1; i <= radius; i += 2) {
            const double a = g[static_cast<std::size_t>(i)] / total, b = g[static_cast<std::size_t>(i) + 1] / total;
            // The offset is the weighted middle, the weight the sum. For a sigma of 1 the
            // normalised weights of taps 1 and 2 are about 0.242 and 0.054, so the fetch goes to
            // (0.242 + 2 · 0.054) / 0.296 ≈ 1.18 with weight 0.296.
            offsets.push_back(static_cast<float>((i * a + (i + 1) * b) / (a + b)));
            weights.push_back(static_cast<float>(a + b));
        }
        const auto centre = static_cast<float>(g[0] / total);
        Target& out = spare(in);
        if (levels == 0) {
            // The second direction cannot write to the texture it reads, hence a third texture
            // apart from in and out. Both directions take alpha from in, unblurred.
            Target& tmp = spare(in, out.texture);
            blurDirection(in, in, tmp, true, offsets, weights, centre);
            blurDirection(tmp.texture, in, out, false, offsets, weights, centre);
            return out.texture;
        }
        const int factor = 1 << levels;
        // Rounded up so that a leftover strip still gets a pixel: 1921 wide at factor 4 makes 481,
        // and the reduce shader repeats the edge for the missing columns.
        const int sw = (width + factor - 1) / factor, sh = (height + factor - 1) / factor;
        ensure(small[0], sw, sh);
        ensure(small[1], sw, sh);
        reduce.bind();
        bindTexture(0, in);
        reduce.setUniformValue("frame", 0);
        reduce.setUniformValue("factor", factor);
        draw(small[0]);
        // From small[0] to small[1] and back, so the blurred picture ends in small[0]. Alpha is a
        // constant 1 at this size; scaleBack takes the real one from in.
        blurDirection(small[0].texture, small[0].texture, small[1], true, offsets, weights, centre);
        blurDirection(small[1].texture, small[1].texture, small[0], false, offsets, weights, centre);
        scaleBack.bind();
        bindTexture(0, small[0].texture);
        bindTexture(1, in);
        scaleBack.setUniformValue("small", 0);
        scaleBack.setUniformValue("alphaSource", 1);
        scaleBack.setUniformValue("factor", static_cast<float>(factor));
        draw(out);
        return out.texture;
    }
};

// Defaulted here, where Gl is complete, as deleting it requires. The destructor deletes no
// textures or framebuffers by itself; release() does that.
GlPictureFilter::GlPictureFilter() = default;
GlPictureFilter::~GlPictureFilter() = default;

bool GlPictureFilter::initialize() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context) {
        error_ = "no current GL context";
        return false;
    }
    const auto format = context->format();
    const bool es = context->isOpenGLES();
    const auto version = std::pair(format.majorVersion(), format.minorVersion());
    if (es ? version < std::pair(3, 0) : version < std::pair(3, 3)) {
        error_ = fmt::format("{} {}.{} is older than needed ({})", es ? "OpenGL ES" : "OpenGL", version.first, version.second,
                             es ? "3.0" : "3.3");
        return false;
    }
    gl_ = std::make_unique<Gl>();
    gl_->f = context->extraFunctions();
    gl_->es = es;
    gl_->floatLinear = !es || context->hasExtension("GL_OES_texture_float_linear");
    if (!gl_->vao.create()) {
        error_ = "no vertex array object";
        return false;
    }
    Gl& g = *gl_;
    if (!g.build(g.colour, kPassVertex, kColourFragment, "", error_) ||
        !g.build(g.colourTable, kPassVertex, kColourFragment, "#define TABLE\n", error_) ||
        !g.build(g.sharpen, kPassVertex, kSharpenFragment, "", error_) ||
        !g.build(g.reduce, kPassVertex, kReduceFragment, "", error_) ||
        !g.build(g.blur, kPassVertex, kBlurFragment, "", error_) ||
        !g.build(g.scaleBack, kPassVertex, kScaleBackFragment, "", error_) ||
        !g.build(g.present, kPresentVertex, kPresentFragment, "", error_))
        return false;
    return true;
}

// Deleting GL objects needs the context current; without one just the C++ side goes. Afterwards
// initialize() is needed again.
void GlPictureFilter::release() {
    if (!gl_ || !QOpenGLContext::currentContext()) {
        gl_.reset();
        return;
    }
    Gl& g = *gl_;
    for (auto& t : g.full) g.free(t);
    for (auto& t : g.small) g.free(t);
    for (auto& [key, t] : g.tables) g.f->glDeleteTextures(1, &t.texture);
    if (g.source) g.f->glDeleteTextures(1, &g.source);
    g.vao.destroy();
    gl_.reset();
}

// Takes effect at the next render(). The new passes are in place before unused tables are looked
// for, so a cube that both chains share keeps its texture and is not uploaded again.
void GlPictureFilter::setChain(const FilterChain& chain) {
    if (!gl_) return;
    gl_->passes = filterPasses(chain);
    // Tables no pass uses any more are let go.
    for (auto it = gl_->tables.begin(); it != gl_->tables.end();) {
        const bool used = std::any_of(gl_->passes.begin(), gl_->passes.end(), [&](const FilterPass& p) { return p.lut.get() == it->first; });
        if (used) {
            ++it;
            continue;
        }
        gl_->f->glDeleteTextures(1, &it->second.texture);
        it = gl_->tables.erase(it);
    }
}

void GlPictureFilter::upload(const Image& frame) {
    // A frame whose pixel count is not width times height is ignored and the earlier one stays; GL
    // would read past the end of a short buffer.
    if (!gl_ || frame.width <= 0 || frame.height <= 0 ||
        frame.pixels.size() != static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height))
        return;
    Gl& g = *gl_;
    g.f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    g.f->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // Filtering and swizzle belong to the texture object, so they are set once and outlast new
    // storage.
    if (!g.source) {
        g.f->glGenTextures(1, &g.source);
        g.f->glBindTexture(GL_TEXTURE_2D, g.source);
        g.parameters2d();
        // The words 0xAARRGGBB are the bytes B, G, R, A: taken as RGBA, red and blue trade
        // places in the texture's swizzle instead of on the CPU.
        g.f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_BLUE);
        g.f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_RED);
    }
    g.f->glBindTexture(GL_TEXTURE_2D, g.source);
    if (frame.width != g.width || frame.height != g.height) {
        g.f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, frame.width, frame.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, frame.pixels.data());
        g.width = frame.width;
        g.height = frame.height;
    } else {
        g.f->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, frame.width, frame.height, GL_RGBA, GL_UNSIGNED_BYTE, frame.pixels.data());
    }
    g.resultTexture = g.source;
}

void GlPictureFilter::render() {
    if (!gl_ || !gl_->source) return;
    Gl& g = *gl_;
    GLint previous = 0;
    // The caller's framebuffer, which need not be 0, is put back at the end. The viewport stays at
    // the last target's size, so a caller sets its own before drawing on.
    g.f->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    // Blending, depth and scissor tests would mix or cut the passes, which must write each pixel
    // as it is.
    g.f->glDisable(GL_BLEND);
    g.f->glDisable(GL_DEPTH_TEST);
    g.f->glDisable(GL_SCISSOR_TEST);
    QOpenGLVertexArrayObject::Binder vao(&g.vao);
    GLuint current = g.source;
    // Each pass reads the texture the one before drew. With no passes nothing is drawn and the
    // result is the frame itself.
    for (const auto& pass : g.passes) {
        switch (pass.kind) {
        case FilterPass::Kind::colour: current = g.colourPass(pass, current); break;
        case FilterPass::Kind::sharpen: current = g.sharpenPass(pass, current); break;
        case FilterPass::Kind::blur: current = g.blurPass(pass, current); break;
        }
    }
    g.resultTexture = current;
    g.f->glActiveTexture(GL_TEXTURE0);
    g.f->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
}

unsigned GlPictureFilter::result() const { return gl_ ? gl_->resultTexture : 0; }
int GlPictureFilter::width() const { return gl_ ? gl_->width : 0; }
int GlPictureFilter::height() const { return gl_ ? gl_->height : 0; }

// Copies the result to memory through a framebuffer of its own, first row first: the passes keep
// row 0 of the frame at row 0 of the targets, where glReadPixels starts.
Image GlPictureFilter::readBack() {
    if (!gl_ || !gl_->resultTexture) return {};
    Gl& g = *gl_;
    Image image(g.width, g.height);
    GLint previous = 0;
    g.f->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint framebuffer = 0;
    g.f->glGenFramebuffers(1, &framebuffer);
    g.f->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    g.f->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g.resultTexture, 0);
    g.f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (g.resultTexture == g.source) {
        // The frame as uploaded: its bytes are already the words' (swizzle does not apply
        // to reading a framebuffer).
        g.f->glReadPixels(0, 0, g.width, g.height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    } else if (!g.es) {
        g.f->glReadPixels(0, 0, g.width, g.height, GL_BGRA, GL_UNSIGNED_BYTE, image.pixels.data());
    } else {
        g.f->glReadPixels(0, 0, g.width, g.height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
        // OpenGL ES promises GL_RGBA but not GL_BGRA for reading, so red and blue are swapped
        // here: 0xFF112233 becomes 0xFF332211, alpha and green staying put.
        for (auto& p : image.pixels) p = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
    }
    g.f->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    g.f->glDeleteFramebuffers(1, &framebuffer);
    return image;
}

// Draws the crop, in fractions of the texture with row 0 at the top, onto the unit square around
// the origin as toPixels places it, into the framebuffer the caller has bound. viewport is in the
// same pixels toPixels maps to. Scaling by 400 × 200 and then moving by (200, 100) puts (−0.5,
// −0.5) at (0, 0) and (0.5, 0.5) at (400, 200).
void GlPictureFilter::present(unsigned texture, const QSizeF& viewport, const QRectF& crop, const QTransform& toPixels) {
    if (!gl_ || !texture) return;
    Gl& g = *gl_;
    QOpenGLVertexArrayObject::Binder vao(&g.vao);
    g.present.bind();
    g.bindTexture(0, texture);
    g.present.setUniformValue("picture", 0);
    // Top left, top right, bottom left, bottom right: the order a triangle strip needs, and uv
    // must follow it.
    const QPointF unit[4] = {{-0.5, -0.5}, {0.5, -0.5}, {-0.5, 0.5}, {0.5, 0.5}};
    const QPointF uv[4] = {crop.topLeft(), crop.topRight(), crop.bottomLeft(), crop.bottomRight()};
    GLfloat corners[8], coords[8];
    for (int i = 0; i < 4; ++i) {
        const QPointF p = toPixels.map(unit[i]);
        corners[2 * i] = static_cast<GLfloat>(p.x());
        corners[2 * i + 1] = static_cast<GLfloat>(p.y());
        coords[2 * i] = static_cast<GLfloat>(uv[i].x());
        coords[2 * i + 1] = static_cast<GLfloat>(uv[i].y());
    }
    g.present.setUniformValueArray("corners", corners, 4, 2);
    g.present.setUniformValueArray("coords", coords, 4, 2);
    g.present.setUniformValue("viewport", QVector2D(static_cast<float>(viewport.width()), static_cast<float>(viewport.height())));
    g.f->glDisable(GL_BLEND);
    g.f->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

} // namespace vistrel
