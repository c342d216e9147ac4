/*
 * Builds the settings page as a column of titled boxes and keeps its controls in step with the
 * stored settings, the displays, the permission grants and the login item. The constructor makes
 * the sections first and fills them afterwards, because refresh() uses their widgets without
 * checking for null. From then on a user's action writes to a service, and the signals of the
 * services lead back through RedrawWhenShown to refreshFixedDisplays() and refresh(). While these
 * two set controls they hold refreshing_ true, which keeps the handlers of toggled and
 * currentIndexChanged from writing the same values back. Theme, language and automatic update
 * checks stand outside refresh() and are filled where they are built, the last also on each show.
 */
#include "ui/settings/settings_sections.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QVBoxLayout>

#include <exception>

#include "core/model/display_profile.hpp"
#include "services/common/preferences.hpp"
#include "services/displays/display_manager.hpp"
#include "services/hotkeys/hot_key.hpp"
#include "services/language/app_locale.hpp"
#include "services/permissions/permissions.hpp"
#include "services/settings/settings_view_model.hpp"
#include "services/shell/login_item.hpp"
#include "services/shell/theme_preference.hpp"
#include "services/shell/updater.hpp"
#include "ui/common/close_on_escape.hpp"
#include "ui/common/rows_in_place.hpp"
#include "ui/common/section_style.hpp"
#include "ui/common/tones.hpp"
#include "ui/shell/appearance.hpp"

namespace vistrel {
namespace {

// Callers pass the source text marked with QT_TRANSLATE_NOOP, and the translation is looked up
// here, when the box is built. The layout made with the box as its parent becomes the box's own
// layout, which column() fetches.
QGroupBox* section(const char* title, const char* objectName, QWidget* parent) {
    auto* box = new QGroupBox(AppLocale::localized(title), parent);
    box->setObjectName(QString::fromLatin1(objectName));
    new QVBoxLayout(box);
    return box;
}

// Valid only for a box made by section(): the static cast takes it on trust that the layout is a
// QVBoxLayout.
QVBoxLayout* column(QWidget* box) { return static_cast<QVBoxLayout*>(box->layout()); }

// Sets no state and connects nothing. The caller chooses between clicked, which a setChecked()
// from code does not send, and toggled, which it does; a handler on toggled therefore has to check
// refreshing_ before it writes.
QCheckBox* settingSwitch(const char* text, const char* objectName, QWidget* parent) {
    auto* box = new QCheckBox(AppLocale::localized(text), parent);
    box->setObjectName(QString::fromLatin1(objectName));
    return box;
}

// A label in a colour of its own (orange notes, red errors), caption sized.
QLabel* colouredCaption(const QString& text, Tone tone, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    setTone(label, tone);
    QFont font = label->font();
    // Scaled from the label's own font, so the caption follows the desktop's text size: 10 points
    // become 8.5.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    return label;
}

// A row with the warning icon before `text`.
QWidget* warningRow(const QString& text, QWidget* parent, QHBoxLayout** rowOut = nullptr) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(row);
    setSymbol(icon, themedIcon("dialog-warning", QStyle::SP_MessageBoxWarning, row));
    // At the top, so the icon stays beside the first line when the text wraps over several.
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(colouredCaption(text, Tone::warning, row), 1);
    // Lets a caller add to the end of the row, after the text: displaysSection() puts its Allow…
    // button there.
    if (rowOut) *rowOut = layout;
    return row;
}

// Segmented pickers are rows of checkable buttons, one checked at most.
QPushButton* segment(const QString& text, const QString& objectName, QButtonGroup* group, int id, QHBoxLayout* row) {
    // Made without a parent: the button gets one when its row joins a layout that belongs to a
    // widget. The group does not own it; it keeps the id and the rule of one checked button.
    auto* button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setCheckable(true);
    group->addButton(button, id);
    row->addWidget(button);
    return button;
}

// Checks the button with this id and unchecks the others; an id that no button has, such as -1 for
// an unknown theme, leaves all of them unchecked. An exclusive group refuses to uncheck its
// checked button, so exclusivity is lifted for the loop and put back after it. The group's
// idClicked is not sent by setChecked(), so nothing is stored from here.
void checkOnly(QButtonGroup* group, int id) {
    group->setExclusive(false);
    for (QAbstractButton* button : group->buttons()) button->setChecked(group->id(button) == id);
    group->setExclusive(true);
}

// Any status other than enabled counts as off, so the switch shows what is in force and not what
// was asked for.
bool loginItemOn(const LoginItemManager& loginItem) {
    return loginItem.status() == LoginItemManager::Status::enabled;
}

} // namespace

