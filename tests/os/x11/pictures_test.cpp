// Pictures on a real X server: a picture of DUMMY1 carries what a plain X client drew on
// DUMMY1 (MIT-SHM capture of the root window), a window picture carries the window's own
// pixels (Composite), a display never shows a picture of itself, and a picture window on
// the display it shows is left out of its own frames.

#include <gtest/gtest.h>

#include <cmath>

#include "core/common/log.hpp"
#include "os/x11/connection.hpp"
#include "os/x11/randr.hpp"
#include "os/bus/bus_link.hpp"
#include "os/x11/x11_backend.hpp"
#include "services/displays/display_manager.hpp"
#include "services/displays/display_features.hpp"
#include "services/pictures/pointer_hider.hpp"
#include "services/pictures/stream_controller.hpp"
#include "services/pictures/stream_session.hpp"
#include "tests/os/x11/xorg_dummy.hpp"
#include "tests/support/qt_application.hpp"

// X11 headers last: their macros (Bool, Status, None) break Qt's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace vistrel;
using vistrel::test::waitFor;
using vistrel::test::XorgDummy;

namespace {

// A plain X client: override-redirect windows filled with one colour.
struct Painter {
    Display* display = nullptr;
    explicit Painter(const std::string& name) : display(XOpenDisplay(name.c_str())) {}
    ~Painter() {
        if (display) XCloseDisplay(display);
    }
    Window fill(int x, int y, int w, int h, unsigned long colour, const char* appClass = nullptr) {
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = colour;
        const Window root = DefaultRootWindow(display);
        const Window w_ = XCreateWindow(display, root, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                                        CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        if (appClass) {
            XClassHint hint{const_cast<char*>("paint"), const_cast<char*>(appClass)};
            XSetClassHint(display, w_, &hint);
            XStoreName(display, w_, "Swatch");
            // No window manager runs here: list the window as one would.
            const Atom stacking = XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False);
            const unsigned long id = w_;
            XChangeProperty(display, root, stacking, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&id), 1);
        }
        XMapRaised(display, w_);
        XSync(display, False);
        return w_;
    }
};

class X11PicturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::coreApplication("test_os_x11");
        log::Store::shared().setMirrorToStderr(false);
        ASSERT_TRUE(server.start()) << server.error();
        ASSERT_TRUE(server.connectOutputs(2));
        ASSERT_EQ(server.xrandr({"--output", "DUMMY0", "--mode", "1920x1080", "--primary", "--output", "DUMMY1", "--mode",
                                 "1280x1024", "--right-of", "DUMMY0"})
                      .status,
                  0);
        backend = os::x11::makeBackend(os::BusLink::system(), server.displayName().c_str());
        ASSERT_TRUE(backend);
        ASSERT_TRUE(backend->capture);
        manager = std::make_unique<DisplayManager>(std::make_shared<DisplayFeatures>(backend), std::nullopt);
        manager->start();
        ASSERT_EQ(manager->displays().size(), 2u);
        for (const auto& d : manager->displays()) (d.bounds.x == 0 ? dummy0 : dummy1) = d;
        streams = std::make_unique<StreamController>(
            StreamController::Uses{*manager, nullptr, {}, backend->capture, nullptr, {}});
        streams->start();
    }

    void TearDown() override {
        streams.reset();
        manager.reset();
    }

    const Image* lastFrame(const Uuid& id) {
        auto* s = streams->session(id);
        return s ? static_cast<HeadlessPictureWindow&>(s->window()).lastFrame().get() : nullptr;
    }

    // Waits for a frame whose pixel at (fx, fy) of its size is `colour`.
    bool frameShows(const Uuid& id, double fx, double fy, std::uint32_t colour) {
        return waitFor([&] {
            const Image* f = lastFrame(id);
            return f && f->at(static_cast<int>(fx * f->width), static_cast<int>(fy * f->height)) == colour;
        });
    }

    XorgDummy server;
    std::shared_ptr<os::Backend> backend;
    std::unique_ptr<DisplayManager> manager;
    std::unique_ptr<StreamController> streams;
    DisplayInfo dummy0, dummy1;
};

} // namespace

