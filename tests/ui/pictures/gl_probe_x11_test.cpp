// Whether pictures draw their filters with GL is decided without loading GL where the X
// server offers no GPU: on the Xorg dummy server (no DRI3, DRI2 or NVIDIA GLX) any GL is a
// software rasteriser, and loading one (Mesa's driver, LLVM and its threads) only to leave
// it unused is what deciding must not cost. Its own process: the decision is made once.

#include <gtest/gtest.h>

#include <QApplication>

#include <fstream>
#include <string>

#include "os/x11/connection.hpp"
#include "os/x11/randr_screen.hpp"
#include "os/x11/x11_capture.hpp"
#include "tests/os/x11/widgets_main.hpp"
#include "tests/os/x11/xorg_dummy.hpp"
#include "tests/support/qt_application.hpp"
#include "ui/pictures/gl_picture_filter.hpp"

namespace vistrel {
namespace {

test::XorgDummy* server = nullptr;
std::string serverError;

// The GL libraries mapped into this process now.
std::string glLibrariesLoaded() {
    std::ifstream maps("/proc/self/maps");
    std::string line, found;
    while (std::getline(maps, line))
        for (const char* name : {"libLLVM", "swrast_dri", "libgallium", "libGLX_mesa", "libEGL_mesa", "dri_gbm"})
            if (line.find(name) != std::string::npos && found.find(name) == std::string::npos) found += std::string(name) + " ";
    return found;
}

TEST(GlProbe, AServerWithoutAGpuIsAnsweredWithoutLoadingGl) {
    if (!server) GTEST_SKIP() << "no Xorg with the dummy driver: " << serverError;
    auto connection = os::x11::Connection::open(server->displayName().c_str());
    ASSERT_TRUE(connection);
    os::x11::X11ScreenCapture capture(std::make_shared<os::x11::RandrScreen>(connection));
    EXPECT_EQ(capture.offersGpu(), std::optional<bool>(false)) << "the dummy driver offers DRI2 without a driver";

    EXPECT_FALSE(GlPictureFilter::available(capture.offersGpu()));
    EXPECT_NE(GlPictureFilter::unavailableReason(capture.offersGpu()).find("offers no GPU"), std::string::npos)
        << GlPictureFilter::unavailableReason(capture.offersGpu());
    EXPECT_EQ(glLibrariesLoaded(), "") << "deciding loaded GL";
}

} // namespace
} // namespace vistrel

int main(int argc, char** argv) {
    vistrel::test::useThrowAwayXdgFolders();
    return vistrel::test::runWidgetsOnXorg(argc, argv, 0, vistrel::server, vistrel::serverError, [](bool onServer) {
        if (onServer) qunsetenv("VISTREL_PICTURE_FILTERS");
    });
}
