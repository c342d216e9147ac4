/*
 * Shows the stored pictures as a column of editors and adds new ones from a menu of displays and
 * applications. Changes in the controller, the displays or the permission reach the page as queued
 * requests to whenShown_, whose callback is refresh(); that matches editors_ to the controller's
 * list. A menu entry leaves the new picture's id in reveal_, and the refresh that finds its editor
 * clears the id and queues the scroll and the focus change. Texts are set in retranslate(), which
 * ends in refresh().
 */
#include "ui/pictures/streams_page.hpp"

#include <QCollator>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "os/capture/running_applications.hpp"
#include "services/displays/display_manager.hpp"
#include "services/language/app_locale.hpp"
#include "services/permissions/permissions.hpp"
#include "services/pictures/stream_controller.hpp"
#include "ui/common/editor_list.hpp"
#include "ui/common/input_policy.hpp"
#include "ui/common/rows_in_place.hpp"
#include "ui/common/section_style.hpp"
#include "ui/pictures/picture_rows.hpp"

namespace vistrel {

namespace {
// Room left above an editor scrolled into view.
constexpr int kRevealMargin = 12;
} // namespace

// The order matters in two places: whenShown_ must exist before a signal can queue a request to
// it, and retranslate() comes last because it writes to the labels and buttons and then calls
// refresh(), which uses permissionRow_ and editorsLayout_.
StreamsSections::StreamsSections(StreamController& controller, DisplayManager& manager, StreamsEnvironment environment,
                                 QWidget* parent)
    : QWidget(parent), controller_(controller), manager_(manager), environment_(std::move(environment)) {
    setObjectName(QStringLiteral("picturesPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    section_ = new QGroupBox(this);
    section_->setObjectName(QStringLiteral("picturesSection"));
    auto* inner = new QVBoxLayout(section_);
    description_ = secondaryLabel(QString(), true, section_);
    inner->addWidget(description_);

    permissionRow_ = new QWidget(section_);
    permissionRow_->setObjectName(QStringLiteral("permission"));
    auto* permission = new QHBoxLayout(permissionRow_);
    permission->setContentsMargins(0, 0, 0, 0);
    permission->addWidget(warningRow(permissionRow_, permissionText_), 1);
    allow_ = new QPushButton(permissionRow_);
    allow_->setObjectName(QStringLiteral("allow"));
    permission->addWidget(allow_);
    inner->addWidget(permissionRow_);
    QObject::connect(allow_, &QPushButton::clicked, this, [this] {
        if (environment_.permissions) environment_.permissions->requestScreenRecording();
    });

    newPicture_ = newRecordButton(section_, menu_);
    newPicture_->setObjectName(QStringLiteral("newPicture"));
    // Built as the menu opens, so an application started since is offered.
    QObject::connect(menu_, &QMenu::aboutToShow, this, &StreamsSections::fillMenu);
    inner->addWidget(newPicture_, 0, Qt::AlignLeft);
    footer_ = secondaryLabel(QString(), true, section_);
    inner->addWidget(footer_);
    outer->addWidget(section_);

    editorsLayout_ = addEditorColumn(outer);

    // One turn later, and only while the page is on screen: a hidden page catches up once
    // when it is shown again.
    whenShown_ = new RedrawWhenShown(this, [this] { refresh(); });
    // Queued so that refresh() does not run inside the call that emitted the signal. With
    // whenShown_ as the context, Qt drops a pending call when that object is destroyed.
    auto queue = [this] {
        QMetaObject::invokeMethod(whenShown_, [this] { whenShown_->request(); }, Qt::QueuedConnection);
    };
    QObject::connect(&controller_, &StreamController::configsChanged, this, queue);
    QObject::connect(&controller_, &StreamController::runningChanged, this, queue);
    QObject::connect(&controller_, &StreamController::failureChanged, this, queue);
    QObject::connect(&manager_, &DisplayManager::displaysChanged, this, queue);
    QObject::connect(&manager_, &DisplayManager::profilesChanged, this, queue);
    if (environment_.permissions)
        QObject::connect(environment_.permissions, &Permissions::screenRecordingChanged, this, queue);
    retranslate();
}

void StreamsSections::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(event);
}

void StreamsSections::retranslate() {
    section_->setTitle(AppLocale::localized("Picture in Picture"));
    description_->setText(AppLocale::localized(
        "A live copy of a display or a window: in a small window that floats over everything, or across another "
        "display. Turned, mirrored, cropped or filtered on the way if you like. The picture is never saved."));
    permissionText_->setText(AppLocale::localized("This needs the screen-capture permission."));
    allow_->setText(AppLocale::localized("Allow\u2026"));
    newPicture_->setText(AppLocale::localized("New Picture"));
    footer_->setText(AppLocale::localized(
        "Where the desktop guards screen capture, it may ask for the permission again from time to time; that can't "
        "be turned off."));
    refresh();
}

std::vector<StreamApplication> StreamsSections::appsWithWindows(os::RunningApplications* applications) {
    std::vector<StreamApplication> apps;
    if (!applications) return apps;
    for (const auto& app : applications->withWindows()) {
        // The class is what a window picture is stored with, so an entry without one could not be
        // looked for.
        if (app.appClass.empty()) continue;
        const QString bundle = QString::fromStdString(app.appClass);
        // The first entry of a class wins and gives the name: "Notes" and "Notes 2", both of class
        // "notes", come out as "Notes" alone.
        if (std::any_of(apps.begin(), apps.end(), [&](const StreamApplication& a) { return a.bundleID == bundle; })) continue;
        apps.push_back({app.name.empty() ? bundle : QString::fromStdString(app.name), bundle});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(apps.begin(), apps.end(), [&](const StreamApplication& a, const StreamApplication& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return apps;
}

void StreamsSections::fillMenu() {
    // clear() also deletes the actions the menu owns, and their connections with them, so filling
    // again leaves no old entries.
    menu_->clear();
    for (const DisplayInfo& display : manager_.displays()) {
        const DisplayProfile profile = manager_.profile(display);
        const std::string name = profile.name ? *profile.name : display.systemName;
        QAction* action = menu_->addAction(AppLocale::localized("Show %1").arg(QString::fromStdString(name)));
        const std::string key = display.key;
        // The entry captures copies of key and name, since display is gone when it is clicked.
        // reveal_ is set only after add() has returned, yet the refresh that follows from add()
        // sees it, because that refresh is queued.
        QObject::connect(action, &QAction::triggered, this,
                         [this, key, name] { reveal_ = controller_.add(StreamConfig::DisplaySource{key}, name).id; });
    }
    menu_->addSeparator();
    for (const auto& app : appsWithWindows(environment_.applications.get())) {
        QAction* action = menu_->addAction(AppLocale::localized("Show a Window of %1").arg(app.name));
        const std::string bundle = app.bundleID.toStdString();
        const std::string name = app.name.toStdString();
        QObject::connect(action, &QAction::triggered, this,
                         [this, bundle, name] { reveal_ = controller_.add(StreamConfig::WindowSource{bundle, ""}, name).id; });
    }
}

std::vector<StreamSection*> StreamsSections::editors() const { return editorsIn<StreamSection>(editorsLayout_); }

void StreamsSections::refresh() {
    permissionRow_->setVisible(environment_.permissions && !environment_.permissions->screenRecording());

    syncEditors(
        editors_, editorsLayout_, controller_.configs(), [](const StreamConfig& c) { return c.id; },
        [this](const StreamConfig& c) { return new StreamSection(c.id, controller_, manager_, environment_, this); });
    if (reveal_) {
        // An id whose editor is not there yet stays in reveal_ for a later refresh.
        const auto it = editors_.find(*reveal_);
        if (it != editors_.end()) {
            const Uuid id = *reveal_;
            // Cleared before the call is queued, so that further refreshes do not scroll or move
            // the focus again. The queued call keeps the id, not the editor's pointer, and looks
            // it up once more because the picture may be deleted in between.
            reveal_.reset();
            // One turn later: a widget put into a shown layout shows itself a turn later,
            // and only then has a place to scroll to.
            QMetaObject::invokeMethod(this, [this, id] {
                const auto found = editors_.find(id);
                if (found != editors_.end()) revealEditor(found->second);
            }, Qt::QueuedConnection);
        }
    }
}

void StreamsSections::revealEditor(StreamSection* editor) {
    // The new editor stands at the end of the list, below what is on screen: the layouts
    // are settled first, so the scroll area knows where it is.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Climbs to the nearest scroll area that has content and stops there. Without one nothing is
    // scrolled, but the focus still moves.
    for (QWidget* p = parentWidget(); p; p = p->parentWidget()) {
        auto* scroll = qobject_cast<QScrollArea*>(p);
        if (!scroll || !scroll->widget()) continue;
        // Its top where it can be read from: a tall editor would be centred by
        // ensureWidgetVisible, with its first rows out of sight.
        const int top = editor->mapTo(scroll->widget(), QPoint(0, 0)).y();
        const int shownFrom = scroll->verticalScrollBar()->value();
        const int shownTo = shownFrom + scroll->viewport()->height();
        // Scrolls only when the editor is not fully in view. With the bar at 100 and a viewport of
        // 500, an editor at 550 with a height of 200 ends at 750, beyond 600, so the bar goes to
        // 538. An editor taller than the viewport meets the condition at every bar position.
        // setValue() keeps the result within the bar's range.
        if (top < shownFrom || top + editor->height() > shownTo)
            scroll->verticalScrollBar()->setValue(top - kRevealMargin);
        break;
    }
    // The keyboard goes to the editor's first control, shown as the keyboard's focus.
    for (QWidget* w : InputPolicy::tabOrder(window())) {
        if (!editor->isAncestorOf(w)) continue;
        // Styles may draw the focus frame only in a window with this attribute. The menu entry may
        // have been clicked with the mouse, so it is set here, before the focus moves.
        w->window()->setAttribute(Qt::WA_KeyboardFocusChange);
        w->setFocus(Qt::TabFocusReason);
        break;
    }
}

} // namespace vistrel