TEST_F(X11PicturesTest, APictureOfDummy1CarriesWhatWasDrawnThere) {
    Painter painter(server.displayName());
    ASSERT_TRUE(painter.display);
    // Top half orange, bottom half teal, on DUMMY1 (root x 1920).
    painter.fill(1920, 0, 1280, 512, 0xFF8000);
    painter.fill(1920, 512, 1280, 512, 0x008080);

    const StreamConfig c = streams->add(StreamConfig::DisplaySource{dummy1.key}, "DUMMY1");
    streams->start(c.id);
    ASSERT_TRUE(frameShows(c.id, 0.5, 0.25, rgb(0xFF, 0x80, 0x00))) << "the top half";
    ASSERT_TRUE(frameShows(c.id, 0.5, 0.75, rgb(0x00, 0x80, 0x80))) << "the bottom half";
    EXPECT_EQ(streams->session(c.id)->sourcePixels(), (Size{1280, 1024}));
    const Image* f = lastFrame(c.id);
    EXPECT_EQ(f->width, static_cast<int>(streams->session(c.id)->captured().width));

    // A new colour drawn on the display reaches the picture.
    painter.fill(1920, 0, 1280, 1024, 0x2040C0);
    EXPECT_TRUE(frameShows(c.id, 0.5, 0.5, rgb(0x20, 0x40, 0xC0)));
}

TEST_F(X11PicturesTest, APictureFollowsItsDisplayThroughAnotherModeAndPlace) {
    Painter painter(server.displayName());
    ASSERT_TRUE(painter.display);
    painter.fill(1920, 0, 1280, 1024, 0xFF8000);
    const StreamConfig c = streams->add(StreamConfig::DisplaySource{dummy1.key}, "DUMMY1");
    streams->start(c.id);
    ASSERT_TRUE(frameShows(c.id, 0.5, 0.5, rgb(0xFF, 0x80, 0x00)));

    // A smaller mode shrinks the screen under the capture's old rectangle.
    ASSERT_EQ(server.xrandr({"--output", "DUMMY1", "--mode", "1024x768"}).status, 0);
    painter.fill(1920, 0, 1024, 768, 0x008080);
    EXPECT_TRUE(frameShows(c.id, 0.5, 0.5, rgb(0x00, 0x80, 0x80))) << "the picture goes on with the display";
    EXPECT_TRUE(waitFor([&] { return streams->session(c.id) && streams->session(c.id)->sourcePixels() == Size{1024, 768}; }))
        << "measured again";

    // Moved, it is still the display that is shown.
    ASSERT_EQ(server.xrandr({"--output", "DUMMY1", "--pos", "1920x300"}).status, 0);
    painter.fill(1920, 300, 1024, 768, 0x8020A0);
    EXPECT_TRUE(frameShows(c.id, 0.5, 0.1, rgb(0x80, 0x20, 0xA0)));
    EXPECT_EQ(streams->running(), std::set<Uuid>{c.id});
    EXPECT_TRUE(streams->failure().empty()) << streams->failure().begin()->second.toStdString();

    // Switched off, it is gone: the picture ends.
    ASSERT_EQ(server.xrandr({"--output", "DUMMY1", "--off"}).status, 0);
    EXPECT_TRUE(waitFor([&] { return streams->running().empty(); }));
}

TEST_F(X11PicturesTest, AWindowPictureCarriesTheWindowsPixels) {
    Painter painter(server.displayName());
    painter.fill(100, 100, 400, 300, 0x33CC66, "Swatches");
    ASSERT_TRUE(waitFor([&] {
        auto windows = backend->capture->windows();
        return windows && !windows->empty() && windows->front().appClass == "Swatches";
    }));
    EXPECT_EQ(backend->capture->windows()->front().title, "Swatch");
    // Covered by another window, the picture still shows the window itself.
    painter.fill(0, 0, 800, 600, 0x000000);

    const StreamConfig c = streams->add(StreamConfig::WindowSource{"Swatches", ""}, "Swatch");
    streams->start(c.id);
    ASSERT_TRUE(frameShows(c.id, 0.5, 0.5, rgb(0x33, 0xCC, 0x66)));
    EXPECT_EQ(streams->session(c.id)->sourcePixels(), (Size{400, 300}));
}

