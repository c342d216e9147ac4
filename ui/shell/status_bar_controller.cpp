#include "ui/shell/status_bar_controller.hpp"

#include "ui/shell/app_icon.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "core/common/log.hpp"
#include "services/hotkeys/hot_key_manager.hpp"
#include "services/pictures/stream_controller.hpp"
#include "services/language/app_locale.hpp"
#include "services/permissions/permissions.hpp"
#include "services/shell/navigation_state.hpp"
#include "services/shell/updater.hpp"
#include "ui/common/paint_timing.hpp"
#include "ui/hotkeys/hot_key_recorder.hpp"
#include "ui/shell/about.hpp"
#include "ui/shell/window_presenter.hpp"

namespace vistrel {
namespace {


qint64 monotonicMs() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

// A footer button. Its icon is drawn as a one-colour glyph in the palette's button-text
// colour, as the text beside it is, so it reads on a dark theme as well as on a light one
// whatever colours the icon came in; it is drawn again whenever the palette changes. Its
// title (tooltip and accessible name) is the localized text of `key`, looked up again
// whenever the language changes.
class FooterButton final : public QToolButton {
public:
    FooterButton(QByteArray key, QIcon icon, QWidget* parent)
        : QToolButton(parent), key_(std::move(key)), icon_(std::move(icon)) {
        paint();
        retranslate();
    }

protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::PaletteChange) paint();
        if (event->type() == QEvent::LanguageChange) retranslate();
        QToolButton::changeEvent(event);
    }

private:
    void retranslate() {
        const QString title = AppLocale::localized(key_.constData());
        setToolTip(title);
        setAccessibleName(title);
    }

    void paint() {
        QIcon tinted;
        const std::pair<QIcon::Mode, QColor> inks[] = {
            {QIcon::Normal, palette().color(QPalette::Active, QPalette::ButtonText)},
            {QIcon::Active, palette().color(QPalette::Active, QPalette::ButtonText)},
            {QIcon::Disabled, palette().color(QPalette::Disabled, QPalette::ButtonText)},
        };
        for (int size : {16, 32}) {
            const QPixmap shape = icon_.pixmap(QSize(size, size));
            if (shape.isNull()) continue;
            for (const auto& [mode, ink] : inks) {
                QPixmap pixmap = shape;
                QPainter painter(&pixmap);
                // Only the shape's coverage is kept; its own colours give way to the ink.
                painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
                painter.fillRect(pixmap.rect(), ink);
                painter.end();
                tinted.addPixmap(pixmap, mode);
            }
        }
        setIcon(tinted.isNull() ? icon_ : tinted);
    }

    QByteArray key_;
    QIcon icon_;
};

// `key`: the title's localization key.
QToolButton* footerButton(QByteArray key, const char* themeIcon, QStyle::StandardPixmap fallback, QWidget* parent) {
    // The desktop's icon theme when it has the icon, else the style's own drawing.
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(themeIcon));
    if (icon.isNull()) icon = parent->style()->standardIcon(fallback);
    auto* button = new FooterButton(std::move(key), icon, parent);
    button->setAutoRaise(true);
    button->setFixedSize(28, 24);
    button->setIconSize(QSize(16, 16));
    return button;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

// ---- MenuBarPanel ----------------------------------------------------------------------

MenuBarPanel::MenuBarPanel(QSize size, QWidget* rootView)
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
    setObjectName(QStringLiteral("menuBarPanel"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(rootView, 0, Qt::AlignTop);
    layout->addStretch(1);
    resize(size);
}

void MenuBarPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (onClose) onClose();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MenuBarPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    emit showing();
}

void MenuBarPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit hidden();
}

// ---- StatusBarController ---------------------------------------------------------------


StatusBarController::StatusBarController(WindowPresenter& presenter, std::function<qint64()> clock, AppUpdater* updater,
                                         Permissions* permissions, const HotKeyManager* hotKeys,
                                         StreamController* streams, QObject* parent)
    : QObject(parent), presenter_(presenter),
      clock_(clock ? std::move(clock) : std::function<qint64()>(monotonicMs)), updater_(updater),
      permissions_(permissions), hotKeys_(hotKeys), streams_(streams) {
    // The tray moves its icon when the screens change (a new main display, a display
    // switched off): the open panel looks again at once, and keeps looking while it shows
    // since the tray settles some time after the screens do.
    followTimer_ = new QTimer(this);
    followTimer_->setInterval(kFollowIntervalMs);
    connect(followTimer_, &QTimer::timeout, this, &StatusBarController::followIcon);
    auto watch = [this](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, &StatusBarController::followIcon);
        connect(screen, &QScreen::availableGeometryChanged, this, &StatusBarController::followIcon);
    };
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [this, watch](QScreen* screen) {
        watch(screen);
        followIcon();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, &StatusBarController::followIcon);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &StatusBarController::followIcon);
}

