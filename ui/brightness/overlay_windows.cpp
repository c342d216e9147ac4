#include "ui/brightness/overlay_windows.hpp"

#include <QPalette>
#include <QWidget>

#include "ui/common/screen_follower.hpp"

namespace vistrel {

OverlayWindows::OverlayWindows(ScreenMap map) : map_(std::move(map)) {}
OverlayWindows::~OverlayWindows() = default;

void OverlayWindows::show(DisplayId display, const Rect& frame, double alpha) {
    auto& window = windows_[display];
    if (!window) {
        // Bypassing the window manager keeps it over panels and out of task lists; a tool
        // window that takes no input lets every click through to what lies beneath.
        window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                        Qt::X11BypassWindowManagerHint | Qt::Tool |
                                                        Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
        window->setObjectName(QStringLiteral("dimmingOverlay"));
        window->setProperty(ScreenFollower::kFollowsItsDisplay, true); // placed on its display here
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->setAttribute(Qt::WA_TransparentForMouseEvents);
        window->setFocusPolicy(Qt::NoFocus);
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, Qt::black);
        window->setPalette(palette);
        window->setAutoFillBackground(true);
    }
    // Placed again only when Qt has it elsewhere: the pixels fitted below stay.
    const bool shown = window->isVisible();
    if (!shown || window->geometry() != map_.logical(frame)) map_.place(*window, frame);
    window->setWindowOpacity(alpha);
    window->show();
    window->raise();
    map_.fitPixels(*window, frame);
}

void OverlayWindows::hide(DisplayId display) {
    auto it = windows_.find(display);
    if (it == windows_.end()) return;
    it->second->hide();
}

QWidget* OverlayWindows::window(DisplayId display) const {
    auto it = windows_.find(display);
    return it == windows_.end() ? nullptr : it->second.get();
}

} // namespace vistrel
