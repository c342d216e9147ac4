#pragma once
// The dimming overlays on screen: per display a frameless, always-on-top black window that
// takes no input and lets the pointer through, at the display's frame, its opacity the
// overlay's alpha. Installed into the dimming overlays by the application.

#include <cstdint>
#include <map>
#include <memory>

#include "services/brightness/dim_overlay.hpp"

class QWidget;

namespace vistrel {

class OverlayWindows final : public OverlayWindowHost {
public:
    OverlayWindows();
    ~OverlayWindows() override;
    void show(DisplayId display, const Rect& frame, double alpha) override;
    void hide(DisplayId display) override;

    QWidget* window(DisplayId display) const;

private:
    std::map<std::uint32_t, std::unique_ptr<QWidget>> windows_;
};

} // namespace vistrel
