// The GL road of the picture filters on a real X server (the Xorg dummy driver, Qt's xcb
// platform, Mesa's software GL, taken with VISTREL_PICTURE_FILTERS=gl): every step and the whole chain drawn into textures, read
// back and held to the same expected pixels as the CPU road (tests/core/pictures), and the
// picture window drawing its filters with GL where GL works and on the CPU where it does
// not. With VISTREL_SCREENSHOT_DIR=<folder> set, a filtered picture window as the server
// shows it is saved there (picture-window-gl.png).

#include <gtest/gtest.h>

#include <QApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QScreen>
#include <QTest>

#include <cstdlib>
#include <dlfcn.h>
#include <string>

#include "core/common/log.hpp"
#include "tests/core/pictures/filter_expectations.hpp"
#include "tests/os/x11/widgets_main.hpp"
#include "tests/os/x11/xorg_dummy.hpp"
#include "tests/ui/pictures/picture_fixtures.hpp"
#include "tests/support/qt_application.hpp"
#include "ui/pictures/gl_picture_filter.hpp"
#include "ui/pictures/picture_window_widget.hpp"

namespace vistrel {
namespace {

using namespace vistrel::test;

test::XorgDummy* server = nullptr;
std::string serverError;

class GlFilter : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server) GTEST_SKIP() << "no Xorg with the dummy driver: " << serverError;
        // The dummy server has GLX and Mesa's software rasteriser: GL must work here.
        ASSERT_TRUE(GlPictureFilter::available()) << GlPictureFilter::unavailableReason();
        ASSERT_TRUE(context.create());
        surface.setFormat(context.format());
        surface.create();
        ASSERT_TRUE(context.makeCurrent(&surface));
        current = true;
        ASSERT_TRUE(filter.initialize()) << filter.error();
    }
    void TearDown() override {
        if (!current) return;
        filter.release();
        context.doneCurrent();
    }

    Image draw(const Image& in, const FilterChain& chain) {
        filter.setChain(chain);
        filter.upload(in);
        filter.render();
        return filter.readBack();
    }
    static Image cpu(Image in, const FilterChain& chain) {
        ImageFilter(chain).apply(in);
        return in;
    }

    QOpenGLContext context;
    QOffscreenSurface surface;
    GlPictureFilter filter;
    bool current = false;
};

TEST_F(GlFilter, EachPixelStepGivesTheExpectedPixels) {
    for (const auto& c : perPixelCases()) {
        const Image out = draw(Image(3, 2, c.in), c.chain);
        ASSERT_EQ(out.pixels.size(), 6u) << c.what;
        for (auto p : out.pixels) expectNear(p, c.expected, 1, c.what);
    }
    // Nothing to draw: the frame comes back as uploaded, alpha and all.
    const Image source = noise(37, 23, 5);
    EXPECT_EQ(draw(source, {}), source);
}

