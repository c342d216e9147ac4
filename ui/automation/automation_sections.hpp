#pragma once
// The Automation page: the switches that let the command socket and links, and the local
// HTTP endpoint, take display commands; the endpoint's port and its token (shown, copied,
// renewed); examples of both roads; the display groups; then the "Settings and
// Diagnostics" section. The automation server follows the settings by itself: the page
// only writes them.

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "services/automation/automation_server.hpp"
#include "services/automation/automation_token.hpp"

#include "ui/tools/settings_diagnostics_section.hpp"

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace vistrel {

class AutomationServer;
class BrightnessController;
class DisplayGroupsSection;
class DisplayManager;
class SettingsViewModel;

struct AutomationPageServices {
    SettingsViewModel& settings;
    AutomationToken* token = nullptr; // none: the token row shows an empty token
    std::optional<AppDatabase> database;
    // The settings-and-diagnostics section's report and log window; none: an empty
    // report, no log window.
    const DisplayDiagnostics* diagnostics = nullptr;
    LogWindowController* logWindow = nullptr;
    QString executable; // the program's path, for the command-line example
    // The display registry and brightness for the groups editor; no registry: no groups
    // section, no brightness: groups without a slider.
    DisplayManager* displays = nullptr;
    BrightnessController* brightness = nullptr;
    // The server, for what became of the HTTP listener (a port in use, one that can't be
    // used); none: the page says nothing about it.
    AutomationServer* server = nullptr;
    // Answers "Make a new token?" (true: make it); none asks the user in a message box.
    std::function<bool()> confirmNewToken = nullptr;
    // The switch the link example toggles: one this machine has ("hdr" where displays can
    // prefer HDR, else "invert").
    QString exampleToggle = QStringLiteral("invert");
    // Whether the display actions are on the session bus now; unset: they are.
    std::function<bool()> busOffersActions = nullptr;
};

class AutomationSections : public QWidget {
    Q_OBJECT
public:
    explicit AutomationSections(AutomationPageServices services, QWidget* parent = nullptr);

    // The token as last fetched or renewed.
    const QString& token() const { return token_; }
    bool tokenShown() const { return showToken_; }
    // The "Settings and Diagnostics" section at the page's end.
    SettingsDiagnosticsSection* diagnostics() const { return diagnostics_; }
    // The "Display Groups" section; none without a display registry.
    DisplayGroupsSection* groups() const { return groups_; }

    // The curl example for a port; the real token never goes into it.
    static QString curlExample(std::int64_t port);
    // Why no token can be had and how to mend it, in the interface language.
    static QString tokenProblemText(const SecretProblem& problem);
    // The note under the token rows: who can reach the endpoint, and where the token is kept.
    static QString tokenPlaceText(AutomationToken::Place place);
    // Why HTTP requests don't reach the program, or empty when they do (or HTTP is off).
    static QString httpProblemText(const HttpStatus& status);

private:
    QWidget* automationSection();
    void fetchToken();
    bool confirmNewToken();
    void refresh();
    void retellBus();

protected:
    void showEvent(QShowEvent* event) override;

private:
    AutomationPageServices services_;
    QString token_;
    bool showToken_ = false;
    bool httpWasOn_ = false;
    bool refreshing_ = false;

    QLabel* busNote_ = nullptr;
    QCheckBox* automation_ = nullptr;
    QWidget* examples_ = nullptr;
    QCheckBox* http_ = nullptr;
    QWidget* httpRows_ = nullptr;
    QSpinBox* port_ = nullptr;
    QLabel* tokenText_ = nullptr;
    QPushButton* showHide_ = nullptr;
    // Why there is no token, and how to mend it; shown only then.
    QWidget* tokenProblem_ = nullptr;
    QLabel* tokenProblemText_ = nullptr;
    // Why requests don't reach the program (a port in use, one that can't be used).
    QWidget* httpProblem_ = nullptr;
    QLabel* httpProblemText_ = nullptr;
    QLabel* curl_ = nullptr;
    QLabel* tokenPlace_ = nullptr;
    DisplayGroupsSection* groups_ = nullptr;
    SettingsDiagnosticsSection* diagnostics_ = nullptr;
};

} // namespace vistrel