SettingsSections::SettingsSections(SettingsPageServices services, QWidget* parent)
    : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("settingsSections"));
    // refresh() shows this stored answer and does not ask the login item itself, so it has to be
    // read before the first refresh. setLoginItem() reads it again after each attempt.
    loginItemEnabled_ = loginItemOn(services_.loginItem);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(appearanceSection());
    layout->addWidget(generalSection());
    layout->addWidget(displaysSection());
    layout->addWidget(safetySection());
    layout->addWidget(permissionsSection());
    // Null when the updater is not available; the page then goes straight from permissions to
    // third-party software.
    if (QWidget* updates = updatesSection()) layout->addWidget(updates);
    layout->addWidget(thirdPartySection());
    // Takes up the spare height at the bottom, so the sections keep to the top of a tall page.
    layout->addStretch(1);

    // Off screen the page only notes it is behind; it catches up once when shown.
    auto* whenShown = new RedrawWhenShown(this, [this] {
        // The picker gets its new entries first; refresh() then selects the stored display among
        // them and decides whether the row shows at all.
        refreshFixedDisplays();
        refresh();
    });
    // One request serves all five signals, as each redraw reads everything again and need not know
    // what changed. With whenShown as the receiver, the connections end when it is destroyed.
    const auto request = [whenShown] { whenShown->request(); };
    connect(&services_.settings, &SettingsViewModel::settingsChanged, whenShown, request);
    connect(&services_.permissions, &Permissions::accessibilityChanged, whenShown, request);
    connect(&services_.permissions, &Permissions::screenRecordingChanged, whenShown, request);
    connect(&services_.displays, &DisplayManager::displaysChanged, whenShown, request);
    connect(&services_.displays, &DisplayManager::profilesChanged, whenShown, request);
    // The first fill is done directly, not through a request, so the controls hold real values as
    // soon as the constructor returns.
    refreshFixedDisplays();
    refresh();
}

void SettingsSections::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The grants may have changed while the page was away.
    if (const auto checks = services_.updater.automaticallyChecks(); checks && automaticChecks_) {
        // Sends toggled but not clicked, and only clicked is connected to the updater, so showing
        // the value does not write it back.
        automaticChecks_->setChecked(*checks);
    }
    // Read again: a grant that changed is shown as it reports the change.
    services_.permissions.refresh();
}

