#include "ui/shell/main_window.hpp"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

#include "services/common/preferences.hpp"
#include "services/language/app_locale.hpp"
#include "services/shell/navigation_state.hpp"
#include "services/shell/updater.hpp"
#include "ui/common/paint_timing.hpp"
#include "ui/common/section_style.hpp"
#include "ui/common/tones.hpp"

namespace vistrel {

namespace {

const QString kFrameKey = QStringLiteral("mainWindowFrame");
const QString kMaximizedKey = QStringLiteral("mainWindowMaximized");

// Pixels above a sidebar header's text: the first stands at the top, the others part the
// groups.
constexpr int kSidebarFirstHeaderSpace = 6;
constexpr int kSidebarHeaderSpace = 14;

QWidget* unavailablePage(const QString& title) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    if (!title.isEmpty()) {
        auto* heading = new QLabel(title);
        QFont font = heading->font();
        font.setPointSizeF(font.pointSizeF() * 1.4);
        font.setBold(true);
        heading->setFont(font);
        layout->addWidget(heading);
    }
    auto* text = new QLabel(MainWindow::unavailableText());
    text->setObjectName(QStringLiteral("unavailable"));
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addStretch(1);
    return page;
}

} // namespace

QString MainWindow::unavailableText() { return AppLocale::localized("This page is not available yet."); }

MainWindow::MainWindow(AppNavigationState& navigation, AppUpdater* updater, QWidget* parent)
    : QMainWindow(parent), navigation_(navigation), updater_(updater) {
    setWindowTitle(AppLocale::localized("Vistrel"));
    setObjectName(QStringLiteral("main"));
    resize(860, 560);

    auto* splitter = new QSplitter(this);
    // The sidebar column: the list, with the Settings row pinned under it.
    auto* column = new QWidget(splitter);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    sidebar_ = new QListWidget(column);
    sidebar_->setObjectName(QStringLiteral("sidebar"));
    sidebar_->setIconSize(QSize(18, 18));
    // The headers' tone is read from the list's palette once Qt has resolved it anew.
    followPalette(sidebar_, [this] { colourSidebarHeaders(); });
    columnLayout->addWidget(sidebar_, 1);
    settingsRow_ = new QPushButton(column);
    settingsRow_->setObjectName(QStringLiteral("settingsRow"));
    settingsRow_->setFlat(true);
    settingsRow_->setCheckable(true);
    settingsRow_->setMinimumHeight(32);
    settingsRow_->setIcon(QIcon::fromTheme(QString::fromLatin1(sidebarIconName(SidebarSection::Kind::settings)),
                                           style()->standardIcon(QStyle::SP_FileDialogDetailedView)));
    settingsRow_->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 4px 8px; border-radius: 8px; }"
                                               "QPushButton:checked { background: palette(highlight); "
                                               "color: palette(highlighted-text); }"));
    auto* pinned = new QWidget(column);
    auto* pinnedLayout = new QVBoxLayout(pinned);
    pinnedLayout->setContentsMargins(10, 8, 10, 8);
    pinnedLayout->addWidget(settingsRow_);
    columnLayout->addWidget(pinned);
    connect(settingsRow_, &QPushButton::clicked, this,
            [this] { navigation_.setSidebarSelection(SidebarSection::of(SidebarSection::Kind::settings)); });
    column->setMinimumWidth(200);
    pages_ = new QStackedWidget(splitter);
    splitter->addWidget(column);
    splitter->addWidget(pages_);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({220, 640});
    splitter->setChildrenCollapsible(false);
    setCentralWidget(splitter);
    setMinimumSize(kMinimumSize);

    buildMenu();

    connect(sidebar_, &QListWidget::currentRowChanged, this, &MainWindow::sidebarRowChanged);
    // Choosing the row that is current but not selected changes no current row.
    connect(sidebar_, &QListWidget::itemSelectionChanged, this, [this] {
        const auto chosen = sidebar_->selectedItems();
        if (!chosen.isEmpty()) sidebarRowChanged(sidebar_->row(chosen.first()));
    });
    connect(&navigation_, &AppNavigationState::sidebarSelectionChanged, this, [this] {
        showSection(navigation_.sidebarSelection());
        // Whoever chose the page, the keyboard goes back to the sidebar.
        sidebar_->setFocus(Qt::OtherFocusReason);
    });

    rebuildSidebar();
    showSection(navigation_.sidebarSelection());
}