StatusBarController::~StatusBarController() {
    delete panel_.data();
    delete quickMenu_;
}

void StatusBarController::start() {
    if (statusItem_) return;
    statusItem_ = new QSystemTrayIcon(appIcon(), this);
    statusItem_->setToolTip(QStringLiteral("Vistrel"));
    quickMenu_ = new QMenu();
    connect(quickMenu_, &QMenu::aboutToShow, this, [this] {
        // Built again on every right click, in the language chosen now.
        quickMenu_->clear();
        QMenu* fresh = makeQuickMenu();
        for (QAction* action : fresh->actions()) {
            action->setParent(quickMenu_);
            quickMenu_->addAction(action);
        }
        delete fresh;
    });
    statusItem_->setContextMenu(quickMenu_);
    connect(statusItem_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Context) {
            closePanel();
        } else if (reason == QSystemTrayIcon::Trigger) {
            togglePanel();
        }
    });

    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        statusItem_->show();
        log::info("status item shown in the system tray");
    } else {
        log::notice("no system tray: running without a status item");
    }
}

QMenu* StatusBarController::makeQuickMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->addAction(AppLocale::localized("Show Vistrel"), this, [this] { presenter_.showMainWindow(); });
    QAction* settings = menu->addAction(AppLocale::localized("Settings…"), this, [this] {
        presenter_.showMainWindowAt(SidebarSection::of(SidebarSection::Kind::settings));
    });
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    if (updater_ && updater_->isAvailable()) {
        menu->addAction(AppLocale::localized("Check for Updates…"), this, [this] { updater_->checkForUpdates(); });
    }
    menu->addAction(AppLocale::localized("About Vistrel"), this, [] { AboutWindow::show(); });
    if (streams_ && !streams_->running().empty()) {
        menu->addSeparator();
        QAction* stop = menu->addAction(AppLocale::localized("Stop All Pictures"), this, [this] { streams_->stopAll(); });
        stop->setObjectName(QStringLiteral("stopAllPictures"));
    }
    menu->addSeparator();
    QAction* quit = menu->addAction(AppLocale::localized("Quit Vistrel"), this, [] { QCoreApplication::exit(0); });
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    return menu;
}

void StatusBarController::togglePanel() {
    if (panel_ && panel_->isVisible()) {
        closePanel();
    } else {
        openPanel();
    }
}

void StatusBarController::panelKeyPressed() {
    if (panel_ && panel_->isVisible()) {
        closePanel();
        return;
    }
    // Without an icon to hang from (no system tray), the panel opens at the pointer.
    auto at = anchor();
    if (!at) {
        const QPoint p = QCursor::pos();
        at = QRect(p.x() - 8, p.y() - 8, 16, 16);
    }
    openPanelAt(at);
}

std::optional<QRect> StatusBarController::iconRect() const {
    if (anchorOverride_) return anchorOverride_;
    if (!statusItem_ || !statusItem_->isVisible()) return std::nullopt;
    const QRect geometry = statusItem_->geometry();
    if (geometry.isValid() && !geometry.isEmpty()) return geometry;
    return std::nullopt;
}

std::optional<QRect> StatusBarController::anchor() const {
    if (auto icon = iconRect()) return icon;
    if (!statusItem_ || !statusItem_->isVisible()) return std::nullopt;
    // Trays that keep the icon's place to themselves: the click happened at the pointer.
    const QPoint p = QCursor::pos();
    return QRect(p.x() - 8, p.y() - 8, 16, 16);
}

QPoint StatusBarController::panelOrigin(const QRect& anchor, const QRect& visible, const QSize& size) {
    int x = anchor.x() + anchor.width() / 2 - size.width() / 2;
    x = std::max(x, visible.left() + 8);
    x = std::min(x, visible.left() + visible.width() - size.width() - 8);
    const bool upperHalf = anchor.y() + anchor.height() / 2 < visible.top() + visible.height() / 2;
    const int y = upperHalf ? anchor.top() + anchor.height() + 6 : anchor.top() - size.height() - 6;
    return {x, y};
}

void StatusBarController::openPanel() { openPanelAt(anchor()); }