// Table (3D texture, linear filtering) and the folded colour map: within 1 of the exact
// value in doubles, as the CPU road is held to, on every byte value; alpha kept.
TEST_F(GlFilter, ColourStepsStayWithinOneOfTheExactValues) {
    const auto warm = makeLut(33, [](float r, float g, float b) { return std::tuple{std::pow(r, 0.8f), g * g, 0.2f + 0.6f * b * r}; });
    const auto small = makeLut(2, [](float r, float g, float b) { return std::tuple{r * g * b, 1 - g, b}; });
    const auto odd = makeLut(17, [](float r, float g, float b) { return std::tuple{b, std::sin(6 * g) * 0.5f + 0.5f, r}; });
    const auto overshoot = makeLut(5, [](float r, float g, float b) { return std::tuple{1.3f * r - 0.2f, g, 1.2f - b}; });
    const auto wide = makeLut(9, [](float r, float g, float b) { return std::tuple{10 * r - 4, g, b * b}; });
    const std::vector<std::pair<const char*, FilterChain>> cases = {
        {"table 33", {{Kind::lookupTable, 0, warm}}},
        {"table 2", {{Kind::lookupTable, 0, small}}},
        {"table 17", {{Kind::lookupTable, 0, odd}}},
        {"table beyond 0…1, then saturation and invert",
         {{Kind::lookupTable, 0, overshoot}, {Kind::colorControls, 1.6, nullptr}, {Kind::invert, 0, nullptr}}},
        {"table, saturation, hue, invert",
         {{Kind::lookupTable, 0, warm}, {Kind::colorControls, 1.4, nullptr}, {Kind::hueAdjust, 0.35, nullptr}, {Kind::invert, 0, nullptr}}},
        {"wide table", {{Kind::lookupTable, 0, wide}, {Kind::hueAdjust, -1, nullptr}}},
        {"saturation, hue, invert", {{Kind::colorControls, 0.3, nullptr}, {Kind::hueAdjust, 2, nullptr}, {Kind::invert, 0, nullptr}}},
        {"monochrome", {{Kind::colorControls, 0, nullptr}}},
    };
    const Image source = noise(131, 97, 7);
    for (const auto& [what, chain] : cases) {
        Image expected = source;
        for (auto& p : expected.pixels) p = exactColour(p, chain);
        EXPECT_LE(worstDifference(draw(source, chain), expected), 1) << what;
    }
}

// Sharpen against the formula in doubles, as the CPU road: within 1; a huge amount
// saturates like the CPU road's; a flat frame stays as it is.
TEST_F(GlFilter, SharpenStaysWithinOneOfTheFormula) {
    const Image source = noise(45, 31, 3);
    const double amount = 0.8;
    const Image expected = sharpenedExactly(source, amount);
    EXPECT_LE(worstDifference(draw(source, {{Kind::sharpenLuminance, amount, nullptr}}), expected), 1);
    const FilterChain huge = {{Kind::sharpenLuminance, 1e30, nullptr}};
    EXPECT_LE(worstDifference(draw(source, huge), cpu(source, huge)), 1);
    const Image flat(16, 9, rgb(60, 80, 100));
    EXPECT_EQ(draw(flat, huge), flat);
}

// The blur against a direct Gaussian of σ = radius, with the CPU road's bounds (worst 12,
// mean 1.5 per channel), on frames the reductions divide and frames they do not.
TEST_F(GlFilter, BlurMatchesAGaussianOfTheRadius) {
    const std::vector<std::tuple<double, int, int>> cases = {{0.6, 50, 40}, {2.0, 96, 80}, {4.9, 96, 80}, {6.0, 96, 80},
                                                             {12.0, 96, 80}, {6.0, 99, 77}, {12.0, 99, 77}, {30.0, 160, 120}};
    for (const auto& [sigma, w, h] : cases) {
        Image image(w, h, rgb(20, 40, 60));
        for (int y = h * 3 / 8; y < h * 5 / 8; ++y)
            for (int x = w / 5; x < w * 3 / 5; ++x) image.at(x, y) = rgb(240, 200, 10);
        const auto [worst, mean] = channelDifference(draw(image, {{Kind::gaussianBlur, sigma, nullptr}}), referenceBlur(image, sigma));
        EXPECT_LE(worst, 12) << sigma << " on " << w << " × " << h;
        EXPECT_LE(mean, 1.5) << sigma << " on " << w << " × " << h;
    }
    const Image flat(40, 30, rgb(9, 99, 199));
    EXPECT_EQ(draw(flat, {{Kind::gaussianBlur, 30, nullptr}}), flat);
}

