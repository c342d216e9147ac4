#include "services/pictures/picture_window.hpp"

#include "core/pictures/stream_geometry.hpp"

namespace vistrel {

HeadlessPictureWindow::HeadlessPictureWindow(const StreamConfig&) {}

void HeadlessPictureWindow::apply(const StreamConfig& config, Size sourcePixels) {
    const bool floating = std::holds_alternative<StreamConfig::FloatingWindow>(config.target);
    clickThrough_ = config.clickThrough || !floating;
    const double aspect = StreamGeometry::aspect(sourcePixels, config.crop, config.rotation);
    const Rect f = StreamGeometry::frame(aspect, frame_.size(), floating ? StreamConfig::Scaling::fit : config.scaling);
    pictureSize_ = StreamGeometry::isHalfTurnMultiple(config.rotation) ? f.size() : Size{f.height, f.width};
}

void HeadlessPictureWindow::place(const StreamConfig& config, Size sourcePixels,
                                  const std::optional<DisplayInfo>& targetDisplay) {
    const double aspect = StreamGeometry::aspect(sourcePixels, config.crop, config.rotation);
    if (std::holds_alternative<StreamConfig::DisplayTarget>(config.target)) {
        if (!targetDisplay) return;
        frame_ = targetDisplay->bounds;
    } else if (!placedForTarget_ || std::holds_alternative<StreamConfig::DisplayTarget>(*placedForTarget_)) {
        frame_ = StreamGeometry::floatingFrame(mainVisibleArea, aspect);
    }
    ++placements_;
    placedForTarget_ = config.target;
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
    auto callback = onClose;
    close();
    if (callback) callback();
}

} // namespace vistrel
