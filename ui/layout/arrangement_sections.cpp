/*
 * Two group boxes of the arrangement page: one holds the draggable view of the displays and a
 * button that swaps two identical ones, the other the choices for keeping an arrangement. Neither
 * box holds the arrangement itself: clicks go to the layout guard or the settings, and refresh()
 * reads texts and states back from there and from the display manager. Signals of those services
 * ask for a refresh through RedrawWhenShown, while a language change refreshes directly. The only
 * state of its own is in the protection box: the last failure to keep and the last failure to
 * restore, shown as warning lines.
 */
#include "ui/layout/arrangement_sections.hpp"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

#include "services/displays/display_manager.hpp"
#include "services/language/app_locale.hpp"
#include "services/layout/layout_guard.hpp"
#include "services/settings/settings_view_model.hpp"
#include "ui/layout/arrangement_view.hpp"
#include "ui/common/rows_in_place.hpp"
#include "ui/common/flow_layout.hpp"
#include "ui/common/section_style.hpp"
#include "ui/common/tones.hpp"

namespace vistrel {

namespace {

// A warning line under the buttons: the symbol and the text in the warning tone.
QWidget* warningLine(QWidget* parent, QLabel*& text) {
    // Handed back through the reference because the caller fills in the text later, while the
    // returned row is what it shows or hides.
    text = new QLabel(parent);
    text->setWordWrap(true);
    setTone(text, Tone::warning);
    return symbolRow(parent, themedIcon("dialog-warning", QStyle::SP_MessageBoxWarning, parent), text);
}

} // namespace

// ---- Arrangement ------------------------------------------------------------------------------

ArrangementSection::ArrangementSection(DisplayManager& manager, LayoutGuard& layout, QWidget* parent)
    : QGroupBox(parent), manager_(manager), layout_(layout) {
    setObjectName(QStringLiteral("arrangementSection"));
    auto* column = new QVBoxLayout(this);
    view_ = new ArrangementView(manager_, layout_, this);
    column->addWidget(view_);
    hint_ = secondaryLabel(QString(), true, this);
    hint_->setObjectName(QStringLiteral("hint"));
    column->addWidget(hint_);
    auto* row = new QHBoxLayout();
    swap_ = new QPushButton(this);
    swap_->setObjectName(QStringLiteral("swap"));
    swap_->setIcon(themedIcon("object-flip-horizontal", QStyle::SP_BrowserReload, this));
    row->addWidget(swap_);
    row->addStretch(1);
    column->addLayout(row);
    connect(swap_, &QPushButton::clicked, this, [this] {
        // Looked up again at the click, since the displays may differ from those the button was
        // last drawn for; without a pair nothing is moved.
        const auto pair = identicalPair(manager_.displays());
        if (!pair) return;
        // Each display is given the other's origin, both in one call. With the first at (0, 0) and
        // the second at (1920, 0), the first is asked to go to (1920, 0) and the second to (0, 0).
        // Sizes are not considered.
        layout_.arrange({{pair->first.id, pair->second.bounds.origin()}, {pair->second.id, pair->first.bounds.origin()}});
    });
    // Off screen the section only notes it is behind, and catches up once when shown.
    auto* whenShown = new RedrawWhenShown(this, [this] { refresh(); });
    const auto request = [whenShown] { whenShown->request(); };
    connect(&manager_, &DisplayManager::displaysChanged, whenShown, request);
    // The button's text contains the names stored in the profiles, so a renamed display needs a
    // refresh too.
    connect(&manager_, &DisplayManager::profilesChanged, whenShown, request);
    refresh();
}

// Finds the first two displays, in list order, with the same vendor and product, leaving out those
// that mirror another. For models A, B, A it gives the first and the third; of three alike, the
// first two. The pointers refer into the argument, so the pair is returned as copies.
std::optional<std::pair<DisplayInfo, DisplayInfo>> ArrangementSection::identicalPair(const std::vector<DisplayInfo>& displays) {
    std::vector<const DisplayInfo*> shown;
    for (const auto& d : displays)
        if (!d.mirrorOf) shown.push_back(&d);
    for (std::size_t i = 0; i < shown.size(); ++i)
        for (std::size_t j = i + 1; j < shown.size(); ++j)
            if (shown[i]->identity.vendor == shown[j]->identity.vendor && shown[i]->identity.product == shown[j]->identity.product)
                return std::pair{*shown[i], *shown[j]};
    return std::nullopt;
}

QString ArrangementSection::nameOf(const DisplayInfo& display) const {
    // A stored name that is missing or empty falls back to the system's name for the display.
    const DisplayProfile profile = manager_.profile(display);
    return QString::fromStdString(profile.name && !profile.name->empty() ? *profile.name : display.systemName);
}

void ArrangementSection::refresh() {
    setTitle(AppLocale::localized("Arrangement"));
    hint_->setText(AppLocale::localized(
        "Drag a display to where it stands on your desk. The one with the white strip is the main display."));
    const auto pair = identicalPair(manager_.displays());
    // Without a pair the button keeps its old text, which does not matter while it is hidden.
    swap_->setVisible(pair.has_value());
    if (pair) swap_->setText(AppLocale::localized("Swap %1 and %2").arg(nameOf(pair->first), nameOf(pair->second)));
}

void ArrangementSection::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) refresh();
    QGroupBox::changeEvent(event);
}