// Both roads on the same noise frames, alpha included: the colour steps, sharpen and blur
// each, and the whole chain. The roads round apart (the CPU table rows are 10-bit, its blur
// three boxes where GL draws a true Gaussian), so each kind has its bound (measured here:
// table 1, colour and sharpen 0, whole chain 9 worst / 0.4–0.7 mean); sizes change between
// frames as a resized picture's do.
TEST_F(GlFilter, EveryStepAndTheWholeChainAgreeWithTheCpuRoad) {
    const auto warm = makeLut(33, [](float r, float g, float b) { return std::tuple{std::pow(r, 0.8f), g, std::pow(b, 1.2f)}; });
    struct Case {
        const char* what;
        FilterChain chain;
        int worst;
        double mean;
    };
    const std::vector<Case> cases = {
        {"table", {{Kind::lookupTable, 0, warm}}, 1, 0.1},
        {"colour", {{Kind::colorControls, 1.4, nullptr}, {Kind::hueAdjust, 0.35, nullptr}, {Kind::invert, 0, nullptr}}, 1, 0.01},
        {"sharpen", {{Kind::sharpenLuminance, 0.7, nullptr}}, 1, 0.01},
        // On noise the CPU road's three boxes stray from a Gaussian by up to ~26 at σ 2 (the
        // GL road is held to the Gaussian itself above).
        {"blur 2", {{Kind::gaussianBlur, 2, nullptr}}, 32, 1.5},
        {"blur 10", {{Kind::gaussianBlur, 10, nullptr}}, 12, 1.5},
        {"whole chain",
         {{Kind::lookupTable, 0, warm}, {Kind::colorControls, 1.4, nullptr}, {Kind::hueAdjust, 0.35, nullptr},
          {Kind::invert, 0, nullptr}, {Kind::sharpenLuminance, 0.5, nullptr}, {Kind::gaussianBlur, 10, nullptr}},
         12, 1.5},
        {"whole chain but blur",
         {{Kind::lookupTable, 0, warm}, {Kind::colorControls, 1.4, nullptr}, {Kind::hueAdjust, 0.35, nullptr},
          {Kind::invert, 0, nullptr}, {Kind::sharpenLuminance, 0.5, nullptr}},
         2, 0.15},
    };
    for (const auto& source : {noise(203, 121, 11), noise(64, 48, 12), noise(1, 1, 13)})
        for (const auto& c : cases) {
            const Image gl = draw(source, c.chain);
            const Image expected = cpu(source, c.chain);
            ASSERT_EQ(gl.pixels.size(), source.pixels.size()) << c.what;
            const auto [worst, mean] = channelDifference(gl, expected);
            EXPECT_LE(worst, c.worst) << c.what << " on " << source.width << " × " << source.height;
            if (source.pixels.size() > 100) {
                EXPECT_LE(mean, c.mean) << c.what << " on " << source.width << " × " << source.height;
            }
            bool alphaKept = true;
            for (std::size_t i = 0; i < source.pixels.size(); ++i) alphaKept &= (gl.pixels[i] >> 24) == (source.pixels[i] >> 24);
            EXPECT_TRUE(alphaKept) << c.what;
        }
}

class GlPictureWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server) GTEST_SKIP() << "no Xorg with the dummy driver: " << serverError;
        log::Store::shared().setMirrorToStderr(false);
        log::Store::shared().clear();
    }
    void TearDown() override { qputenv("VISTREL_PICTURE_FILTERS", "gl"); }

    static bool logged(const std::string& part) {
        for (const auto& e : log::Store::shared().all())
            if (e.message.find(part) != std::string::npos) return true;
        return false;
    }
};

