#pragma once
// Capture on X11.
//  - A display: MIT-SHM get-image of the display's rectangle of the root window, on a
//    connection of the capture thread's own. A root-window capture also sees this program's
//    own picture windows (X11 cannot leave them out), so seesOwnWindows() is true and the
//    session blackens them.
//  - A window: the window's pixmap named through the Composite extension (kept current by
//    the server even while covered); unavailable without Composite.
//  - The pointer, when asked: the XFixes cursor image drawn in at the pointer's place.
// Windows are listed from _NET_CLIENT_LIST_STACKING (front to back), the application's
// identity is the WM_CLASS class, titles come from _NET_WM_NAME (else WM_NAME).

#include <memory>

#include "os/capture/running_applications.hpp"
#include "os/capture/screen_capture.hpp"

namespace vistrel::os::x11 {

class RandrScreen;

class X11ScreenCapture final : public ScreenCapture {
public:
    explicit X11ScreenCapture(std::shared_ptr<RandrScreen> screen);

    std::optional<std::vector<CaptureWindow>> windows() override;
    std::optional<Size> displayPixels(std::uint32_t display) override;
    std::unique_ptr<CaptureStream> open(const CaptureRequest& request) override;
    bool seesOwnWindows() const override { return true; }
    // Asked of the server once, by its extensions and DRI2's driver name (no GL library is
    // loaded for it).
    std::optional<bool> offersGpu() override;

private:
    std::shared_ptr<RandrScreen> screen_;
    std::optional<bool> offersGpu_;
};

// The applications of the managed top-level windows (_NET_CLIENT_LIST): windows of the
// normal type (or none given) that are not kept off the task bar, not this program's own;
// each WM_CLASS class once, named from its desktop file.
class X11RunningApplications final : public RunningApplications {
public:
    explicit X11RunningApplications(std::shared_ptr<RandrScreen> screen);
    std::vector<RunningApplication> withWindows() override;

private:
    std::shared_ptr<RandrScreen> screen_;
};

} // namespace vistrel::os::x11