// ---- Protection -------------------------------------------------------------------------------

ProtectionSection::ProtectionSection(LayoutGuard& layout, DisplayManager& manager, SettingsViewModel& settings,
                                     bool colorProfiles, bool hdr, QWidget* parent)
    : QGroupBox(parent), layout_(layout), settings_(settings) {
    setObjectName(QStringLiteral("protectionSection"));
    auto* column = new QVBoxLayout(this);

    enabled_ = new QCheckBox(this);
    enabled_->setObjectName(QStringLiteral("protectionEnabled"));
    // toggled also fires when code changes the check mark, so refresh() has to block this signal
    // before it sets the box.
    connect(enabled_, &QCheckBox::toggled, this, [this](bool on) {
        settings_.edit([on](AppSettings& s) { s.displaysProtection.enabled = on; });
    });
    column->addWidget(enabled_);
    about_ = secondaryLabel(QString(), true, this);
    column->addWidget(about_);

    auto* statusRow = new QHBoxLayout();
    statusIcon_ = new QLabel(this);
    statusRow->addWidget(statusIcon_, 0, Qt::AlignTop);
    status_ = secondaryLabel(QString(), false, this);
    status_->setObjectName(QStringLiteral("status"));
    statusRow->addWidget(status_, 1);
    column->addLayout(statusRow);
    // The buttons under the status, wrapping onto more lines where the page is narrow or
    // the texts long.
    auto* buttons = new QWidget(this);
    buttons->setObjectName(QStringLiteral("protectionButtons"));
    auto* buttonRow = new FlowLayout(buttons);
    forget_ = new QPushButton(this);
    forget_->setObjectName(QStringLiteral("forget"));
    forget_->setIcon(themedIcon("edit-delete", QStyle::SP_TrashIcon, this));
    restore_ = new QPushButton(this);
    restore_->setObjectName(QStringLiteral("restore"));
    restore_->setIcon(themedIcon("edit-undo", QStyle::SP_BrowserReload, this));
    keep_ = new QPushButton(this);
    keep_->setObjectName(QStringLiteral("keep"));
    keep_->setIcon(themedIcon("document-save", QStyle::SP_DialogSaveButton, this));
    buttonRow->addWidget(forget_);
    buttonRow->addWidget(restore_);
    buttonRow->addWidget(keep_);
    column->addWidget(buttons);
    connect(forget_, &QPushButton::clicked, this, [this] { layout_.forgetCurrent(); });
    // A refused restore changes nothing on screen: the section says why.
    connect(restore_, &QPushButton::clicked, this, [this] {
        // Holds the reason when the restore failed and is empty when it worked, so a successful
        // try also clears the warning of an earlier one.
        restoreFailure_ = layout_.restoreNow();
        refresh();
    });
    // What the database did not take is said under the buttons, until a keep goes through.
    connect(keep_, &QPushButton::clicked, this, [this] {
        keepFailure_ = layout_.saveCurrent();
        refresh();
    });

    keepFailed_ = warningLine(this, keepFailedText_);
    keepFailed_->setObjectName(QStringLiteral("keepFailed"));
    column->addWidget(keepFailed_);
    restoreFailed_ = warningLine(this, restoreFailedText_);
    restoreFailed_->setObjectName(QStringLiteral("restoreFailed"));
    column->addWidget(restoreFailed_);
    warning_ = warningLine(this, warningText_);
    warning_->setObjectName(QStringLiteral("gaveUp"));
    column->addWidget(warning_);

    using Aspect = bool DisplayProtectionSettings::*;
    // The order of this table is a contract with refresh(), which matches toggles to its own lists
    // of texts and values by index. A new aspect has to be added at the same place in all three.
    // The member pointer lets one handler serve every row: ticking the third toggle writes
    // displaysProtection.rotation.
    const std::pair<const char*, Aspect> aspects[] = {
        {"position", &DisplayProtectionSettings::position},       {"resolution", &DisplayProtectionSettings::resolution},
        {"rotation", &DisplayProtectionSettings::rotation},       {"mirroring", &DisplayProtectionSettings::mirroring},
        {"colorProfile", &DisplayProtectionSettings::colorProfile}, {"hdr", &DisplayProtectionSettings::hdr},
    };
    for (const auto& [name, member] : aspects) {
        auto* toggle = new QCheckBox(this);
        toggle->setObjectName(QStringLiteral("aspect:") + QLatin1String(name));
        // Copied out of the structured binding, which a lambda cannot capture before C++20, and
        // then held by value because the table ends with the constructor.
        const Aspect aspect = member;
        connect(toggle, &QCheckBox::toggled, this, [this, aspect](bool on) {
            settings_.edit([aspect, on](AppSettings& s) { s.displaysProtection.*aspect = on; });
        });
        // What this system cannot have is not offered.
        if ((aspect == &DisplayProtectionSettings::colorProfile && !colorProfiles) ||
            (aspect == &DisplayProtectionSettings::hdr && !hdr))
            toggle->setVisible(false);
        column->addWidget(toggle);
        // Hidden toggles are stored as well, so the indices stay aligned: without colour profiles,
        // HDR is still at index 5.
        aspects_.push_back(toggle);
    }

    footer_ = secondaryLabel(QString(), true, this);
    footer_->setObjectName(QStringLiteral("footer"));
    column->addWidget(footer_);

    auto* whenShown = new RedrawWhenShown(this, [this] { refresh(); });
    const auto request = [whenShown] { whenShown->request(); };
    // The failures are dropped at once, even while the section is off screen; only the redraw
    // waits until it is shown.
    connect(&layout_, &LayoutGuard::layoutsChanged, whenShown, [this, request] {
        keepFailure_.reset(); // kept after all (here or by a command)
        restoreFailure_.reset();
        request();
    });
    connect(&layout_, &LayoutGuard::gaveUpChanged, whenShown, request);
    // The status and two of the buttons depend on whether an arrangement is kept for the displays
    // connected now, so a change of displays can alter them.
    connect(&manager, &DisplayManager::displaysChanged, whenShown, request);
    connect(&settings_, &SettingsViewModel::settingsChanged, whenShown, request);
    refresh();
}