// Where GL works the window draws the filters itself (the session then hands it frames as
// captured) with the crop, rotation and flips; VISTREL_PICTURE_FILTERS=cpu keeps the CPU
// road, and so does a software rasteriser unless asked for. Each window says in the log
// which road it takes.
TEST_F(GlPictureWindow, DrawsTheFiltersWithGlOrLeavesThemToTheCpu) {
    const QRgb cyan = 0x00FFFF, magenta = 0xFF00FF, yellow = 0xFFFF00, black = 0;
    struct Case {
        const char* what;
        std::function<void(StreamConfig&)> edit;
        QRgb tl, tr, bl, br; // inverted quadrants at the quarter points of the picture
    };
    const std::vector<Case> cases = {
        {"as captured", [](StreamConfig&) {}, cyan, magenta, yellow, black},
        {"flipped left to right", [](StreamConfig& c) { c.flipHorizontal = true; }, magenta, cyan, black, yellow},
        {"a quarter turn clockwise", [](StreamConfig& c) { c.rotation = 90; }, yellow, cyan, black, magenta},
        {"the right half", [](StreamConfig& c) { c.crop = {0.5, 0, 1, 1}; }, magenta, magenta, black, black},
    };
    const FilterChain invert = {{Kind::invert, 0, nullptr}};
    // Unasked, a software rasteriser (Mesa's here) leaves the filters to the CPU road.
    {
        qunsetenv("VISTREL_PICTURE_FILTERS");
        StreamConfig config = floating();
        config.name = "Unasked";
        PictureWindowWidget window(config);
        EXPECT_EQ(window.drawsFilters(), !GlPictureFilter::softwareRasteriser());
        if (GlPictureFilter::softwareRasteriser()) {
            EXPECT_TRUE(logged("\"Unasked\": filters drawn on the CPU (GL is drawn by a software rasteriser"));
        }
    }
    for (bool gl : {true, false}) {
        qputenv("VISTREL_PICTURE_FILTERS", gl ? "gl" : "cpu");
        for (const auto& k : cases) {
            StreamConfig config = floating();
            config.name = gl ? "On GL" : "On CPU";
            k.edit(config);
            PictureWindowWidget window(config);
            EXPECT_EQ(window.drawsFilters(), gl) << k.what;
            window.resize(400, 400);
            window.apply(config, {1600, 900});
            window.orderFront();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            if (window.drawsFilters()) {
                window.setFilters(invert);
                window.showFrame(quadrants());
            } else {
                auto filtered = std::make_shared<Image>(*quadrants());
                ImageFilter(invert).apply(*filtered);
                window.showFrame(filtered);
            }
            const QImage image = window.grab().toImage();
            const QRectF f = window.pictureFrame();
            auto probe = [&](double fx, double fy) {
                return image.pixel(static_cast<int>(f.x() + fx * f.width()), static_cast<int>(f.y() + fy * f.height())) & 0xFFFFFF;
            };
            const char* road = gl ? " (GL)" : " (CPU)";
            EXPECT_EQ(probe(0.25, 0.25), k.tl) << k.what << road;
            EXPECT_EQ(probe(0.75, 0.25), k.tr) << k.what << road;
            EXPECT_EQ(probe(0.25, 0.75), k.bl) << k.what << road;
            EXPECT_EQ(probe(0.75, 0.75), k.br) << k.what << road;
            // Bars where the picture does not reach.
            if (f.height() < 399) {
                EXPECT_EQ(image.pixel(200, 3) & 0xFFFFFF, black) << k.what << road;
            }
            if (f.width() < 399) {
                EXPECT_EQ(image.pixel(3, 200) & 0xFFFFFF, black) << k.what << road;
            }
            window.close();
        }
    }
    EXPECT_TRUE(logged("\"On GL\": filters drawn with GL"));
    EXPECT_TRUE(logged("\"On CPU\": filters drawn on the CPU (VISTREL_PICTURE_FILTERS=cpu)"));
}

