/*
 * Keeps the state of a picture window without drawing anything. place() chooses frame_ and then
 * calls apply(), which works out the picture's size inside it. Floating windows find each other
 * through one process-wide set, so that a new one can be stepped away from those already showing.
 * Changes of visibility and of filter drawing are reported through the callbacks, but a close() by
 * the program is not.
 */
#include "services/pictures/picture_window.hpp"

#include <set>

#include "core/pictures/stream_geometry.hpp"

namespace vistrel {

namespace {

// The headless windows alive (main thread only), as a desktop knows its windows.
std::set<const HeadlessPictureWindow*>& liveWindows() {
    static std::set<const HeadlessPictureWindow*> windows;
    return windows;
}

} // namespace

HeadlessPictureWindow::HeadlessPictureWindow(const StreamConfig& config)
    : floating_(std::holds_alternative<StreamConfig::FloatingWindow>(config.target)) {
    liveWindows().insert(this);
}

// Leaving the set here keeps another window's place() from reading a destroyed one.
HeadlessPictureWindow::~HeadlessPictureWindow() { liveWindows().erase(this); }

void HeadlessPictureWindow::apply(const StreamConfig& config, Size sourcePixels) {
    const bool floating = std::holds_alternative<StreamConfig::FloatingWindow>(config.target);
    // A window that covers a display lets clicks through whatever the config says.
    clickThrough_ = config.clickThrough || !floating;
    const double aspect = StreamGeometry::aspect(sourcePixels, config.crop, config.rotation);
    const Rect f = StreamGeometry::frame(aspect, frame_.size(), floating ? StreamConfig::Scaling::fit : config.scaling);
    // The frame belongs to the rotated picture, while pictureSize_ is the size before rotation.
    // For a quarter turn the sides swap: a frame 270 wide and 480 high gives 480 by 270.
    pictureSize_ = StreamGeometry::isHalfTurnMultiple(config.rotation) ? f.size() : Size{f.height, f.width};
}

void HeadlessPictureWindow::place(const StreamConfig& config, Size sourcePixels,
                                  const std::optional<DisplayInfo>& targetDisplay) {
    const double aspect = StreamGeometry::aspect(sourcePixels, config.crop, config.rotation);
    if (std::holds_alternative<StreamConfig::DisplayTarget>(config.target)) {
        if (!targetDisplay) return;
        frame_ = targetDisplay->bounds;
    } else if (!placedForTarget_ || std::holds_alternative<StreamConfig::DisplayTarget>(*placedForTarget_)) {
        // Reached on the first placement, or when the last one was for a display. From floating to
        // floating, frame_ stays where it is.
        std::vector<Rect> others;
        for (const HeadlessPictureWindow* w : liveWindows())
            if (w != this && w->floating_ && w->showing_) others.push_back(w->frame_);
        frame_ = StreamGeometry::cascadeFrame(StreamGeometry::floatingFrame(mainVisibleArea, aspect), others, mainVisibleArea);
    }
    ++placements_;
    placedForTarget_ = config.target;
    floating_ = std::holds_alternative<StreamConfig::FloatingWindow>(config.target);
    // Comes last, because apply() fits the picture into the frame_ just chosen.
    apply(config, sourcePixels);
}

void HeadlessPictureWindow::orderFront() {
    if (closed_) return;
    setShowing(true);
}

void HeadlessPictureWindow::close() {
    closed_ = true;
    showing_ = false;
}

void HeadlessPictureWindow::showFrame(std::shared_ptr<const Image> frame) {
    lastFrame_ = std::move(frame);
    ++framesShown_;
}

void HeadlessPictureWindow::setDrawsFilters(bool draws) {
    if (draws == drawsFilters_) return;
    drawsFilters_ = draws;
    if (!draws) filters_.clear();
    if (onFiltersMoved) onFiltersMoved();
}

void HeadlessPictureWindow::setShowing(bool showing) {
    if (showing == showing_) return;
    showing_ = showing;
    if (onVisibilityChanged) onVisibilityChanged();
}

void HeadlessPictureWindow::userClose() {
    // Copied first, as the callback may destroy this window, and onClose with it, while it runs.
    auto callback = onClose;
    close();
    if (callback) callback();
}

} // namespace vistrel
