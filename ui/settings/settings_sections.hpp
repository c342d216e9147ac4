#pragma once
// The Settings page: Appearance (theme and interface language, both applied at once),
// General (launch at login), Displays and Safety (the settings the brightness keys, the
// on-screen display, per-display memory, overlay dimming and risky settings follow, and
// the panic combination), Permissions, Updates (only where the program has an updater of
// its own, which a packaged Linux program has not) and Third-Party Software with the
// licence notices. Every control writes through the settings model or the preferences at
// once; the page keeps only what it shows.

#include <QString>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QPushButton;

namespace vistrel {

class AppUpdater;
class DisplayManager;
class LoginItemManager;
class Permissions;
class Preferences;
namespace os {
class Appearance;
}
class SettingsViewModel;

struct SettingsPageServices {
    Preferences& preferences;
    SettingsViewModel& settings;
    LoginItemManager& loginItem;
    Permissions& permissions;
    AppUpdater& updater;
    DisplayManager& displays;
    // The desktop's colour-scheme preference, which "System" follows; none: light.
    os::Appearance* appearance = nullptr;
};

class SettingsSections : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSections(SettingsPageServices services, QWidget* parent = nullptr);

    // The licence notices shipped with the program, read once per process; empty when
    // the text is missing or not UTF-8.
    static const QString& thirdPartyNotices();
    // The panic combination as this system names keys: "Ctrl+Alt+Super+Esc".
    static QString panicKeysText();

    // The licences sheet while it is open.
    QDialog* licensesSheet() const { return sheet_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* appearanceSection();
    QWidget* generalSection();
    QWidget* displaysSection();
    QWidget* safetySection();
    QWidget* permissionsSection();
    QWidget* updatesSection();
    QWidget* thirdPartySection();

    void setLoginItem(bool on);
    void showLicenses();
    // Brings every control in line with the settings, the grants and the displays.
    void refresh();
    void refreshFixedDisplays();

    SettingsPageServices services_;

    QButtonGroup* theme_ = nullptr;
    QButtonGroup* language_ = nullptr;

    bool loginItemEnabled_ = false;
    bool loginItemNeedsApproval_ = false;
    std::optional<QString> loginItemError_;
    QCheckBox* launchAtLogin_ = nullptr;
    QWidget* approvalNote_ = nullptr;
    QLabel* loginError_ = nullptr;

    QCheckBox* keysEnabled_ = nullptr;
    QWidget* accessibilityWarning_ = nullptr;
    QWidget* keyTargetRow_ = nullptr;
    QComboBox* keyTarget_ = nullptr;
    QWidget* fixedDisplayRow_ = nullptr;
    QComboBox* fixedDisplay_ = nullptr;
    QCheckBox* osd_ = nullptr;
    QCheckBox* remember_ = nullptr;
    QCheckBox* preferOverlay_ = nullptr;
    QCheckBox* advanced_ = nullptr;

    struct PermissionRow {
        QLabel* icon = nullptr;
        QLabel* allowed = nullptr;
        QPushButton* allow = nullptr;
    };
    PermissionRow accessibilityRow_;
    PermissionRow screenRecordingRow_;

    QCheckBox* automaticChecks_ = nullptr;
    QDialog* sheet_ = nullptr;
    bool refreshing_ = false;
};

} // namespace vistrel