void MainWindow::buildMenu() {
    menuBar()->clear();
    // The application menu of a menu-bar program: About, Settings (Ctrl+,) and Quit.
    QMenu* menu = menuBar()->addMenu(AppLocale::localized("Vistrel"));
    menu->addAction(AppLocale::localized("About Vistrel"), this, &MainWindow::aboutRequested);
    if (updater_ && updater_->isAvailable()) {
        menu->addAction(AppLocale::localized("Check for Updates…"), this, [this] { updater_->checkForUpdates(); });
    }
    QAction* settings = menu->addAction(AppLocale::localized("Settings…"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // One turn later, as a menu command does not act inside its own event.
    connect(settings, &QAction::triggered, this, &MainWindow::settingsRequested, Qt::QueuedConnection);
    menu->addSeparator();
    QAction* quit = menu->addAction(AppLocale::localized("Quit Vistrel"), this, &MainWindow::quitRequested);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::LanguageChange) return;
    // The chosen language changed: every text of the window is built again in it.
    setWindowTitle(AppLocale::localized("Vistrel"));
    buildMenu();
    const int row = sidebar_->currentRow();
    rebuildSidebar();
    if (row >= 0) {
        updatingSidebar_ = true;
        sidebar_->setCurrentRow(row);
        updatingSidebar_ = false;
    }
    shown_.reset();
    showSection(navigation_.sidebarSelection());
}

std::vector<SidebarSection> MainWindow::sidebarSections() const {
    std::vector<SidebarSection> out;
    for (const auto& row : rows_)
        if (row) out.push_back(*row);
    out.push_back(SidebarSection::of(SidebarSection::Kind::settings));
    return out;
}

void MainWindow::setHeaderFactory(HeaderFactory factory) {
    header_ = std::move(factory);
    setPageFactory(factory_);
}

void MainWindow::setDisplays(std::vector<SidebarDisplay> displays) {
    if (displays == displays_) return;
    displays_ = std::move(displays);
    rebuildSidebar();
    // A display page whose display went away is replaced (by the fallback page): its
    // controls must never act on a display that is gone.
    showSection(navigation_.sidebarSelection());
}

void MainWindow::setPageFactory(PageFactory factory) {
    factory_ = std::move(factory);
    // Pages are made again with the new factory the next time they are shown.
    while (pages_->count() > 0) {
        QWidget* page = pages_->widget(0);
        pages_->removeWidget(page);
        page->deleteLater();
    }
    const auto selection = navigation_.sidebarSelection();
    shown_.reset();
    showSection(selection);
}

QWidget* MainWindow::currentPage() const { return pages_->currentWidget(); }

void MainWindow::rebuildSidebar() {
    updatingSidebar_ = true;
    sidebar_->clear();
    rows_.clear();
    auto header = [this](const char* title) {
        auto* item = new QListWidgetItem(AppLocale::localized(title), sidebar_);
        item->setFlags(Qt::NoItemFlags);
        QFont font = item->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 0.85);
        item->setFont(font);
        // A group stands apart from the one above it: the header has room above its text
        // and a little below, so it reads as the title of the rows under it.
        const QFontMetrics metrics(font);
        const int above = rows_.empty() ? kSidebarFirstHeaderSpace : kSidebarHeaderSpace;
        item->setSizeHint(QSize(metrics.horizontalAdvance(item->text()) + 16, metrics.height() + above + 4));
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignBottom);
        rows_.push_back(std::nullopt);
    };
    auto row = [this](const QString& title, const char* icon, const SidebarSection& section) {
        auto* item = new QListWidgetItem(title, sidebar_);
        item->setIcon(QIcon::fromTheme(QString::fromLatin1(icon), style()->standardIcon(QStyle::SP_ComputerIcon)));
        rows_.push_back(section);
    };
    header(QT_TRANSLATE_NOOP("Vistrel", "Displays"));
    for (const auto& display : displays_)
        row(display.name, displayKindIconName(display.kind), SidebarSection::display(display.key));
    using Kind = SidebarSection::Kind;
    auto fixed = [&](Kind kind) {
        const SidebarSection section = SidebarSection::of(kind);
        row(AppLocale::localized(section.title().toUtf8().constData()), sidebarIconName(kind), section);
    };
    header(QT_TRANSLATE_NOOP("Vistrel", "Tools"));
    for (Kind kind : {Kind::arrangement, Kind::virtualScreens, Kind::pictureInPicture}) fixed(kind);
    header(QT_TRANSLATE_NOOP("Vistrel", "Control"));
    for (Kind kind : {Kind::shortcuts, Kind::automation}) fixed(kind);
    settingsRow_->setText(AppLocale::localized("Settings"));
    colourSidebarHeaders();
    updatingSidebar_ = false;
}

