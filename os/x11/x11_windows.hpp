#pragma once
// Other programs' windows on X11: the focused window is the window manager's
// _NET_ACTIVE_WINDOW; its frame is the top-level window that holds it (the manager's
// decoration), in global points.

#include <memory>

#include "os/system/windows.hpp"
#include "os/x11/randr_screen.hpp"

namespace vistrel::os::x11 {

class X11Windows : public os::Windows {
public:
    explicit X11Windows(std::shared_ptr<RandrScreen> screen) : screen_(std::move(screen)) {}
    std::optional<Rect> focusedWindowFrame() override;
    bool placeOwnWindow(std::uintptr_t window, const Rect& global) override;
    std::optional<OwnWindowPlace> ownWindowPlace(std::uintptr_t window) override;

private:
    std::shared_ptr<RandrScreen> screen_;
};

} // namespace vistrel::os::x11