QWidget* SettingsSections::appearanceSection() {
    QGroupBox* box = section(QT_TRANSLATE_NOOP("Vistrel", "Appearance"), "appearanceSection", this);
    auto* form = new QFormLayout();
    column(box)->addLayout(form);

    auto* themeRow = new QHBoxLayout();
    themeRow->setSpacing(0);
    // The ids in this group are the ThemePreference values themselves, which lets checkOnly()
    // select by value and the click handler cast the id straight back.
    theme_ = new QButtonGroup(box);
    segment(AppLocale::localized("System"), QStringLiteral("theme.system"), theme_, static_cast<int>(ThemePreference::system), themeRow);
    segment(AppLocale::localized("Light"), QStringLiteral("theme.light"), theme_, static_cast<int>(ThemePreference::light), themeRow);
    segment(AppLocale::localized("Dark"), QStringLiteral("theme.dark"), theme_, static_cast<int>(ThemePreference::dark), themeRow);
    themeRow->addStretch(1);
    form->addRow(AppLocale::localized("Theme"), themeRow);
    // A stored value that is none of the three selects no segment.
    const QString themeKey = QString::fromLatin1(kThemePreferenceKey);
    // With nothing stored the text defaults to "system" and that segment is checked. Text that
    // cannot be read as a theme gives an empty optional, which becomes the id -1 below.
    const auto storedTheme = themePreferenceFromText(services_.preferences.string(themeKey, QStringLiteral("system")));
    checkOnly(theme_, storedTheme ? static_cast<int>(*storedTheme) : -1);
    connect(theme_, &QButtonGroup::idClicked, this, [this, themeKey](int id) {
        const auto theme = static_cast<ThemePreference>(id);
        // A click on the segment that is already checked still sends idClicked. When the stored
        // text is the same, nothing is written or applied again.
        if (services_.preferences.string(themeKey) == themePreferenceText(theme)) return;
        // Store first, then apply: applyThemePreference() is handed the preferences and not the
        // chosen theme, so in the other order it could not know of the new choice.
        services_.preferences.setValue(themeKey, themePreferenceText(theme));
        applyThemePreference(services_.preferences, services_.appearance);
    });

    // "VI" and "EN" read the same in every language.
    auto* languageRow = new QHBoxLayout();
    languageRow->setSpacing(0);
    language_ = new QButtonGroup(box);
    segment(QStringLiteral("VI"), QStringLiteral("language.vi"), language_, AppLocale::vi, languageRow);
    segment(QStringLiteral("EN"), QStringLiteral("language.en"), language_, AppLocale::en, languageRow);
    languageRow->addStretch(1);
    form->addRow(AppLocale::localized("Language"), languageRow);
    // Other text (or none) under the key shows the system's language, writing nothing.
    checkOnly(language_, AppLocale::selected().value());
    connect(language_, &QButtonGroup::idClicked, this, [this](int id) {
        // The application's translator follows the key; every open window, this page
        // included, is drawn again in the chosen language.
        services_.preferences.setValue(AppLocale::kPreferenceKey, AppLocale(static_cast<AppLocale::Value>(id)).rawValue());
    });
    return box;
}

QWidget* SettingsSections::generalSection() {
    QGroupBox* box = section(QT_TRANSLATE_NOOP("Vistrel", "General"), "generalSection", this);
    // The switch, the note and the error label are only created here; setLoginItem() changes the
    // state behind them and refresh() sets their check mark, text and visibility.
    launchAtLogin_ = settingSwitch(QT_TRANSLATE_NOOP("Vistrel", "Launch at Login"), "launchAtLogin", box);
    // clicked, not toggled: only the user's change registers or removes the login item.
    connect(launchAtLogin_, &QCheckBox::clicked, this, &SettingsSections::setLoginItem);
    column(box)->addWidget(launchAtLogin_);
    approvalNote_ = warningRow(AppLocale::localized("Waiting for your approval in the desktop's autostart settings. Until "
                                                    "then Vistrel won't start at login."),
                               box);
    approvalNote_->setObjectName(QStringLiteral("loginApproval"));
    column(box)->addWidget(approvalNote_);
    loginError_ = colouredCaption(QString(), Tone::problem, box);
    loginError_->setObjectName(QStringLiteral("loginError"));
    // Lets the user select and copy the message, which comes from an exception and may be worth
    // passing on.
    loginError_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column(box)->addWidget(loginError_);
    column(box)->addWidget(
        secondaryLabel(AppLocale::localized("Right-click the tray icon for a short menu. Esc closes the panel."), true, box));
    return box;
}

// Tries the change, then shows what came of it. enable() reports whether approval is still
// awaited, and turning the item off clears that note. If either call throws, both assignments
// after it are skipped: the earlier approval state stays and the exception's message is shown.
void SettingsSections::setLoginItem(bool on) {
    try {
        bool approval = false;
        if (on) {
            approval = services_.loginItem.enable();
        } else {
            services_.loginItem.disable();
        }
        loginItemNeedsApproval_ = approval;
        loginItemError_.reset();
    } catch (const std::exception& error) {
        loginItemError_ = QString::fromUtf8(error.what());
    }
    // Read back instead of trusting `on`, because the click has already flipped the box. If
    // enabling throws and the status is still not enabled, refresh() unticks the box again and
    // shows the error under it.
    loginItemEnabled_ = loginItemOn(services_.loginItem);
    refresh();
}