void StatusBarController::openPanelAt(const std::optional<QRect>& anchorRect) {
    QElapsedTimer asked;
    asked.start();
    if (panel_ && panel_->isVisible()) return;
    if (lastClosedAt_ && clock_() - *lastClosedAt_ <= kReopenDelayMs) return;
    if (!anchorRect) return;
    if (!panel_) makePanel();

    placePanel(*anchorRect);
    // Hung from the icon, the panel follows it while it shows; opened anywhere else it
    // stays put.
    const auto icon = iconRect();
    openedAt_ = icon && *icon == *anchorRect ? icon : std::nullopt;
    // While the panel holds the keyboard, its own hot key reaches it as a key press.
    qApp->installEventFilter(this);
    logNextFrame(panel_, QStringLiteral("menu-bar panel"), QStringLiteral("it was asked for"), asked);
    panel_->show();
    followTimer_->start();
    panel_->raise();
    panel_->activateWindow();
    panel_->setFocus();
    // The panel's permission notices show what holds now.
    if (permissions_) permissions_->refresh();
}

void StatusBarController::placePanel(const QRect& anchorRect) {
    QScreen* screen = QGuiApplication::screenAt(anchorRect.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect visible = screen ? screen->availableGeometry() : anchorRect;
    const QPoint origin = panelOrigin(anchorRect, visible, panel_->size());
    opensUpward_ = origin.y() < anchorRect.top();
    panel_->move(origin);
}

void StatusBarController::followIcon() {
    if (!panel_ || !panel_->isVisible()) return;
    // Opened at the pointer: it hangs from no icon. It stays where it was opened, and the
    // screen follower keeps it on its display when the displays move (closing it here when
    // a screen changes would race the follower: between two screens' changes it can sit
    // on none for a moment).
    if (!openedAt_) return;
    const auto icon = iconRect();
    // The icon went away (the tray closed, the status item hid): nothing to hang from.
    if (!icon) {
        closePanel();
        return;
    }
    if (*icon == *openedAt_) return;
    openedAt_ = icon;
    placePanel(*icon);
}

void StatusBarController::closePanel() {
    if (!panel_ || !panel_->isVisible()) return;
    panel_->hide(); // panelHidden() records the time
}

void StatusBarController::panelHidden() {
    lastClosedAt_ = clock_();
    followTimer_->stop();
    openedAt_.reset();
    qApp->removeEventFilter(this);
}

void StatusBarController::makePanel() {
    root_ = new QWidget;
    root_->setObjectName(QStringLiteral("menuBarPanelContent"));
    root_->setFixedWidth(kPanelWidth);
    auto* layout = new QVBoxLayout(root_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QLabel(QStringLiteral("Vistrel"), root_);
    QFont font = header->font();
    font.setBold(true);
    header->setFont(font);
    header->setContentsMargins(14, 10, 14, 6);
    layout->addWidget(header);
    layout->addWidget(divider(root_));

    scroll_ = new QScrollArea(root_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list's frame is no stop of its own: Tab goes through the controls in it, and
    // each one it reaches is scrolled into view.
    scroll_->setFocusPolicy(Qt::NoFocus);
    content_ = contentFactory_ ? contentFactory_() : new QWidget;
    content_->installEventFilter(this);
    scroll_->setWidget(content_);
    layout->addWidget(scroll_);
    layout->addWidget(divider(root_));

    auto* footer = new QWidget(root_);
    auto* buttons = new QHBoxLayout(footer);
    buttons->setContentsMargins(8, 6, 8, 6);
    buttons->setSpacing(2);
    auto* show = footerButton(QT_TRANSLATE_NOOP("Vistrel", "Show Vistrel"), "window-new",
                              QStyle::SP_TitleBarNormalButton, footer);
    connect(show, &QToolButton::clicked, this, [this] { presenter_.showMainWindow(); });
    buttons->addWidget(show);
    struct SectionButton {
        SidebarSection::Kind kind;
        const char* icon;
        QStyle::StandardPixmap fallback;
    };
    for (const SectionButton& b :
         {SectionButton{SidebarSection::Kind::virtualScreens, "video-display", QStyle::SP_ComputerIcon},
          SectionButton{SidebarSection::Kind::pictureInPicture, "view-restore", QStyle::SP_TitleBarShadeButton}}) {
        const SidebarSection section = SidebarSection::of(b.kind);
        // The section's title is its localization key.
        auto* button = footerButton(section.title().toUtf8(), b.icon, b.fallback, footer);
        connect(button, &QToolButton::clicked, this, [this, section] { presenter_.showMainWindowAt(section); });
        buttons->addWidget(button);
    }
    // "configure" is an action glyph; "preferences-system" is a full-colour application
    // icon in complete themes, which the one-colour drawing turns into a square.
    auto* settings = footerButton(QT_TRANSLATE_NOOP("Vistrel", "Settings…"), "configure",
                                  QStyle::SP_FileDialogDetailedView, footer);
    connect(settings, &QToolButton::clicked, this,
            [this] { presenter_.showMainWindowAt(SidebarSection::of(SidebarSection::Kind::settings)); });
    buttons->addWidget(settings);
    if (updater_ && updater_->isAvailable()) {
        auto* updates = footerButton(QT_TRANSLATE_NOOP("Vistrel", "Check for Updates…"), "system-software-update",
                                     QStyle::SP_BrowserReload, footer);
        connect(updates, &QToolButton::clicked, this, [this] { updater_->checkForUpdates(); });
        buttons->addWidget(updates);
    }
    buttons->addStretch(1);
    auto* quit = footerButton(QT_TRANSLATE_NOOP("Vistrel", "Quit Vistrel"), "application-exit",
                              QStyle::SP_DialogCloseButton, footer);
    connect(quit, &QToolButton::clicked, this, [] { QCoreApplication::exit(0); });
    buttons->addWidget(quit);
    layout->addWidget(footer);

    panel_ = new MenuBarPanel(QSize(kPanelWidth, kInitialPanelHeight), root_);
    panel_->onClose = [this] { closePanel(); };
    connect(panel_, &MenuBarPanel::hidden, this, &StatusBarController::panelHidden);
    // Refitted as it shows when its content changed meanwhile. While the panel is away the
    // list's height does not follow the content's changes (Qt lays out a hidden widget once
    // it shows, without the layout request the panel refits on), and the content redraws
    // what changed meanwhile as it shows: a display gone and back while the panel was closed
    // would otherwise have its blocks laid out in the list's old height.
    connect(panel_, &MenuBarPanel::showing, this, [this] {
        if (scroll_ && content_ && scroll_->minimumHeight() != wantedListHeight()) refit();
    });
    root_->installEventFilter(this);
    updateListHeight();
    if (pendingHeight_) {
        const double h = *pendingHeight_;
        pendingHeight_.reset();
        fitPanel(h);
    }
}

int StatusBarController::wantedListHeight() const {
    // A short list shows whole; above the cap it scrolls and the panel stops growing.
    return content_ ? std::min(content_->sizeHint().height(), kMaxListHeight) : 0;
}

void StatusBarController::updateListHeight() {
    if (!scroll_ || !content_) return;
    scroll_->setFixedHeight(wantedListHeight());
    scroll_->setVerticalScrollBarPolicy(content_->sizeHint().height() > kMaxListHeight ? Qt::ScrollBarAlwaysOn
                                                                                       : Qt::ScrollBarAlwaysOff);
}

bool StatusBarController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LayoutRequest && (watched == content_ || watched == root_)) refit();
    if (event->type() == QEvent::KeyPress && hotKeys_ && panel_ && panel_->isVisible()) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // A popup grabs the keyboard, so the global key never fires while the panel shows:
        // the panel's combination pressed in it closes it.
        if (widget && (widget == panel_ || panel_->isAncestorOf(widget))) {
            const auto combination = HotKeyRecorderRow::combinationOf(*static_cast<QKeyEvent*>(event));
            if (combination && hotKeys_->hotKey(HotKeyManager::kTogglePanel) == combination) {
                closePanel();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void StatusBarController::refit() {
    if (!root_) return;
    updateListHeight();
    root_->layout()->activate();
    // The window's own layout learns the content's new size first: it keeps the window at
    // least as tall as the content last was, which a block gone would leave as empty space.
    if (panel_ && panel_->layout()) {
        panel_->layout()->invalidate();
        panel_->layout()->activate();
    }
    fitPanel(root_->sizeHint().height());
}

void StatusBarController::fitPanel(double requested) {
    if (!panel_) {
        pendingHeight_ = requested;
        return;
    }
    if (!(requested > 0)) return;
    const QRect frame = panel_->geometry();
    if (std::abs(frame.height() - requested) <= 0.5) return;
    const int height = static_cast<int>(std::lround(requested));
    // The edge nearest the icon stays where it is.
    const int top = opensUpward_ ? frame.top() + frame.height() - height : frame.top();
    panel_->setGeometry(frame.left(), top, frame.width(), height);
    panel_->update();
}

} // namespace vistrel
