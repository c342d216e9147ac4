#pragma once
// The status item in the system tray: a left click toggles the menu-bar panel, a right
// click shows the quick menu. The panel is a frameless popup that opens next to the icon,
// keeps the edge nearest the icon in place while its height follows its content, and
// closes on Escape, on a click outside it or on a second click of the icon. The
// "togglePanel" hot key (ui/shell/global_hot_keys.hpp hears it) opens it at the icon too,
// or at the pointer where there is no icon.
// While it shows, the panel follows the icon when the tray moves it (the screens changed),
// and closes when the icon goes away.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "ui/shell/main_window.hpp"

class QMenu;
class QScrollArea;
class QSystemTrayIcon;
class QTimer;

namespace vistrel {

class AppUpdater;
class HotKeyManager;
class Permissions;
class StreamController;
class WindowPresenter;

class MenuBarPanel : public QWidget {
    Q_OBJECT
public:
    // The only way a panel is made: a size and its root view.
    MenuBarPanel(QSize size, QWidget* rootView);

    // Called when the user presses Escape in the panel.
    std::function<void()> onClose;

signals:
    // The panel is about to show: its content has had its own show handling, nothing is on
    // the screen yet.
    void showing();
    // The panel went out of sight, whatever hid it (a click outside closes a popup itself).
    void hidden();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};

class StatusBarController : public QObject {
    Q_OBJECT
public:
    static constexpr int kPanelWidth = 360;
    static constexpr int kInitialPanelHeight = 200;
    static constexpr int kMaxListHeight = 550;
    static constexpr qint64 kReopenDelayMs = 300;
    // How often the open panel looks where the icon is.
    static constexpr int kFollowIntervalMs = 250;

    // `presenter` shows the main window for the menu's and the panel's items; it outlives
    // the controller. `clock` gives monotonic milliseconds (tests step it).
    // `updater` null: no updater (its items stay hidden); `permissions` null: the panel's
    // permission notices are not refreshed when it opens; `hotKeys` (the panel's key pressed
    // in the open panel closes it) null: no key does; `streams` (the quick menu's "Stop All
    // Pictures" while pictures run) null: the menu offers nothing of the kind.
    explicit StatusBarController(WindowPresenter& presenter, std::function<qint64()> clock = {},
                                 AppUpdater* updater = nullptr, Permissions* permissions = nullptr,
                                 const HotKeyManager* hotKeys = nullptr, StreamController* streams = nullptr,
                                 QObject* parent = nullptr);
    ~StatusBarController() override;

    // Creates the status item. Without a system tray the program runs on without one.
    void start();
    MenuBarPanel* panel() const { return panel_; }

    void openPanel();
    void closePanel();
    // The left click and the "togglePanel" hot key.
    void togglePanel();
    // The content's height; the panel follows it. Kept for later when no panel exists.
    void fitPanel(double height);
    // The "togglePanel" hot key was pressed: the open panel closes, else it opens at the
    // icon, or at the pointer where there is no icon.
    void panelKeyPressed();

    // Makes the panel's content (the displays and their switches) when the panel is first
    // made; set it before. Without one the panel holds only its title and footer.
    void setContentFactory(std::function<QWidget*()> factory) { contentFactory_ = std::move(factory); }
    QWidget* content() const { return content_; }
    // A new quick menu, as the right click shows it.
    QMenu* makeQuickMenu(QWidget* parent = nullptr);

    // Where the panel goes: centred on the anchor and kept 8 px inside the visible frame;
    // 6 px below the anchor when the icon sits in the upper half of the screen, else above.
    static QPoint panelOrigin(const QRect& anchor, const QRect& visibleFrame, const QSize& panelSize);

    // Where the icon is when the tray cannot say (tests, trays that hide geometry).
    void setAnchorOverride(std::optional<QRect> anchor) { anchorOverride_ = anchor; }

private:
    void makePanel();
    void panelHidden();
    // Where the icon is, when it shows and the tray says (or the override).
    std::optional<QRect> iconRect() const;
    // The icon, else the pointer when the icon shows but the tray keeps its place to itself.
    std::optional<QRect> anchor() const;
    void openPanelAt(const std::optional<QRect>& anchor);
    // Moves the panel next to `anchor`, on the screen that holds it.
    void placePanel(const QRect& anchor);
    // The open panel goes where the icon went, or closes when the icon is gone.
    void followIcon();
    // The list's height for the content as it is now.
    int wantedListHeight() const;
    void updateListHeight();
    // The panel's height after its content changed.
    void refit();
    bool eventFilter(QObject* watched, QEvent* event) override;

    WindowPresenter& presenter_;
    std::function<qint64()> clock_;
    AppUpdater* updater_ = nullptr;
    Permissions* permissions_ = nullptr;
    const HotKeyManager* hotKeys_ = nullptr;
    StreamController* streams_ = nullptr;
    QSystemTrayIcon* statusItem_ = nullptr;
    QMenu* quickMenu_ = nullptr;
    QPointer<MenuBarPanel> panel_;
    QWidget* root_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    std::function<QWidget*()> contentFactory_;
    std::optional<qint64> lastClosedAt_;
    std::optional<double> pendingHeight_;
    std::optional<QRect> anchorOverride_;
    bool opensUpward_ = false;
    // The icon's place when the open panel was last put next to it; none when the panel was
    // opened elsewhere (at the pointer).
    std::optional<QRect> openedAt_;
    QTimer* followTimer_ = nullptr;
};

} // namespace vistrel