QWidget* SettingsSections::displaysSection() {
    QGroupBox* box = section(QT_TRANSLATE_NOOP("Vistrel", "Displays"), "displaysSection", this);
    QVBoxLayout* rows = column(box);
    keysEnabled_ =
        settingSwitch(QT_TRANSLATE_NOOP("Vistrel", "Keyboard brightness and volume keys control other displays"), "displaysKeysEnabled", box);
    connect(keysEnabled_, &QCheckBox::toggled, this, [this](bool on) {
        // toggled also fires when refresh() calls setChecked(). Without the check on refreshing_,
        // drawing the page would edit the settings it is being drawn from. The other switches in
        // this section and the safety section follow the same pattern.
        if (!refreshing_) services_.settings.edit([on](AppSettings& s) { s.displaysKeysEnabled = on; });
    });
    rows->addWidget(keysEnabled_);
    rows->addWidget(secondaryLabel(
        AppLocale::localized("The desktop only lets these keys change the built-in display. With this on they also change "
                             "the display you are working on. Presses meant for a display the desktop controls itself are "
                             "left to the desktop."),
        true, box));

    QHBoxLayout* warning = nullptr;
    accessibilityWarning_ = warningRow(AppLocale::localized("This needs the Accessibility permission."), box, &warning);
    accessibilityWarning_->setObjectName(QStringLiteral("accessibilityWarning"));
    auto* allow = new QPushButton(AppLocale::localized("Allow…"), accessibilityWarning_);
    allow->setObjectName(QStringLiteral("allowAccessibility"));
    connect(allow, &QPushButton::clicked, &services_.permissions, &Permissions::requestAccessibility);
    warning->addWidget(allow, 0, Qt::AlignVCenter);
    rows->addWidget(accessibilityWarning_);

    // The label and the picker sit in a widget of their own, so refresh() can hide or show both
    // with one setVisible(). The row for the fixed display is built the same way.
    keyTargetRow_ = new QWidget(box);
    auto* targetForm = new QFormLayout(keyTargetRow_);
    targetForm->setContentsMargins(0, 0, 0, 0);
    keyTarget_ = new QComboBox(keyTargetRow_);
    keyTarget_->setObjectName(QStringLiteral("keyTarget"));
    // Each entry carries its enum value as item data, and both the handler and refresh() go by
    // that data. The entries can be reordered here without changing what is stored.
    const std::pair<const char*, DisplayKeyTarget> targets[] = {
        {QT_TRANSLATE_NOOP("Vistrel", "The display the pointer is on"), DisplayKeyTarget::pointer},
        {QT_TRANSLATE_NOOP("Vistrel", "The display with the window in front"), DisplayKeyTarget::focusedWindow},
        {QT_TRANSLATE_NOOP("Vistrel", "Every display"), DisplayKeyTarget::all},
        {QT_TRANSLATE_NOOP("Vistrel", "One display"), DisplayKeyTarget::fixed},
    };
    for (const auto& [text, value] : targets) keyTarget_->addItem(AppLocale::localized(text), static_cast<int>(value));
    connect(keyTarget_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index is -1 when nothing is selected, as after a findData() without a match; there
        // is no item data to store then.
        if (refreshing_ || index < 0) return;
        const auto target = static_cast<DisplayKeyTarget>(keyTarget_->itemData(index).toInt());
        services_.settings.edit([target](AppSettings& s) { s.displaysKeyTarget = target; });
    });
    targetForm->addRow(AppLocale::localized("The keys change"), keyTarget_);
    rows->addWidget(keyTargetRow_);

    fixedDisplayRow_ = new QWidget(box);
    auto* fixedForm = new QFormLayout(fixedDisplayRow_);
    fixedForm->setContentsMargins(0, 0, 0, 0);
    fixedDisplay_ = new QComboBox(fixedDisplayRow_);
    fixedDisplay_->setObjectName(QStringLiteral("keyFixedDisplay"));
    // activated comes from the user's choice alone, not from setCurrentIndex() or from new
    // entries, so this handler needs no check on refreshing_. A stored display that is unplugged
    // therefore stays stored while the picker shows no entry.
    connect(fixedDisplay_, &QComboBox::activated, this, [this](int index) {
        if (index < 0) return;
        const std::string key = fixedDisplay_->itemData(index).toString().toStdString();
        // `key` is a local taken by reference, so edit() has to run the function before it
        // returns.
        services_.settings.edit([&key](AppSettings& s) { s.displaysKeyFixedDisplay = key; });
    });
    fixedForm->addRow(AppLocale::localized("Display"), fixedDisplay_);
    rows->addWidget(fixedDisplayRow_);

    osd_ = settingSwitch(QT_TRANSLATE_NOOP("Vistrel", "Show brightness and volume changes on screen"), "displaysOSD", box);
    connect(osd_, &QCheckBox::toggled, this, [this](bool on) {
        if (!refreshing_) services_.settings.edit([on](AppSettings& s) { s.displaysOSD = on; });
    });
    rows->addWidget(osd_);
    remember_ = settingSwitch(QT_TRANSLATE_NOOP("Vistrel", "Remember settings for each display"), "displaysRemember", box);
    connect(remember_, &QCheckBox::toggled, this, [this](bool on) {
        if (!refreshing_) services_.settings.edit([on](AppSettings& s) { s.displaysRemember = on; });
    });
    rows->addWidget(remember_);
    rows->addWidget(secondaryLabel(
        AppLocale::localized("A display gets its dimming and picture settings back when it is connected again."), true, box));
    return box;
}

