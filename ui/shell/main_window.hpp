#pragma once
// The main window: a sidebar of display pages and the fixed sections, and the page of the
// selected section. Closing it only hides it; the program goes on in the tray.

#include <QMainWindow>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "services/shell/sidebar_section.hpp"

class QListWidget;
class QListWidgetItem;
class QStackedWidget;

namespace vistrel {

class AppNavigationState;
class AppUpdater;

// One connected display as the sidebar lists it.
struct SidebarDisplay {
    QString key;
    QString name;
    bool isMain = false;
    bool operator==(const SidebarDisplay&) const = default;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Makes the page of a section; nothing gives the "not available yet" page.
    using PageFactory = std::function<QWidget*(const SidebarSection&)>;

    // `updater` null: no updater (its menu item stays hidden).
    explicit MainWindow(AppNavigationState& navigation, AppUpdater* updater = nullptr, QWidget* parent = nullptr);
    AppNavigationState& navigation() const { return navigation_; }

    void setDisplays(std::vector<SidebarDisplay> displays);
    const std::vector<SidebarDisplay>& displays() const { return displays_; }
    // Pages that exist register a factory; every other section says it is not available yet.
    void setPageFactory(PageFactory factory);

    // The sections the sidebar lists, top to bottom.
    std::vector<SidebarSection> sidebarSections() const;
    // The section whose page is shown; nothing before a selection.
    std::optional<SidebarSection> shownSection() const { return shown_; }
    // The page shown now (tests).
    QWidget* currentPage() const;

    static QString unavailableText();

signals:
    void aboutRequested();
    void quitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildMenu();
    void rebuildSidebar();
    void showSection(const std::optional<SidebarSection>& section);
    // The page shown when nothing is selected or the selected display is not connected:
    // the main display's, else the first display's, else the arrangement page.
    std::optional<SidebarSection> fallbackSection() const;
    void sidebarRowChanged(int row);
    QWidget* makePage(const SidebarSection& section);

    AppNavigationState& navigation_;
    AppUpdater* updater_ = nullptr;
    QListWidget* sidebar_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    std::vector<SidebarDisplay> displays_;
    std::vector<SidebarSection> rows_;
    std::optional<SidebarSection> shown_;
    PageFactory factory_;
    bool updatingSidebar_ = false;
};

} // namespace vistrel
