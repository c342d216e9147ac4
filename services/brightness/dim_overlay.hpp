#pragma once
// Software dimming with overlay windows: one black, click-through, always-on-top window per
// dimmed display, its opacity 1 − level, covering the display's whole frame. Serves the
// displays whose software means is the overlay. The windows themselves belong to the
// interface (a host the application installs); without a host only the model below exists.
// Main thread only.

#include <cstdint>
#include <map>
#include <memory>

#include <QObject>

#include "core/common/geometry.hpp"
#include "services/displays/display_manager.hpp"

namespace vistrel {

// Draws the overlay windows (ui/ implements it with top-level widgets).
class OverlayWindowHost {
public:
    virtual ~OverlayWindowHost() = default;
    // Shows (creating on first use) the display's overlay over `frame` at `alpha`, in front.
    virtual void show(DisplayId display, const Rect& frame, double alpha) = 0;
    // Orders the display's overlay out; nothing when there is none.
    virtual void hide(DisplayId display) = 0;
};

class DimOverlay : public QObject {
    Q_OBJECT
public:
    // What one overlay window shows.
    struct Window {
        Rect frame;
        double alpha = 0;
        friend bool operator==(const Window&, const Window&) = default;
    };

    explicit DimOverlay(DisplayManager& manager, QObject* parent = nullptr);

    // Once: joins the change handlers, which call layout().
    void start();
    bool isStarted() const { return started_; }

    void setHost(std::shared_ptr<OverlayWindowHost> host);

    // Display → software level 0 … below 0.999 (1 would be no dimming). Not empty: overlays
    // dim some display.
    const std::map<std::uint32_t, double>& levels() const { return levels_; }
    void setLevel(DisplayId id, std::optional<double> level);
    void setLevels(std::map<std::uint32_t, double> levels);
    // Makes the windows match the levels and the displays: a window per dimmed display that
    // has a screen, none for any other.
    void layout();
    const std::map<std::uint32_t, Window>& windows() const { return windows_; }

private:
    std::optional<Rect> screen(DisplayId id) const;

    DisplayManager& manager_;
    std::shared_ptr<OverlayWindowHost> host_;
    std::map<std::uint32_t, double> levels_;
    std::map<std::uint32_t, Window> windows_;
    bool started_ = false;
};

} // namespace vistrel