// A window resized while it is shown: the picture takes its new shape inside the same
// window (with bars), and the capture the size that shape needs; nothing is restarted.
TEST_F(X11PicturesTest, AWindowPictureFollowsItsSourcesNewShape) {
    Painter painter(server.displayName());
    const Window clock = painter.fill(100, 100, 300, 300, 0x3366CC, "Clockface");
    const StreamConfig c = streams->add(StreamConfig::WindowSource{"Clockface", ""}, "Clock");
    streams->start(c.id);
    ASSERT_TRUE(frameShows(c.id, 0.5, 0.5, rgb(0x33, 0x66, 0xCC)));
    StreamSession* session = streams->session(c.id);
    ASSERT_EQ(session->sourcePixels(), (Size{300, 300}));
    const Size window = session->window().frame().size();
    EXPECT_NEAR(session->window().pictureSize().width, session->window().pictureSize().height, 1) << "square at first";

    XResizeWindow(painter.display, clock, 600, 200);
    XSync(painter.display, False);
    ASSERT_TRUE(waitFor([&] { return session->sourcePixels() == Size{600, 200}; }))
        << streams->running().size() << " " << session->sourcePixels().width << "x" << session->sourcePixels().height
        << " frames " << session->framesShown();
    EXPECT_EQ(session->window().frame().size(), window) << "the window keeps its size";
    const Size picture = session->window().pictureSize();
    EXPECT_NEAR(picture.width / picture.height, 3.0, 0.02);
    EXPECT_NEAR(picture.width, window.width, 1) << "fitted: bars above and below";
    EXPECT_TRUE(waitFor([&] {
        const Image* f = lastFrame(c.id);
        return f && f->height > 0 && std::abs(double(f->width) / f->height - 3.0) < 0.05;
    })) << "frames come in the new shape";
    EXPECT_NEAR(session->captured().width / session->captured().height, 3.0, 0.05);
    EXPECT_EQ(streams->session(c.id), session) << "the same session, never restarted";
    EXPECT_TRUE(streams->failure().empty());
}

// A window unmapped (as a window manager minimises it) is not gone: the picture waits and
// shows the window again once it is mapped; only a destroyed window ends it.
TEST_F(X11PicturesTest, AMinimisedWindowIsNotGone) {
    Painter painter(server.displayName());
    const Window source = painter.fill(100, 100, 400, 300, 0x33CC66, "Minimised");
    const StreamConfig c = streams->add(StreamConfig::WindowSource{"Minimised", ""}, "Minimised");
    streams->start(c.id);
    ASSERT_TRUE(frameShows(c.id, 0.5, 0.5, rgb(0x33, 0xCC, 0x66)));

    XUnmapWindow(painter.display, source);
    XSync(painter.display, False);
    // While it is away, the window gets another colour; it shows when mapped again.
    XSetWindowBackground(painter.display, source, 0xCC3366);
    XMapRaised(painter.display, source);
    XSync(painter.display, False);
    EXPECT_TRUE(frameShows(c.id, 0.5, 0.5, rgb(0xCC, 0x33, 0x66)));
    EXPECT_EQ(streams->running(), std::set<Uuid>{c.id});
    EXPECT_TRUE(streams->failure().empty());

    XDestroyWindow(painter.display, source);
    XSync(painter.display, False);
    ASSERT_TRUE(waitFor([&] { return streams->running().empty(); }));
    EXPECT_EQ(streams->failure().at(c.id), StreamTexts::sourceGone());
}

TEST_F(X11PicturesTest, ADisplayNeverShowsItselfAndOwnPictureWindowsAreLeftOut) {
    StreamConfig self = streams->add(StreamConfig::DisplaySource{dummy1.key}, "Self");
    self.target = StreamConfig::DisplayTarget{dummy1.key};
    self.filters.invert = true; // valid: a filter laid over the display
    streams->update(self);
    streams->start(self.id);
    ASSERT_TRUE(waitFor([&] { return streams->failure().count(self.id); }));
    EXPECT_EQ(streams->failure().at(self.id), StreamTexts::showsItself());

    // A floating picture of DUMMY0 sits on DUMMY0 (its corner window is there): the window's
    // area is black in its frames, while the rest shows what is drawn.
    Painter painter(server.displayName());
    painter.fill(0, 0, 1920, 1080, 0xFFFFFF);
    const StreamConfig c = streams->add(StreamConfig::DisplaySource{dummy0.key}, "Main");
    streams->start(c.id);
    ASSERT_TRUE(frameShows(c.id, 0.1, 0.1, rgb(0xFF, 0xFF, 0xFF)));
    const Rect w = streams->session(c.id)->window().frame();
    ASSERT_TRUE(w.intersects(dummy0.bounds));
    EXPECT_TRUE(frameShows(c.id, (w.x + w.width / 2) / 1920, (w.y + w.height / 2) / 1080, rgb(0, 0, 0)));
}

TEST_F(X11PicturesTest, PointerHidingHidesAndShowsTheCursor) {
    PointerHider hider(*manager, backend->pointer);
    ASSERT_EQ(server.run({"xdotool", "mousemove", "2000", "100"}).status, 0);
    hider.hide({dummy1.id});
    EXPECT_TRUE(hider.isHidden());
    ASSERT_EQ(server.run({"xdotool", "mousemove", "100", "100"}).status, 0);
    hider.update();
    EXPECT_FALSE(hider.isHidden());
    hider.hide({});
}
