#pragma once
// The main window: a sidebar of display pages and the fixed sections, and the page of the
// selected section. Closing it only hides it; the program goes on in the tray. It opens
// where it was last time when that place is on a screen now, else centred on the main
// display.

#include <QList>
#include <QMainWindow>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "services/shell/sidebar_section.hpp"
#include "ui/common/screen_map.hpp"
#include "ui/shell/sidebar_model.hpp"

class QListWidget;
class QListWidgetItem;
class QPushButton;
class QScreen;
class QStackedWidget;

namespace vistrel {

class AppNavigationState;
class AppUpdater;
class Preferences;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Makes the page of a section; nothing gives the "not available yet" page.
    using PageFactory = std::function<QWidget*(const SidebarSection&)>;
    // Makes what stands above every page (the notices), anew with each page.
    using HeaderFactory = std::function<QWidget*()>;

    // The least size the window asks for where its screen has the room.
    static constexpr QSize kMinimumSize{760, 480};

    // `updater` null: no updater (its menu item stays hidden).
    explicit MainWindow(AppNavigationState& navigation, AppUpdater* updater = nullptr, QWidget* parent = nullptr);
    AppNavigationState& navigation() const { return navigation_; }

    void setDisplays(std::vector<SidebarDisplay> displays);
    const std::vector<SidebarDisplay>& displays() const { return displays_; }
    // Pages that exist register a factory; every other section says it is not available yet.
    void setPageFactory(PageFactory factory);
    void setHeaderFactory(HeaderFactory factory);

    // The sections the sidebar lists, top to bottom, then the pinned Settings row.
    std::vector<SidebarSection> sidebarSections() const;
    QListWidget* sidebar() const { return sidebar_; }
    QPushButton* settingsRow() const { return settingsRow_; }
    // The section whose page is shown; nothing before a selection.
    std::optional<SidebarSection> shownSection() const { return shown_; }
    // The page shown now (tests).
    QWidget* currentPage() const;

    static QString unavailableText();

    // The window's place is kept in `preferences` ("mainWindowFrame", "mainWindowMaximized"):
    // written when the window hides and when the program quits, and read now, before the
    // window first shows. Call once, before showing it.
    void keepFrameIn(Preferences* preferences);
    // Where the window system can say where the window's frame stands, `map` asks it: Qt's
    // own idea can lag behind the window manager, or stay in another screen's points.
    void judgeFrameWith(ScreenMap map) { screens_ = std::move(map); }
    // Where the window opens: the saved frame while its middle lies on one of `screens` (the
    // screens' available areas), moved and cut to fit inside that screen; otherwise a frame
    // of the saved size (or `size` with nothing saved), cut to fit, centred on `primary`.
    static QRect openingFrame(std::optional<QRect> saved, const QList<QRect>& screens, const QRect& primary,
                              QSize size);

signals:
    void aboutRequested();
    // The menu's Settings… item (Ctrl+,), one turn after it was chosen.
    void settingsRequested();
    void quitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void buildMenu();
    void saveFrame();
    // The least size, as large as the window's screen has room for.
    void fitMinimumToScreen();
    void fitMinimumTo(QSize room);
    // Once the window manager has framed the window: its title bar is moved onto the
    // screen when the frame sticks out above the screen's area. Answers whether the frame
    // was known.
    bool keepTitleBarOnScreen();
    void rebuildSidebar();
    void colourSidebarHeaders();
    void showSection(const std::optional<SidebarSection>& section);
    void sidebarRowChanged(int row);
    QWidget* makePage(const SidebarSection& section);

    AppNavigationState& navigation_;
    AppUpdater* updater_ = nullptr;
    QListWidget* sidebar_ = nullptr;
    QPushButton* settingsRow_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    std::vector<SidebarDisplay> displays_;
    // One entry per list row; nothing for the headers.
    std::vector<std::optional<SidebarSection>> rows_;
    std::optional<SidebarSection> shown_;
    PageFactory factory_;
    HeaderFactory header_;
    // A frame opened from a saved place waits for the window manager's frame to be checked.
    bool checkTitleBar_ = false;
    QScreen* watchedScreen_ = nullptr;
    ScreenMap screens_;
    QSize wantedMinimum_ = kMinimumSize;
    QSize appliedMinimum_ = kMinimumSize;
    bool updatingSidebar_ = false;
    Preferences* preferences_ = nullptr;
};

} // namespace vistrel
