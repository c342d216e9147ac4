#pragma once
// The dimming overlays on screen: per display a frameless, always-on-top black window that
// takes no input and lets the pointer through, at the display's frame, its opacity the
// overlay's alpha. Installed into the dimming overlays by the application; the frames come
// in global coordinates and go among Qt's screens through a ScreenMap.

#include <cstdint>
#include <map>
#include <memory>

#include "services/brightness/dim_overlay.hpp"
#include "ui/common/screen_map.hpp"

class QWidget;

namespace vistrel {

class OverlayWindows final : public OverlayWindowHost {
public:
    explicit OverlayWindows(ScreenMap map = {});
    ~OverlayWindows() override;
    void show(DisplayId display, const Rect& frame, double alpha) override;
    void hide(DisplayId display) override;

    QWidget* window(DisplayId display) const;

private:
    ScreenMap map_;
    std::map<std::uint32_t, std::unique_ptr<QWidget>> windows_;
};

} // namespace vistrel
