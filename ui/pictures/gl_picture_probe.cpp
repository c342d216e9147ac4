// Whether the picture filters can be drawn with GL here: decided once, without loading GL
// where the display server offers no GPU, and why not when they cannot.

#include "ui/pictures/gl_picture_filter.hpp"

#include <optional>
#include <string>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace vistrel {

namespace {

std::string& probeReason() {
    static std::string reason;
    return reason;
}

struct Probe {
    bool works = false;   // a context of the kind needed, and the shaders build
    bool software = false; // ... but drawn by a software rasteriser
    std::string renderer;
};

// Mesa's and others' rasterisers that run on the processor.
bool isSoftware(const std::string& renderer) {
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SwiftShader"})
        if (renderer.find(name) != std::string::npos) return true;
    return false;
}

QByteArray choice() { return qgetenv("VISTREL_PICTURE_FILTERS"); }

// The display server offers no GPU: GL is not loaded to find that out.
bool noGpu(std::optional<bool> gpuOffered) { return gpuOffered == false && choice() != "gl"; }

const Probe& probe() {
    static const Probe result = [] {
        Probe p;
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            probeReason() = "no graphical application";
            return p;
        }
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
            probeReason() = "the " + platform.toStdString() + " platform draws without GL";
            return p;
        }
        QOpenGLContext context;
        if (!context.create()) {
            probeReason() = "no GL context can be made";
            return p;
        }
        QOffscreenSurface surface;
        surface.setFormat(context.format());
        surface.create();
        if (!surface.isValid() || !context.makeCurrent(&surface)) {
            probeReason() = "the GL context cannot be made current";
            return p;
        }
        GlPictureFilter filter;
        p.works = filter.initialize();
        if (!p.works) probeReason() = filter.error();
        filter.release();
        const auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
        p.renderer = renderer ? renderer : "";
        p.software = isSoftware(p.renderer);
        context.doneCurrent();
        return p;
    }();
    return result;
}

} // namespace

bool GlPictureFilter::available(std::optional<bool> gpuOffered) {
    if (choice() == "cpu" || noGpu(gpuOffered)) return false;
    const Probe& p = probe();
    // A software rasteriser draws these passes slower than the CPU road does on one core
    // (see docs/pictures.md): taken only when asked for.
    return p.works && (!p.software || choice() == "gl");
}

bool GlPictureFilter::softwareRasteriser() { return probe().works && probe().software; }

std::string GlPictureFilter::unavailableReason(std::optional<bool> gpuOffered) {
    if (choice() == "cpu") return "VISTREL_PICTURE_FILTERS=cpu";
    if (noGpu(gpuOffered))
        return "the display server offers no GPU (no DRI3, DRI2 or NVIDIA GLX), so GL would be drawn in software; not loaded";
    const Probe& p = probe();
    if (p.works && p.software) return "GL is drawn by a software rasteriser (" + p.renderer + ")";
    return probeReason();
}

} // namespace vistrel
