#include "ui/shell/main_window.hpp"

#include <QCloseEvent>
#include <QEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "services/language/app_locale.hpp"
#include "services/shell/navigation_state.hpp"
#include "services/shell/updater.hpp"
#include "ui/shell/window_presenter.hpp"

namespace vistrel {
namespace {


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
    sidebar_ = new QListWidget(splitter);
    sidebar_->setObjectName(QStringLiteral("sidebar"));
    sidebar_->setMinimumWidth(180);
    sidebar_->setMaximumWidth(280);
    pages_ = new QStackedWidget(splitter);
    splitter->addWidget(sidebar_);
    splitter->addWidget(pages_);
    splitter->setStretchFactor(1, 1);
    splitter->setChildrenCollapsible(false);
    setCentralWidget(splitter);

    buildMenu();

    connect(sidebar_, &QListWidget::currentRowChanged, this, &MainWindow::sidebarRowChanged);
    connect(&navigation_, &AppNavigationState::sidebarSelectionChanged, this,
            [this] { showSection(navigation_.sidebarSelection()); });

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
    connect(settings, &QAction::triggered, this, [] {
        // One turn later, as a menu command does not act inside its own event.
        QMetaObject::invokeMethod(
            qApp, [] { WindowPresenter::showMainWindowAt(SidebarSection::of(SidebarSection::Kind::settings)); },
            Qt::QueuedConnection);
    });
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

std::vector<SidebarSection> MainWindow::sidebarSections() const { return rows_; }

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
    for (const auto& display : displays_) {
        auto* item = new QListWidgetItem(display.name, sidebar_);
        item->setIcon(QIcon::fromTheme(QStringLiteral("video-display")));
        rows_.push_back(SidebarSection::display(display.key));
    }
    for (auto kind : kFixedSidebarSections) {
        const SidebarSection section = SidebarSection::of(kind);
        new QListWidgetItem(AppLocale::localized(section.title().toUtf8().constData()), sidebar_);
        rows_.push_back(section);
    }
    updatingSidebar_ = false;
}

void MainWindow::sidebarRowChanged(int row) {
    if (updatingSidebar_ || row < 0 || row >= static_cast<int>(rows_.size())) return;
    navigation_.setSidebarSelection(rows_[static_cast<std::size_t>(row)]);
}

std::optional<SidebarSection> MainWindow::fallbackSection() const {
    for (const auto& display : displays_)
        if (display.isMain) return SidebarSection::display(display.key);
    if (!displays_.empty()) return SidebarSection::display(displays_.front().key);
    if (!rows_.empty()) return rows_.front();
    return std::nullopt;
}

void MainWindow::showSection(const std::optional<SidebarSection>& requested) {
    // No selection yet, or a display that is not connected (any more): the fallback page.
    // The stored selection stays, so a display that comes back gets its page back.
    std::optional<SidebarSection> section = requested;
    if (!section || std::find(rows_.begin(), rows_.end(), *section) == rows_.end()) section = fallbackSection();
    if (!section) return;

    const auto it = std::find(rows_.begin(), rows_.end(), *section);
    if (it == rows_.end()) return;
    const int row = static_cast<int>(it - rows_.begin());
    if (sidebar_->currentRow() != row) {
        updatingSidebar_ = true;
        sidebar_->setCurrentRow(row);
        updatingSidebar_ = false;
    }
    if (shown_ == section) return;
    shown_ = section;

    QWidget* page = makePage(*section);
    QWidget* old = pages_->currentWidget();
    pages_->addWidget(page);
    pages_->setCurrentWidget(page);
    if (old) {
        pages_->removeWidget(old);
        old->deleteLater();
    }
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

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing only hides: the window keeps its state and the program keeps running.
    event->ignore();
    hide();
}

} // namespace vistrel
