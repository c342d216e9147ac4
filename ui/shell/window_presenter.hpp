#pragma once
// Showing and hiding the one main window from anywhere in the program. The window is made
// on first show by the factory the application installs, and is never destroyed: closing
// only hides it.

#include <functional>

#include "services/shell/sidebar_section.hpp"

namespace vistrel {

class MainWindow;

namespace WindowPresenter {

// How the main window is made when none exists yet. Until one is installed,
// showMainWindow opens nothing.
void setWindowFactory(std::function<MainWindow*()> factory);
// The main window when it has been made, else nothing.
MainWindow* mainWindow();

void showMainWindow();
void hideMainWindow();
// Shows the main window, then selects the section.
void showMainWindowAt(const SidebarSection& section);
// Forgets the window and the factory (tests).
void reset();

} // namespace WindowPresenter
} // namespace vistrel