// A floating picture with a table, saturation, hue and sharpen drawn with GL, as the server
// shows it (saved for the docs when VISTREL_SCREENSHOT_DIR is set).
TEST_F(GlPictureWindow, AFilteredPictureOnTheServer) {
    StreamConfig config = floating();
    config.name = "Side";
    PictureWindowWidget window(config);
    ASSERT_TRUE(window.drawsFilters());
    window.setGeometry(40, 40, 640, 360);
    window.apply(config, {1920, 1080});
    window.orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A scene: sky gradient, a sun, hills and stripes with fine detail.
    auto frame = std::make_shared<Image>(640, 360);
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 640; ++x) {
            const double hill = 250 + 40 * std::sin(x / 70.0) + 20 * std::sin(x / 23.0);
            std::uint32_t p = rgb(static_cast<std::uint8_t>(90 + y / 3), static_cast<std::uint8_t>(140 + y / 4), 230);
            if ((x - 470) * (x - 470) + (y - 110) * (y - 110) < 50 * 50) p = rgb(250, 220, 120);
            if (y > hill) p = ((x / 6 + y / 6) % 2) ? rgb(60, 140, 70) : rgb(80, 160, 60);
            if (y > 320) p = (x / 40) % 2 ? rgb(120, 100, 80) : rgb(150, 120, 90);
            frame->at(x, y) = p;
        }
    const auto warm = makeLut(33, [](float r, float g, float b) { return std::tuple{std::pow(r, 0.8f), g, std::pow(b, 1.2f)}; });
    window.setFilters({{Kind::lookupTable, 0, warm}, {Kind::colorControls, 1.5, nullptr}, {Kind::hueAdjust, -0.3, nullptr},
                       {Kind::sharpenLuminance, 0.8, nullptr}});
    window.showFrame(frame);
    // Drawn like the CPU road: the sun's centre, through the same chain.
    Image sun(1, 1, frame->at(470, 110));
    ImageFilter({{Kind::lookupTable, 0, warm}, {Kind::colorControls, 1.5, nullptr}, {Kind::hueAdjust, -0.3, nullptr}}).apply(sun);
    const auto centre = [&] {
        // The grab has the window's device pixels; the picture's frame is in its points.
        const QImage shown = window.grab().toImage();
        const QRectF f = window.pictureFrame();
        const QPointF at = QPointF(f.x() + f.width() * 470 / 640, f.y() + f.height() * 110 / 360) * shown.devicePixelRatio();
        return shown.pixel(static_cast<int>(at.x()), static_cast<int>(at.y()));
    };
    const auto within = [](std::uint32_t a, std::uint32_t b, int tolerance) {
        return std::abs(redOf(a) - redOf(b)) <= tolerance && std::abs(greenOf(a) - greenOf(b)) <= tolerance &&
               std::abs(blueOf(a) - blueOf(b)) <= tolerance;
    };
    // Each grab draws the window; the frame reaches it through the event loop.
    test::waitFor([&] { return within(centre(), sun.pixels[0], 2); });
    expectNear(centre() | 0xFF000000u, sun.pixels[0] | 0xFF000000u, 2, "the sun");
    if (const char* dir = std::getenv("VISTREL_SCREENSHOT_DIR")) {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect g = window.frameGeometry().adjusted(-20, -20, 20, 20);
        EXPECT_TRUE(screen->grabWindow(0, g.x(), g.y(), g.width(), g.height()).save(QString::fromLocal8Bit(dir) + "/picture-window-gl.png"));
    }
    window.close();
}

} // namespace
} // namespace vistrel

int main(int argc, char** argv) {
    // Mesa's driver is unloaded at exit with a few blocks it never frees; kept loaded, the
    // leak checker can name it (tests/lsan.supp) instead of an unknown module.
    for (const char* driver : {"swrast_dri.so", "libGLX_mesa.so.0"})
        ::dlopen((std::string("/usr/lib/x86_64-linux-gnu/dri/") + driver).c_str(), RTLD_LAZY | RTLD_NODELETE) ||
            ::dlopen(driver, RTLD_LAZY | RTLD_NODELETE);
    vistrel::test::useThrowAwayXdgFolders();
    // The dummy server's GL is Mesa's software rasteriser, which the program takes only when
    // asked.
    return vistrel::test::runWidgetsOnXorg(argc, argv, 0, vistrel::server, vistrel::serverError, [](bool onServer) {
        if (onServer) qputenv("VISTREL_PICTURE_FILTERS", "gl");
    });
}