void MainWindow::colourSidebarHeaders() {
    // A header cannot be chosen, yet it is no disabled control: it is drawn in the secondary
    // tone, readable on the list's background, not in the faint disabled colour.
    QPalette onList = sidebar_->palette();
    onList.setColor(QPalette::Window, onList.color(QPalette::Base));
    const QColor colour = toneColour(Tone::secondary, onList);
    for (int row = 0; row < sidebar_->count() && row < static_cast<int>(rows_.size()); ++row)
        if (!rows_[static_cast<std::size_t>(row)]) sidebar_->item(row)->setForeground(colour);
}

void MainWindow::sidebarRowChanged(int row) {
    // A click where there is no row, or on a header, leaves the page as it is.
    if (updatingSidebar_ || row < 0 || row >= static_cast<int>(rows_.size())) return;
    // A row made current without being selected is the list's own doing: focus coming to
    // it with no current row (the Settings page shown, or its page replaced after a
    // language change) moves to the first row without selecting it. Only a chosen row
    // changes the page.
    if (!sidebar_->item(row)->isSelected()) return;
    if (const auto& section = rows_[static_cast<std::size_t>(row)]) navigation_.setSidebarSelection(*section);
}

void MainWindow::showSection(const std::optional<SidebarSection>& requested) {
    // No selection yet, or a display that is not connected (any more): the main display's
    // page. The stored selection stays, so a display that comes back gets its page back.
    const SidebarSection section = effectiveSelection(requested, displays_);

    const auto it = std::find(rows_.begin(), rows_.end(), std::optional<SidebarSection>(section));
    const int row = it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
    if (sidebar_->currentRow() != row) {
        updatingSidebar_ = true;
        sidebar_->setCurrentRow(row);
        if (row < 0) sidebar_->clearSelection();
        updatingSidebar_ = false;
    }
    settingsRow_->setChecked(section.kind == SidebarSection::Kind::settings);
    if (shown_ == section) return;
    shown_ = section;

    QElapsedTimer chosen;
    chosen.start();
    QWidget* page = makePage(section);
    if (header_) {
        // The notices stand above the page, made anew with it.
        auto* framed = new QWidget;
        auto* column = new QVBoxLayout(framed);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        if (QWidget* top = header_()) {
            auto* margin = new QVBoxLayout();
            margin->setContentsMargins(24, 12, 24, 0);
            margin->addWidget(top);
            column->addLayout(margin);
        }
        column->addWidget(page, 1);
        page = framed;
    }
    QWidget* old = pages_->currentWidget();
    pages_->addWidget(page);
    pages_->setCurrentWidget(page);
    if (old) {
        pages_->removeWidget(old);
        old->deleteLater();
    }
    const QString title = section.kind == SidebarSection::Kind::display ? QStringLiteral("display") : section.title();
    logNextFrame(this, QStringLiteral("page \"%1\"").arg(title), QStringLiteral("it was chosen"), chosen);
}

QWidget* MainWindow::makePage(const SidebarSection& section) {
    if (factory_) {
        if (QWidget* page = factory_(section)) return page;
    }
    QString title = AppLocale::localized(section.title().toUtf8().constData());
    if (section.kind == SidebarSection::Kind::display) {
        for (const auto& d : displays_) {
            if (d.key == section.displayKey) title = d.name;
        }
    }
    return unavailablePage(title);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (QWindow* handle = windowHandle(); handle && !watchedScreen_) {
        // A display of its own, or its scale, may leave less room than the usual least size.
        connect(handle, &QWindow::screenChanged, this, [this] { fitMinimumToScreen(); });
        watchedScreen_ = handle->screen();
    }
    fitMinimumToScreen();
    // The keyboard starts in the sidebar.
    sidebar_->setFocus(Qt::OtherFocusReason);
}

