/*
 * Builds a group box with one row per kind of warning, once, and afterwards only shows, hides or
 * rewords those rows. Signals from the safety, gamma and saving services and the result of a
 * process scan all lead to refresh(), which asks the services for their current state again. The
 * name of another program found running is kept here, because without an injected finder it
 * arrives later from a worker thread. The saving services are attached by followSaves(); until
 * then they count as having nothing to report.
 */
#include "ui/display/display_notices.hpp"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

#include "os/process/process.hpp"
#include "services/brightness/gamma_controller.hpp"
#include "services/common/preferences.hpp"
#include "services/displays/display_manager.hpp"
#include "services/language/app_locale.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/settings_view_model.hpp"
#include "ui/common/section_style.hpp"
#include "ui/common/tones.hpp"
#include "ui/display/display_page_model.hpp"

namespace vistrel {
namespace {

// `text` is a reference to the caller's pointer, so one call both creates the row and fills in the
// label member that refresh() writes to later.
QWidget* noticeRow(QWidget* parent, const QIcon& icon, QLabel*& text) {
    text = new QLabel(parent);
    text->setWordWrap(true);
    return symbolRow(parent, icon, text);
}

void orange(QLabel* label) { setTone(label, Tone::warning); }

} // namespace

// The call is qualified because the plain name would find this member itself, which takes no
// arguments, instead of the table lookup.
std::optional<QString> DisplayNotices::runningDisplayApp() {
    if (auto name = vistrel::runningDisplayApp(os::process::sessionProcessNames())) return QString::fromStdString(*name);
    return std::nullopt;
}

DisplayNotices::DisplayNotices(DisplaySafety& safety, GammaController* gamma, AppFinder finder, QWidget* parent)
    : QGroupBox(parent), safety_(safety), gamma_(gamma), finder_(std::move(finder)) {
    setObjectName(QStringLiteral("displayNotices"));
    auto* column = new QVBoxLayout(this);

    safeRow_ = noticeRow(this, themedIcon("security-medium", QStyle::SP_MessageBoxInformation, this), safeText_);
    apply_ = new QPushButton(AppLocale::localized("Apply Them From Now On"), safeRow_);
    apply_->setObjectName(QStringLiteral("applySaved"));
    // The cast is unchecked: it relies on symbolRow() giving the row a QHBoxLayout.
    static_cast<QHBoxLayout*>(safeRow_->layout())->addWidget(apply_, 0, Qt::AlignVCenter);
    // Ends safe mode for the rest of the run; the services apply saved settings from then on.
    connect(apply_, &QPushButton::clicked, this, [this] { safety_.setSafeMode(false); });
    column->addWidget(safeRow_);

    otherRow_ = noticeRow(this, themedIcon("dialog-warning", QStyle::SP_MessageBoxWarning, this), otherText_);
    orange(otherText_);
    column->addWidget(otherRow_);
    conflictRow_ = noticeRow(this, themedIcon("dialog-warning", QStyle::SP_MessageBoxWarning, this), conflictText_);
    orange(conflictText_);
    conflictText_->setText(AppLocale::localized(
        "Another app changed a display's colors after Vistrel did. Vistrel doesn't change them back over it."));
    column->addWidget(conflictRow_);
    // This row's wording never changes, so its label needs no member; the row owns the display of
    // it and only its visibility is updated.
    QLabel* notSavedText = nullptr;
    notSavedRow_ = noticeRow(this, themedIcon("dialog-warning", QStyle::SP_MessageBoxWarning, this), notSavedText);
    notSavedRow_->setObjectName(QStringLiteral("notSaved"));
    orange(notSavedText);
    notSavedText->setText(AppLocale::localized("A change could not be saved and will be lost when Vistrel quits. Is "
                                               "the disk full or the data folder read-only?"));
    column->addWidget(notSavedRow_);

    connect(&safety_, &DisplaySafety::safeModeChanged, this, &DisplayNotices::refresh);
    if (gamma_) connect(gamma_, &GammaController::conflictChanged, this, &DisplayNotices::refresh);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) checkOtherApp();
    });
    // Must come last: it runs refresh(), which uses the rows and labels created above.
    checkOtherApp();
}

// Keeps plain pointers that each refresh() reads, so the three services must stay alive as long as
// this widget refreshes. The closing refresh() picks up a save that had already failed before the
// signals were connected.
void DisplayNotices::followSaves(DisplayManager& manager, SettingsViewModel& settings, Preferences& preferences) {
    manager_ = &manager;
    settings_ = &settings;
    preferences_ = &preferences;
    connect(manager_, &DisplayManager::saveFailedChanged, this, &DisplayNotices::refresh);
    connect(settings_, &SettingsViewModel::saveFailedChanged, this, &DisplayNotices::refresh);
    connect(preferences_, &Preferences::saveFailedChanged, this, &DisplayNotices::refresh);
    refresh();
}

void DisplayNotices::checkOtherApp() {
    // Numbers the check. If two activations start checks 1 and 2 and the answer to 1 arrives last,
    // 1 no longer equals checks_ and is dropped.
    const std::uint64_t check = ++checks_;
    if (finder_) {
        otherApp_ = finder_();
        refresh();
        return;
    }
    // The worker only carries this pointer along; it is tested and used on the main thread. The
    // answer is posted to qApp because the widget may be destroyed during the scan, and the
    // QPointer is then null.
    QPointer<DisplayNotices> self(this);
    QThreadPool::globalInstance()->start([self, check] {
        const std::optional<QString> found = DisplayNotices::runningDisplayApp();
        QMetaObject::invokeMethod(
            qApp,
            [self, check, found] {
                if (!self || self->checks_ != check) return;
                self->otherApp_ = found;
                self->refresh();
            },
            Qt::QueuedConnection);
    });
    // Until the answer arrives, the row keeps showing the result of the previous check.
    refresh();
}

void DisplayNotices::refresh() {
    const bool safe = safety_.isSafeMode();
    const bool conflict = gamma_ && gamma_->conflict();
    safeRow_->setVisible(safe);
    // Set even while the row is hidden, so the Shift wording can be in the label without a
    // safe-mode start; the visibility above decides whether it is seen.
    safeText_->setText(safety_.safeModeFollowsCrash()
                           ? AppLocale::localized("Vistrel ended while applying display settings last time, so the saved "
                                                  "ones were not applied now.")
                           : AppLocale::localized("Vistrel was opened with Shift held, so saved display settings were not "
                                                  "applied."));
    otherRow_->setVisible(otherApp_.has_value());
    if (otherApp_)
        otherText_->setText(AppLocale::localized("%1 is running. Two apps changing the same display undo each other: "
                                                 "use one at a time.")
                                .arg(*otherApp_));
    conflictRow_->setVisible(conflict);
    const bool notSaved = (manager_ && manager_->saveFailed()) || (settings_ && settings_->saveFailed()) ||
                          (preferences_ && preferences_->saveFailed());
    notSavedRow_->setVisible(notSaved);
    // Tests the conditions rather than the rows' isVisible(), which is false for every child while
    // the box itself is hidden.
    setVisible(safe || otherApp_ || conflict || notSaved);
}

} // namespace vistrel