void ProtectionSection::refresh() {
    setTitle(AppLocale::localized("Protection"));
    // A reference into the settings, read to the end of the method. Nothing below edits them,
    // because each setChecked call runs with the box's signals blocked.
    const DisplayProtectionSettings& protection = settings_.settings().displaysProtection;
    {
        // Without the blocker, a check mark changed here would emit toggled and write the setting
        // back from inside a redraw.
        const QSignalBlocker quiet(enabled_);
        enabled_->setText(AppLocale::localized("Put the arrangement back when the system changes it"));
        enabled_->setChecked(protection.enabled);
    }
    about_->setText(AppLocale::localized(
        "After sleep, or when a display is plugged in, the system sometimes moves displays around or picks another "
        "resolution. Vistrel keeps one arrangement for each set of displays and returns to it."));

    // Decides the status line and its symbol, whether Forget and Put It Back Now are offered, and
    // whether a failed restore is still worth mentioning.
    const bool saved = layout_.savedForCurrentDisplays().has_value();
    status_->setText(saved ? AppLocale::localized("An arrangement is kept for these displays.")
                           : AppLocale::localized("Nothing is kept for these displays yet."));
    setSymbol(statusIcon_, saved ? themedIcon("emblem-ok-symbolic", QStyle::SP_DialogApplyButton, this)
                                 : themedIcon("dialog-information", QStyle::SP_MessageBoxInformation, this));
    forget_->setText(AppLocale::localized("Forget"));
    restore_->setText(AppLocale::localized("Put It Back Now"));
    keep_->setText(AppLocale::localized("Keep the Current One"));
    forget_->setVisible(saved);
    restore_->setVisible(saved);

    warningText_->setText(AppLocale::localized("The system undid the arrangement three times in a row, so Vistrel stopped "
                                               "putting it back. Keep the current one to start again."));
    warning_->setVisible(layout_.gaveUp());
    // The failure is stored as the untranslated text and looked up at each refresh, so the warning
    // follows a language change. The reason for a failed restore, further down, is instead
    // inserted as it came.
    if (keepFailure_) keepFailedText_->setText(AppLocale::localized(keepFailure_->c_str()));
    keepFailed_->setVisible(keepFailure_.has_value());
    if (restoreFailure_)
        restoreFailedText_->setText(
            AppLocale::localized("The kept arrangement could not be put back: %1").arg(QString::fromStdString(*restoreFailure_)));
    // Also needs a kept arrangement: once it is forgotten, or other displays are connected, there
    // is nothing the message could refer to.
    restoreFailed_->setVisible(restoreFailure_.has_value() && saved);

    const QString texts[] = {
        AppLocale::localized("Position and main display"), AppLocale::localized("Resolution and refresh rate"),
        AppLocale::localized("Rotation"),                  AppLocale::localized("Mirroring"),
        AppLocale::localized("Color profile"),             AppLocale::localized("HDR"),
    };
    const bool values[] = {protection.position,  protection.resolution,   protection.rotation,
                           protection.mirroring, protection.colorProfile, protection.hdr};
    // Texts and values are picked by position, so both arrays need at least as many entries as
    // there are toggles, in the order the constructor made them.
    for (std::size_t i = 0; i < aspects_.size(); ++i) {
        const QSignalBlocker quiet(aspects_[i]);
        aspects_[i]->setText(texts[i]);
        aspects_[i]->setChecked(values[i]);
        // With protection off the toggles are greyed out but keep showing the stored choices,
        // which apply again when it is turned on.
        aspects_[i]->setEnabled(protection.enabled);
    }
    footer_->setText(AppLocale::localized("A change you make in the display settings counts as the system's and is undone "
                                          "too: after one, choose Keep the Current One."));
}

void ProtectionSection::changeEvent(QEvent* event) {
    // Every text of the section is set in refresh(), so one call translates it all. It runs
    // straight away, even when the section is hidden.
    if (event->type() == QEvent::LanguageChange) refresh();
    QGroupBox::changeEvent(event);
}

} // namespace vistrel
