/*
 * Runs the factory on the first request, keeps its window in a QPointer and brings that same
 * window forward on later ones.
 */
#include "ui/shell/window_presenter.hpp"

#include "services/shell/navigation_state.hpp"
#include "ui/shell/main_window.hpp"

namespace vistrel {

WindowPresenter::WindowPresenter(Factory factory) : factory_(std::move(factory)) {}

WindowPresenter::~WindowPresenter() { delete window_.data(); }

MainWindow* WindowPresenter::mainWindow() const { return window_.data(); }

void WindowPresenter::showMainWindow() {
    // Also true after the window was deleted elsewhere: the QPointer is null then, and the factory
    // runs again.
    if (!window_ && factory_) {
        window_ = factory_();
        if (window_) {
            connect(window_, &MainWindow::settingsRequested, this,
                    [this] { showMainWindowAt(SidebarSection::of(SidebarSection::Kind::settings)); });
        }
    }
    MainWindow* w = window_.data();
    if (!w) return;
    w->show();
    // show() leaves a minimized window minimized.
    if (w->isMinimized()) w->showNormal();
    w->raise();
    w->activateWindow();
}

void WindowPresenter::hideMainWindow() {
    if (MainWindow* w = window_.data()) w->hide();
}

void WindowPresenter::showMainWindowAt(const SidebarSection& section) {
    showMainWindow();
    // Still null without a factory.
    if (MainWindow* w = window_.data()) w->navigation().setSidebarSelection(section);
}

} // namespace vistrel
