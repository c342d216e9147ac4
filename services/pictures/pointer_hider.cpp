/*
 * Compares the pointer's position with the bounds of the listed displays on a timer, and asks
 * os::Pointer to hide or show only when the answer changes. hide() replaces the list and runs the
 * timer while it is not empty; hidden_ remembers a hide that still has to be undone.
 */
#include "services/pictures/pointer_hider.hpp"

#include <QTimer>

#include "services/displays/display_manager.hpp"

namespace vistrel {

PointerHider::PointerHider(DisplayManager& manager, std::shared_ptr<os::Pointer> pointer, QObject* parent)
    : QObject(parent), manager_(manager), pointer_(std::move(pointer)), timer_(new QTimer(this)) {
    timer_->setInterval(kFollowInterval);
    connect(timer_, &QTimer::timeout, this, &PointerHider::update);
}

PointerHider::~PointerHider() {
    // Never leave the pointer hidden behind us.
    if (hidden_ && pointer_) pointer_->setHidden(false);
}

bool PointerHider::isFollowing() const { return timer_->isActive(); }

void PointerHider::hide(const std::set<std::uint32_t>& displays) {
    if (displays == displays_) return;
    displays_ = displays;
    if (!displays_.empty() && !timer_->isActive()) timer_->start();
    if (displays_.empty()) timer_->stop();
    // Acts at once instead of at the next tick. With an empty set the loop finds nothing, so a
    // hidden pointer is shown again.
    update();
}

void PointerHider::update() {
    const auto location = pointer_ ? pointer_->location() : std::nullopt;
    const Point at = location.value_or(Point{0, 0});
    for (DisplayId id : displays_) {
        auto display = manager_.display(id);
        if (display && display->bounds.contains(at)) {
            if (!hidden_ && pointer_) {
                hidden_ = true;
                pointer_->setHidden(true);
            }
            // Moving straight from one listed display to another ends here too, with no show in
            // between.
            return;
        }
    }
    if (hidden_) {
        hidden_ = false;
        if (pointer_) pointer_->setHidden(false);
    }
}

} // namespace vistrel
