#include "ui/shell/window_presenter.hpp"

#include <QPointer>

#include "services/shell/navigation_state.hpp"
#include "ui/shell/main_window.hpp"

namespace vistrel::WindowPresenter {
namespace {

std::function<MainWindow*()>& factory() {
    static std::function<MainWindow*()> f;
    return f;
}

QPointer<MainWindow>& window() {
    static QPointer<MainWindow> w;
    return w;
}

} // namespace

void setWindowFactory(std::function<MainWindow*()> f) { factory() = std::move(f); }

MainWindow* mainWindow() { return window().data(); }

void showMainWindow() {
    if (!window() && factory()) window() = factory()();
    MainWindow* w = window().data();
    if (!w) return;
    w->show();
    if (w->isMinimized()) w->showNormal();
    w->raise();
    w->activateWindow();
}

void hideMainWindow() {
    if (MainWindow* w = window().data()) w->hide();
}

void showMainWindowAt(const SidebarSection& section) {
    showMainWindow();
    if (MainWindow* w = window().data()) w->navigation().setSidebarSelection(section);
}

void reset() {
    delete window().data();
    window() = nullptr;
    factory() = nullptr;
}

} // namespace vistrel::WindowPresenter