QWidget* SettingsSections::safetySection() {
    QGroupBox* box = section(QT_TRANSLATE_NOOP("Vistrel", "Safety"), "safetySection", this);
    QVBoxLayout* rows = column(box);
    preferOverlay_ =
        settingSwitch(QT_TRANSLATE_NOOP("Vistrel", "Dim with an overlay instead of the color table"), "displaysPreferOverlay", box);
    connect(preferOverlay_, &QCheckBox::toggled, this, [this](bool on) {
        if (!refreshing_) services_.settings.edit([on](AppSettings& s) { s.displaysPreferOverlay = on; });
    });
    rows->addWidget(preferOverlay_);
    rows->addWidget(secondaryLabel(AppLocale::localized("For a computer where software dimming has no visible effect. An "
                                                        "overlay also shows in screenshots and recordings."),
                                   true, box));
    advanced_ = settingSwitch(QT_TRANSLATE_NOOP("Vistrel", "Show settings that can leave a display unusable"), "displaysAdvanced", box);
    connect(advanced_, &QCheckBox::toggled, this, [this](bool on) {
        if (!refreshing_) services_.settings.edit([on](AppSettings& s) { s.displaysAdvanced = on; });
    });
    rows->addWidget(advanced_);
    // The 15 seconds are written into the translated sentence, not taken from a constant, so a
    // different period needs a new text here too.
    rows->addWidget(secondaryLabel(AppLocale::localized("Rotating the built-in display, for one. Each change still has to be "
                                                        "kept within 15 seconds or it is undone."),
                                   true, box));

    // The fixed panic combination: it only informs.
    auto* panic = new QHBoxLayout();
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(new QLabel(AppLocale::localized("Undo everything Vistrel applied to displays"), box));
    texts->addWidget(secondaryLabel(AppLocale::localized("Works while something is applied: dimming, picture changes, a "
                                                         "setting waiting to be kept. What a monitor stored itself stays."),
                                    true, box));
    panic->addLayout(texts, 1);
    auto* keys = new QLabel(panicKeysText(), box);
    keys->setObjectName(QStringLiteral("panicKeys"));
    keys->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    keys->setTextInteractionFlags(Qt::TextSelectableByMouse);
    panic->addWidget(keys, 0, Qt::AlignVCenter);
    rows->addLayout(panic);
    return box;
}