QRect MainWindow::openingFrame(std::optional<QRect> saved, const QList<QRect>& screens, const QRect& primary,
                               QSize size) {
    const auto fitted = [](QRect frame, const QRect& area) {
        frame.setSize(frame.size().boundedTo(area.size()));
        frame.moveLeft(std::clamp(frame.left(), area.left(), area.left() + area.width() - frame.width()));
        frame.moveTop(std::clamp(frame.top(), area.top(), area.top() + area.height() - frame.height()));
        return frame;
    };
    if (saved && saved->isValid()) {
        for (const QRect& screen : screens)
            if (screen.contains(saved->center())) return fitted(*saved, screen);
        size = saved->size();
    }
    QRect frame(QPoint(), size.boundedTo(primary.size()));
    frame.moveCenter(primary.center());
    return fitted(frame, primary);
}

void MainWindow::keepFrameIn(Preferences* preferences) {
    preferences_ = preferences;
    if (!preferences_) return;
    const QVariant stored = preferences_->value(kFrameKey);
    std::optional<QRect> saved;
    if (stored.canConvert<QRect>() && stored.toRect().isValid()) saved = stored.toRect();
    QList<QRect> screens;
    for (QScreen* screen : QGuiApplication::screens()) screens << screen->availableGeometry();
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return;
    const QRect opening = openingFrame(saved, screens, primary->availableGeometry(), size());
    for (const QRect& area : screens)
        if (area.contains(opening.center())) fitMinimumTo(area.size());
    setGeometry(opening);
    // The place kept is the window's inside, fitted to the screen; the title bar the window
    // manager puts above it (taller or shorter at another scale than when it was kept) is
    // brought onto the screen once it is known.
    checkTitleBar_ = true;
    if (preferences_->boolean(kMaximizedKey)) setWindowState(windowState() | Qt::WindowMaximized);
    // Quitting with the window open hides it no more: its place is written on the way out.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (isVisible()) saveFrame();
    });
}

void MainWindow::fitMinimumToScreen() {
    QScreen* on = screen();
    if (!on) return;
    if (on != watchedScreen_) {
        if (watchedScreen_) disconnect(watchedScreen_, &QScreen::availableGeometryChanged, this, nullptr);
        watchedScreen_ = on;
    }
    connect(on, &QScreen::availableGeometryChanged, this, &MainWindow::fitMinimumToScreen, Qt::UniqueConnection);
    // The frame's own margins come out of the screen's room as well.
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    const QSize margins(frame.width() - client.width(), frame.height() - client.height());
    fitMinimumTo((on->availableGeometry().size() - margins).expandedTo(QSize(1, 1)));
}

void MainWindow::fitMinimumTo(QSize room) {
    // A least size set from outside since is the one wanted from then on.
    if (minimumSize() != appliedMinimum_) wantedMinimum_ = minimumSize();
    appliedMinimum_ = wantedMinimum_.boundedTo(room);
    setMinimumSize(appliedMinimum_);
}

bool MainWindow::keepTitleBarOnScreen() {
    QRect frame = frameGeometry();
    QRect client = geometry();
    if (frame.top() >= client.top()) return false; // not framed (yet)
    // Qt knows the frame's size; for its place the window system's word counts where it can
    // be had. Right after the window manager frames the window, Qt may give the place in
    // another screen's points (at mixed scales in no screen at all), and under load it can
    // keep that for good.
    if (const auto framed = screens_.framedOnSystem(*this)) {
        if (framed->frame.top() >= framed->inside.top()) return false;
        frame = framed->frame;
        client = framed->inside;
    }
    fitMinimumToScreen();
    // A place on no screen can't be judged yet: wait for one that is.
    QScreen* on = QGuiApplication::screenAt(client.center());
    if (!on) return false;
    const QRect area = on->availableGeometry();
    if (frame.top() < area.top() && area.contains(QPoint(client.center().x(), area.top())))
        move(frame.left(), area.top()); // a window's place is its frame's
    return true;
}

bool MainWindow::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    if (checkTitleBar_ && isVisible() &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Paint ||
         event->type() == QEvent::WindowActivate))
        checkTitleBar_ = !keepTitleBarOnScreen();
    return handled;
}

void MainWindow::saveFrame() {
    if (!preferences_) return;
    preferences_->setValue(kFrameKey, normalGeometry());
    preferences_->setValue(kMaximizedKey, isMaximized());
}

void MainWindow::hideEvent(QHideEvent* event) {
    // Only a window that showed gets here; a minimised one keeps its place as well.
    saveFrame();
    QMainWindow::hideEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing only hides: the window keeps its state and the program keeps running.
    event->ignore();
    hide();
}

} // namespace vistrel
