#pragma once
// The window that shows one running picture, as the capture session sees it. The widgets
// layer gives the real window (ui/pictures); without one (the tests of this layer, a
// program without a screen) a headless window keeps the same state and shows nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/common/geometry.hpp"
#include "core/displays/display_info.hpp"
#include "core/pictures/image_filter.hpp"
#include "core/pictures/stream_config.hpp"

namespace vistrel {

class PictureWindow {
public:
    virtual ~PictureWindow() = default;

    // Lays the picture out for `config` and a source of `sourcePixels`: click-through, the
    // picture's frame in the window (the scaling for a display target, fit for a floating
    // window), rotation, flips and crop. The window itself is not moved.
    virtual void apply(const StreamConfig& config, Size sourcePixels) = 0;
    // Sizes and places the window for its target, then applies. A display target covers
    // `targetDisplay` (nothing: not connected, and nothing changes); a floating window goes
    // to the main screen's bottom-right corner only when it was never placed as floating,
    // stepped up and to the left of the floating pictures already shown there
    // (StreamGeometry::cascadeFrame).
    virtual void place(const StreamConfig& config, Size sourcePixels, const std::optional<DisplayInfo>& targetDisplay) = 0;
    // Shows the window in front without activating the program.
    virtual void orderFront() = 0;
    // Hides and closes it; onClose is not called.
    virtual void close() = 0;
    // The newest frame to show: with the filters drawn in, or as captured when the window
    // draws them itself.
    virtual void showFrame(std::shared_ptr<const Image> frame) = 0;
    // Whether the window draws the filters itself (on the GPU); the session then hands it
    // the chain and unfiltered frames. May turn false once (the GPU road failed), with
    // onFiltersMoved.
    virtual bool drawsFilters() const { return false; }
    virtual void setFilters(const FilterChain&) {}

    // Shown and not minimised.
    virtual bool isShowing() const = 0;
    // Size of the shown picture (its layer), in points, before rotation.
    virtual Size pictureSize() const = 0;
    // Pixels per point of the screen the window is on.
    virtual double scale() const = 0;
    // The window's frame in global points.
    virtual Rect frame() const = 0;
    // The frame with what the window manager draws around it (title bar, border), which a
    // capture of the display must leave out too.
    virtual Rect outerFrame() const { return frame(); }

    // Events, called on the main thread by the window.
    std::function<void()> onClose;             // the user closed it
    std::function<void()> onVisibilityChanged; // shown, hidden, minimised, restored
    std::function<void()> onResized;
    std::function<void()> onResizeEnded;       // the user stopped resizing
    std::function<void()> onFiltersMoved;      // drawsFilters() changed
};

using PictureWindowFactory = std::function<std::unique_ptr<PictureWindow>(const StreamConfig&)>;

// A window without a screen: keeps its frame, picture size and the frames it is handed.
class HeadlessPictureWindow : public PictureWindow {
public:
    explicit HeadlessPictureWindow(const StreamConfig& config);
    ~HeadlessPictureWindow() override;

    void apply(const StreamConfig& config, Size sourcePixels) override;
    void place(const StreamConfig& config, Size sourcePixels, const std::optional<DisplayInfo>& targetDisplay) override;
    void orderFront() override;
    void close() override;
    void showFrame(std::shared_ptr<const Image> frame) override;
    bool drawsFilters() const override { return drawsFilters_; }
    void setFilters(const FilterChain& chain) override { filters_ = chain; }
    bool isShowing() const override { return showing_; }
    Size pictureSize() const override { return pictureSize_; }
    double scale() const override { return 1; }
    Rect frame() const override { return frame_; }

    // Test controls: the user hides (minimises) or shows the window, resizes it, closes it.
    void setShowing(bool showing);
    void userClose();
    // Test control: the window draws the filters itself (as a GL window does), or stops.
    void setDrawsFilters(bool draws);
    const FilterChain& filters() const { return filters_; }

    const std::shared_ptr<const Image>& lastFrame() const { return lastFrame_; }
    std::uint64_t framesShown() const { return framesShown_; }
    bool closed() const { return closed_; }
    bool clickThrough() const { return clickThrough_; }
    int placements() const { return placements_; }
    // The main screen's visible area used for the corner placement.
    static inline Rect mainVisibleArea{0, 0, 1920, 1080};

private:
    Rect frame_{0, 0, 480, 270};
    Size pictureSize_{480, 270};
    std::optional<StreamConfig::Target> placedForTarget_;
    std::shared_ptr<const Image> lastFrame_;
    FilterChain filters_;
    std::uint64_t framesShown_ = 0;
    bool drawsFilters_ = false;
    bool showing_ = false;
    bool closed_ = false;
    bool clickThrough_ = false;
    int placements_ = 0;
    bool floating_ = true;
};

} // namespace vistrel