// Taken from the hot key's own definition, so the label shows whatever combination HotKey::panic()
// holds.
QString SettingsSections::panicKeysText() { return HotKey::panic().displayString(); }

QWidget* SettingsSections::permissionsSection() {
    QGroupBox* box = section(QT_TRANSLATE_NOOP("Vistrel", "Permissions"), "permissionsSection", this);
    // Builds one permission's row and returns pointers to the three parts that change: the icon,
    // the word Allowed and the Allow… button. The widgets belong to the row, so the returned
    // struct can be copied freely. `request` is the member function the button calls on
    // Permissions.
    auto row = [this, box](const char* title, const char* detail, const char* name, void (Permissions::*request)()) {
        PermissionRow out;
        auto* widget = new QWidget(box);
        widget->setObjectName(QString::fromLatin1(name));
        auto* line = new QHBoxLayout(widget);
        line->setContentsMargins(0, 0, 0, 0);
        out.icon = new QLabel(widget);
        out.icon->setObjectName(QStringLiteral("icon"));
        line->addWidget(out.icon, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(new QLabel(AppLocale::localized(title), widget));
        texts->addWidget(secondaryLabel(AppLocale::localized(detail), true, widget));
        line->addLayout(texts, 1);
        out.allowed = secondaryLabel(AppLocale::localized("Allowed"), false, widget);
        out.allowed->setObjectName(QStringLiteral("allowed"));
        // One line only: the texts beside it take the spare width, and a label that wraps could be
        // squeezed.
        out.allowed->setWordWrap(false);
        line->addWidget(out.allowed, 0, Qt::AlignVCenter);
        out.allow = new QPushButton(AppLocale::localized("Allow…"), widget);
        out.allow->setObjectName(QStringLiteral("allow"));
        connect(out.allow, &QPushButton::clicked, &services_.permissions, request);
        line->addWidget(out.allow, 0, Qt::AlignVCenter);
        column(box)->addWidget(widget);
        return out;
    };
    accessibilityRow_ = row(QT_TRANSLATE_NOOP("Vistrel", "Accessibility"),
                            QT_TRANSLATE_NOOP("Vistrel", "For the keyboard's brightness and volume keys, and to find the "
                                                         "display of the window in front."),
                            "permission.accessibility", &Permissions::requestAccessibility);
    screenRecordingRow_ = row(QT_TRANSLATE_NOOP("Vistrel", "Screen Recording"),
                              QT_TRANSLATE_NOOP("Vistrel", "For picture in picture only. Nothing is recorded or saved."),
                              "permission.screenRecording", &Permissions::requestScreenRecording);
    column(box)->addWidget(secondaryLabel(AppLocale::localized("Everything else works without them. After you allow one in "
                                                               "the desktop's settings, Vistrel may have to be quit and "
                                                               "reopened."),
                                          true, box));
    return box;
}

QWidget* SettingsSections::updatesSection() {
    // Packages are updated by the system: without an updater of its own the section is
    // hidden, as any control that does not apply.
    if (!services_.updater.isAvailable()) return nullptr;
    QGroupBox* box = section(QT_TRANSLATE_NOOP("Vistrel", "Updates"), "updatesSection", this);
    automaticChecks_ = settingSwitch(QT_TRANSLATE_NOOP("Vistrel", "Check for updates automatically"), "automaticChecks", box);
    // An updater that gives no answer is shown as unticked; nothing is written until the user
    // clicks.
    automaticChecks_->setChecked(services_.updater.automaticallyChecks().value_or(false));
    connect(automaticChecks_, &QCheckBox::clicked, this, [this](bool on) { services_.updater.setAutomaticallyChecks(on); });
    column(box)->addWidget(automaticChecks_);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* check = new QPushButton(AppLocale::localized("Check Now"), box);
    connect(check, &QPushButton::clicked, this, [this] { services_.updater.checkForUpdates(); });
    row->addWidget(check);
    column(box)->addLayout(row);
    return box;
}

QWidget* SettingsSections::thirdPartySection() {
    QGroupBox* box = section(QT_TRANSLATE_NOOP("Vistrel", "Third-Party Software"), "thirdPartySection", this);
    auto* form = new QFormLayout();
    // Names and licences as their authors write them.
    const std::pair<const char*, const char*> libraries[] = {
        {"Qt", "LGPL-3.0"},          {"SQLite", "Public domain"}, {"SQLiteCpp", "MIT"},
        {"nlohmann-json", "MIT"},    {"{fmt}", "MIT"},            {"libplist", "LGPL-2.1"},
        {"QtKeychain", "BSD-3-Clause"}, {"X11 libraries", "MIT"}, {"libudev", "LGPL-2.1"},
    };
    for (const auto& [name, licence] : libraries) {
        auto* value = secondaryLabel(QString::fromLatin1(licence), false, box);
        form->addRow(QString::fromLatin1(name), value);
    }
    column(box)->addLayout(form);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* show = new QPushButton(AppLocale::localized("Show Licenses…"), box);
    show->setObjectName(QStringLiteral("showLicenses"));
    connect(show, &QPushButton::clicked, this, &SettingsSections::showLicenses);
    row->addWidget(show);
    column(box)->addLayout(row);
    return box;
}

void SettingsSections::showLicenses() {
    // At most one sheet exists. While it is open a further call brings it to the front; once it is
    // destroyed sheet_ is null again and the next call builds a new one.
    if (sheet_) {
        sheet_->raise();
        return;
    }
    // The page's window is the parent, so the window-modal sheet blocks that window and is
    // destroyed with it if still open.
    sheet_ = new QDialog(window());
    sheet_->setObjectName(QStringLiteral("licensesSheet"));
    sheet_->setWindowTitle(AppLocale::localized("Third-Party Software"));
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    sheet_->setWindowModality(Qt::WindowModal);
    sheet_->setFixedSize(620, 480);
    // A dialog closes on Escape by itself, unless the focused text takes the key first.
    closeOnEscape(sheet_);
    auto* layout = new QVBoxLayout(sheet_);
    // No margin here, so the text and the divider reach the edges of the sheet; the text's
    // document and the button row bring their own margins of 16 and 12.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* text = new QPlainTextEdit(thirdPartyNotices(), sheet_);
    text->setObjectName(QStringLiteral("notices"));
    text->setReadOnly(true);
    text->setFrameShape(QFrame::NoFrame);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(mono.pointSizeF() * 0.85);
    text->setFont(mono);
    text->document()->setDocumentMargin(16);
    layout->addWidget(text, 1);
    auto* divider = new QFrame(sheet_);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(12, 12, 12, 12);
    buttons->addStretch(1);
    auto* done = new QPushButton(AppLocale::localized("Done"), sheet_);
    done->setObjectName(QStringLiteral("done"));
    done->setDefault(true);
    done->setAutoDefault(true);
    connect(done, &QPushButton::clicked, sheet_, &QDialog::accept);
    buttons->addWidget(done);
    layout->addLayout(buttons);
    // Closing deletes the sheet, and without this sheet_ would point to a destroyed dialog at the
    // next call. With `this` as the context, the handler is dropped if the page goes first.
    connect(sheet_, &QObject::destroyed, this, [this] { sheet_ = nullptr; });
    // Puts the focus on Done and not on the text, so Return or Space closes the sheet at once.
    done->setFocus();
    // open() returns immediately, unlike exec(), so the sheet outlives this method and has to be
    // tracked through sheet_.
    sheet_->open();
}

// The file is read and decoded on the first call and kept until the program ends, so the returned
// reference stays valid. If the resource cannot be opened, or a decoding error is found, the
// result is an empty string and not part of the text.
const QString& SettingsSections::thirdPartyNotices() {
    static const QString text = [] {
        QFile file(QStringLiteral(":/notices/ThirdPartyNotices.txt"));
        if (!file.open(QIODevice::ReadOnly)) return QString();
        const QByteArray bytes = file.readAll();
        QStringDecoder decoder(QStringDecoder::Utf8);
        // decode() returns a proxy that does its work when it is turned into a QString. Naming the
        // type here forces that before hasError() is asked; with auto the check would come too
        // early.
        QString decoded = decoder.decode(bytes);
        return decoder.hasError() ? QString() : decoded;
    }();
    return text;
}

void SettingsSections::refreshFixedDisplays() {
    // The earlier value is put back at the end, not simply false, so a caller that had already set
    // the flag keeps its protection.
    const bool was = refreshing_;
    refreshing_ = true;
    QList<std::pair<QString, QVariant>> items;
    for (const DisplayInfo& display : services_.displays.displays()) {
        const DisplayProfile profile = services_.displays.profile(display);
        // The name from the display's profile wins, else the system's name is used. The reference
        // points into `profile` or `display`, both of which live until the end of this pass.
        const std::string& name = profile.name ? *profile.name : display.systemName;
        // The key goes along as item data and is what gets stored, so two displays that show the
        // same name remain separate choices.
        items.append({QString::fromStdString(name), QString::fromStdString(display.key)});
    }
    setPickerItems(fixedDisplay_, items);
    // A stored display that is not connected (or none) selects no entry.
    fixedDisplay_->setCurrentIndex(
        fixedDisplay_->findData(QString::fromStdString(services_.settings.settings().displaysKeyFixedDisplay)));
    refreshing_ = was;
}

// Writes the present state into the controls from top to bottom. It sets values and visibility but
// adds no picker entries, so setLoginItem() can call it alone.
void SettingsSections::refresh() {
    refreshing_ = true;
    const AppSettings& s = services_.settings.settings();
    launchAtLogin_->setChecked(loginItemEnabled_);
    approvalNote_->setVisible(loginItemNeedsApproval_);
    loginError_->setVisible(loginItemError_.has_value());
    loginError_->setText(loginItemError_.value_or(QString()));

    keysEnabled_->setChecked(s.displaysKeysEnabled);
    accessibilityWarning_->setVisible(s.displaysKeysEnabled && !services_.permissions.accessibility());
    keyTargetRow_->setVisible(s.displaysKeysEnabled);
    keyTarget_->setCurrentIndex(keyTarget_->findData(static_cast<int>(s.displaysKeyTarget)));
    // Both conditions count: with the keys on and the target set to the pointer's display the row
    // is hidden, and with the keys off it is hidden even if one fixed display is the stored
    // target.
    fixedDisplayRow_->setVisible(s.displaysKeysEnabled && s.displaysKeyTarget == DisplayKeyTarget::fixed);
    fixedDisplay_->setCurrentIndex(fixedDisplay_->findData(QString::fromStdString(s.displaysKeyFixedDisplay)));
    osd_->setChecked(s.displaysOSD);
    remember_->setChecked(s.displaysRemember);
    preferOverlay_->setChecked(s.displaysPreferOverlay);
    advanced_->setChecked(s.displaysAdvanced);

    // Shows exactly one of the word Allowed and the Allow… button, with an icon to match.
    auto showGrant = [this](PermissionRow& row, bool granted) {
        setSymbol(row.icon, granted ? themedIcon("emblem-ok-symbolic", QStyle::SP_DialogApplyButton, this)
                                    : themedIcon("dialog-question", QStyle::SP_MessageBoxQuestion, this));
        row.allowed->setVisible(granted);
        row.allow->setVisible(!granted);
    };
    showGrant(accessibilityRow_, services_.permissions.accessibility());
    showGrant(screenRecordingRow_, services_.permissions.screenRecording());
    // Has to be reached on every path: an early return above would leave the flag set, and the
    // guarded switches and the target picker would then ignore the user.
    refreshing_ = false;
}

} // namespace vistrel
